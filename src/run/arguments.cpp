/*
 * Reads the command line of a program that takes no arguments, and writes the text for help, for
 * the version or for a refusal. read_arguments answers a lone --help, -h or --version with text
 * for standard output. Anything else is refused with one line ending in a hint, in which typed
 * quotes the user's argument so that the suggested copy command can be pasted into the shell. The
 * fold flag picks the program's name and the wording about letter case, so the same code serves
 * both builds.
 */
#include "run/arguments.h"

#include <iterator>
#include <string_view>

#ifndef VARNEL_VERSION
// Builds that do not define the version still compile, and show "unknown".
#define VARNEL_VERSION "unknown"
#endif

namespace varnel {
namespace {

#if defined(_WIN32)
constexpr std::string_view copy_command = "copy ";
#else
constexpr std::string_view copy_command = "cp ";
#endif

}  // namespace

std::string typed(std::string_view arg) {
    // An empty argument is never plain, so it is shown as an empty pair of quotes rather than as
    // nothing.
    bool plain = !arg.empty();
    std::string shown;
    for (unsigned char c : arg) {
        const bool safe = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                          std::string_view("._-+/:\\,@%=").find(char(c)) != std::string_view::npos;
        plain = plain && safe;
        // Control bytes and DEL become '?'; bytes from 128 up are read as unsigned, so they stay
        // as they are.
        shown += c >= 32 && c != 127 ? char(c) : '?';
    }
    if (plain) return shown;
#if defined(_WIN32)
    return '"' + shown + '"';
#else
    std::string quoted = "'";
    // Inside single quotes only the quote itself is special: it closes the quote, is escaped and
    // opens a new one, so it's becomes 'it'\''s'.
    for (char c : shown) quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return quoted + "'";
#endif
}

namespace {

std::string count_word(std::size_t n) {
    static const char* const words[] = {"no", "one", "two", "three", "four", "five", "six", "seven", "eight", "nine"};
    // Zero to nine are spelled out, so 3 gives "three" and 12 gives "12".
    return n < std::size(words) ? words[n] : std::to_string(n);
}

std::string program_name(bool fold) { return fold ? "varnel" : "varnel_sol"; }

std::string usage(bool fold, std::span<const char* const> outputs) {
    const std::string program = program_name(fold), other = program_name(!fold);
    std::string text = program + " " VARNEL_VERSION ": Lempel-Ziv complexity of sequences, and distances between them\n\n";
    text += "Usage: " + program + "            run it in the folder that holds input_file (no arguments)\n";
    text += "       " + program + " --help     this text\n";
    text += "       " + program + " --version  the version\n\n";
    text += "It reads input_file in the current folder: FASTA records, each a line that\n"
            "begins with '>' and whose first ten characters after it name the record,\n"
            "then the record's sequence. It writes, in the same folder:\n";
    // The first output is the report and the rest are matrices, shown as a range from the second
    // to the last; with a single output only the report line appears.
    if (!outputs.empty()) {
        const std::string report = outputs.front();
        // Pads the name to nineteen columns so the descriptions line up: a ten-character name gets
        // nine spaces, and one of nineteen or more gets a single space.
        text += "  " + report + std::string(report.size() < 19 ? 19 - report.size() : 1, ' ') +
                "the complexity of each sequence and of each ordered pair\n";
    }
    if (outputs.size() > 1) {
        const std::string matrices = std::string(outputs[1]) + " .. " + outputs.back();
        text += "  " + matrices + std::string(matrices.size() < 19 ? 19 - matrices.size() : 1, ' ') +
                count_word(outputs.size() - 1) + " distance matrices, in PHYLIP's square form\n";
    }
    text += "An earlier run's outputs are replaced only once all of them are complete.\n";
    text += fold ? program + " reads sequence letters in upper case; " + other + " keeps them as read.\n"
                  : program + " keeps sequence letters as read; " + other + " reads them in upper case.\n";
    text += "Progress goes to standard error, and the program waits for Enter at its end.\n\n"
            "The guide: README.md in share/doc/varnel of the installed package\n"
            "(/usr/share/doc/varnel/README.md from the .deb), or in the source folder.\n";
    return text;
}

}  // namespace

command_line read_arguments(std::span<const char* const> args, bool fold, std::span<const char* const> outputs) {
    // With no arguments the program runs as usual.
    if (args.empty()) return {};
    const std::string program = program_name(fold);
    // --help and --version are honoured only when alone; beside any other argument they are
    // refused like the rest.
    if (args.size() == 1) {
        const std::string_view only = args[0];
        if (only == "--help" || only == "-h") return {command_line::show, usage(fold, outputs)};
        if (only == "--version") return {command_line::show, program + " " VARNEL_VERSION "\n"};
    }
    // the example uses the first argument that names neither of those
    std::string_view first = args[0];
    // If every argument is one of those, first stays args[0]: for "--help --version" it is
    // "--help", which starts with '-', so the hint points to --help.
    for (std::string_view a : args)
        if (a != "--help" && a != "-h" && a != "--version") {
            first = a;
            break;
        }
    std::string hint;
    // An option is pointed to --help, "input_file" itself to running with no arguments, and any
    // other word is taken as a file to copy to input_file.
    if (first.starts_with('-')) hint = program + " --help says more";
    else if (first == "input_file") hint = "run " + program + " alone";
    else hint = std::string(copy_command) + typed(first) + " input_file";
    return {command_line::refuse,
            program + " takes no arguments: it reads input_file in this folder (" + hint + ")"};
}

}  // namespace varnel
