// What the programs say beyond the analysis: the answers to arguments, the
// warnings about the input, the hint when input_file is missing.
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "input/findings.h"
#include "input/reader.h"
#include "run/warnings.h"
#include "run_helpers.h"

namespace varnel::testing {
namespace {

namespace fs = std::filesystem;

// The binary to run, and the name it must print in its messages.
struct program_name {
    std::string path, name;
};
// Both programs must answer arguments in the same way.
const program_name programs[] = {{VARNEL_BIN, "varnel"}, {VARNEL_SOL_BIN, "varnel_sol"}};

// Every file of `dir` and its bytes.
std::map<std::string, std::string> contents(const scratch& dir) {
    std::map<std::string, std::string> files;
    for (const fs::directory_entry& e : fs::directory_iterator(dir.dir))
        files[e.path().filename().string()] = read_file(e.path());
    return files;
}

// A folder with an input and an earlier run's outputs, which the arguments
// must leave as they are.
void earlier_run(const scratch& dir) {
    // Two records, and every output file holds its own placeholder text, so any overwrite or
    // removal shows in the snapshot.
    dir.write("input_file", ">a\nACGT\n>b\nTTGA\n");
    for (const std::string& name : output_names) dir.write(name, "earlier " + name);
}

TEST(arguments, help_and_version_answer_at_once_and_touch_nothing) {
    for (const program_name& p : programs) {
        // `arg` is a copy of each literal, and "-h" must behave like "--help".
        for (const std::string arg : {"--help", "-h", "--version"}) {
            scratch dir;
            earlier_run(dir);
            const auto before = contents(dir);
            // standard input held open: a program that waited for Enter would not end
            running r(p.path + "' '" + arg, dir, "", {.input_held = true});
            // Success, nothing on standard error, and the folder byte for byte as before.
            const outcome o = r.wait();
            EXPECT_EQ(o.status, 0) << p.name << " " << arg;
            EXPECT_EQ(o.err, "") << p.name << " " << arg;
            EXPECT_EQ(contents(dir), before) << p.name << " " << arg;
            if (arg == "--version") {
                // --version prints exactly the name, a space, the version and a line end.
                EXPECT_EQ(o.out, p.name + " " VARNEL_VERSION "\n");
                continue;
            }
            // Help starts with the name, version and ": ". It must mention input_file, the first
            // output, the rest as a range from the second to the last, varnel_sol and README.md.
            EXPECT_TRUE(o.out.starts_with(p.name + " " VARNEL_VERSION ": ")) << o.out;
            for (const std::string& said : {std::string("input_file"), output_names.front(),
                                            output_names[1] + " .. " + output_names.back(), std::string("varnel_sol"),
                                            std::string("README.md")})
                EXPECT_NE(o.out.find(said), std::string::npos) << p.name << " --help does not say " << said;
        }
    }
}

TEST(arguments, any_other_argument_is_refused_in_one_line_before_anything_is_read) {
    // In `args`, the C++ literal "'my file'\\''s.fa'" is the shell text 'my file'\''s.fa', which
    // the shell hands over as my file's.fa.
    struct refusal {
        std::string args, hint;  // args as the shell gets them
    };
    // A file name gets a copy command back, quoted the way the shell needs. input_file itself is
    // told to run alone. An option points to --help. When --help comes with a file name, the name
    // wins the hint. '@' stands for the program's name.
    const refusal refusals[] = {
        {"mirna.fasta", "cp mirna.fasta input_file"},
        {"../data/set-1.fa", "cp ../data/set-1.fa input_file"},
        {"'my file'\\''s.fa'", "cp 'my file'\\''s.fa' input_file"},
        {"input_file", "run @ alone"},
        {"--threads 2", "@ --help says more"},
        {"--help extra", "cp extra input_file"},
        {"--version --help", "@ --help says more"},
        {"''", "cp '' input_file"},
    };
    for (const program_name& p : programs) {
        for (const refusal& r : refusals) {
            scratch dir;
            earlier_run(dir);
            const auto before = contents(dir);
            std::string hint = r.hint;
            // Only the first '@' is replaced; each hint holds at most one.
            if (const auto at = hint.find('@'); at != std::string::npos) hint.replace(at, 1, p.name);
            // Standard input is empty, so a program that read it before refusing would still end.
            const outcome o = run_program(p.path, dir, r.args + " </dev/null");
            EXPECT_EQ(o.status, 1) << r.args;
            EXPECT_EQ(o.out, "") << r.args;
            // One line between two blank lines, on standard error, and nothing on standard output.
            EXPECT_EQ(o.err, "\n" + p.name + " takes no arguments: it reads input_file in this folder (" + hint + ")\n\n");
            EXPECT_EQ(contents(dir), before) << r.args;
        }
    }
}

TEST(missing_input, a_file_that_only_adds_an_extension_is_named) {
    struct folder {
        std::vector<std::string> files;
        std::string hint;  // the line after "Input file not found.", if any
    };
    // Text shared by every hint, between the found name and the closing "input_file)".
    const std::string tail = " here, which Windows may show as input_file as it hides known extensions: rename it (mv ";
    // Names that are input_file plus an extension are named, in any case, shell-quoted when they
    // hold a space. With two such files only one is named, here Input_File.FASTA. Names that
    // merely contain input_file get no hint line.
    const folder folders[] = {
        {{"input_file.txt"}, "There is input_file.txt" + tail + "input_file.txt input_file)\n"},
        {{"Input_File.FASTA", "input_file.txt"}, "There is Input_File.FASTA" + tail + "Input_File.FASTA input_file)\n"},
        {{"input_file.my seqs.txt"}, "There is 'input_file.my seqs.txt'" + tail + "'input_file.my seqs.txt' input_file)\n"},
        {{"input_file_old", "input_files", "my_input_file.txt"}, ""},
    };
    for (const folder& f : folders) {
        scratch dir;
        for (const std::string& name : f.files) dir.write(name, ">a\nAC\n");
        const auto before = contents(dir);
        const outcome o = run_program(VARNEL_BIN, dir);
        EXPECT_EQ(o.status, 1);
        // A blank line, the "not found" line, the hint line if any, and a blank line. The folder
        // stays untouched.
        EXPECT_EQ(o.err, "\nInput file not found.\n" + f.hint + "\n");
        EXPECT_EQ(contents(dir), before);
    }
}

// The findings on the records as the program loads them.
std::string findings_of(const std::string& input, bool fold = true) {
    // Loaded as the program loads input. The finding lines are joined with a line end after each,
    // so no findings give "".
    analysis st = load(input, fold);
    std::string text;
    for (const std::string& line : input_findings(st)) text += line + "\n";
    return text;
}

// Header names in the expected lines are cut to ten characters, for example "{\\rtf1\\ans". Lists
// name at most five records or groups and at most eight bytes, then say "and N more". Byte counts
// go from most to fewest, ties in byte order: '.' 2 before space, '*' and '-'.
TEST(warnings, each_finding_is_one_line) {
    struct finding {
        std::string input, warnings;
    };
    const std::string no_record = "Warning: input_file holds no record (a record begins with a line that starts with '>')";
    const finding findings[] = {
        // nothing to say: line ends of any system, lower case, a blank line at the end
        {">a\r\nACGT\r\n>b\r\nacgt\r\n\r\n", ""},
        {"\xEF\xBB\xBF>a\nAC\n>b\nGT", ""},
        {"", no_record + "\n"},
        {"\n\n", no_record + "\n"},
        {"@r1\nACGT\n+\nIIII\n", no_record + "; it looks like FASTQ: convert it to FASTA first\n"},
        {"@r1\nACGT\n+\nII>I\n",
         "Warning: input_file does not begin with '>': its first line is read as the header of record 1 \"@r1\"; "
         "it looks like FASTQ: convert it to FASTA first\n"
         "Warning: 1 record has an empty sequence: 2 \"I\"\n"
         "Warning: 1 sequence byte in 1 record is not a letter, and is compared like letters: '+' 1 "
         "(first in record 1 \"@r1\")\n"},
        {"{\\rtf1\\ansi\n>a\nAC\n",
         "Warning: input_file does not begin with '>': its first line is read as the header of record 1 \"{\\rtf1\\ans\"; "
         "it looks like a word processor's RTF file: save it as plain text\n"
         "Warning: 1 record has an empty sequence: 1 \"{\\rtf1\\ans\"\n"},
        {"; comment\n>a\nAC\n>b\nGT\n",
         "Warning: input_file does not begin with '>': its first line is read as the header of record 1 \"; comment\"\n"
         "Warning: 1 record has an empty sequence: 1 \"; comment\"\n"},
        {">e1\n>e2\n>x\nAC\n>e3\n>e4\n>e5\n>e6\n>e7\n",
         "Warning: 7 records have an empty sequence: 1 \"e1\", 2 \"e2\", 4 \"e3\", 5 \"e4\", 6 \"e5\", and 2 more\n"},
        {">Homo sapiens 1\nAC\n>mmu-mir-155\nAA\n>Homo sapiens 2\nGT\n>mmu-mir-15\nCC\n>Homo sapiens\nTT\n",
         "Warning: 5 records share their name (its first ten characters) with another, so a tree cannot tell them "
         "apart: \"Homo sapie\" (records 1, 3, 5), \"mmu-mir-15\" (records 2, 4)\n"},
        {">a\nA\n>a\nC\n>b\nG\n>b\nT\n>c\nA\n>c\nC\n>d\nG\n>d\nT\n>e\nA\n>e\nC\n>f\nG\n>f\nT\n",
         "Warning: 12 records share their name (its first ten characters) with another, so a tree cannot tell them "
         "apart: \"a\" (records 1, 2), \"b\" (records 3, 4), \"c\" (records 5, 6), \"d\" (records 7, 8), "
         "\"e\" (records 9, 10), and 1 more\n"},
        {">a\nAC-GT..\n>b\nACGT\n>c\nAC GT*\n",
         "Warning: 5 sequence bytes in 2 records are not letters, and are compared like letters: '.' 2, space 1, "
         "'*' 1, '-' 1 (first in record 1 \"a\")\n"},
        {">a\nAC;comment\n0123456789\n~\n",
         "Warning: 12 sequence bytes in 1 record are not letters, and are compared like letters: '0' 1, '1' 1, "
         "'2' 1, '3' 1, '4' 1, '5' 1, '6' 1, '7' 1, and 4 more (first in record 1 \"a\")\n"},
        {">a\n" + std::string(64, 'A') + "\n>b\n" + std::string(130, 'c') + "-" + std::string(63, 'g') + "\n",
         "Warning: 1 sequence byte in 1 record is not a letter, and is compared like letters: '-' 1 "
         "(first in record 2 \"b\")\n"},
    };
    for (const finding& f : findings) {
        // Every case must give the same lines with and without folding.
        EXPECT_EQ(findings_of(f.input, true), f.warnings) << f.input;
        EXPECT_EQ(findings_of(f.input, false), f.warnings) << f.input;
    }
}

TEST(warnings, come_after_the_listing_and_before_the_first_progress_line) {
    // A non-letter '-', an empty record b and a repeated name a, so the input draws several
    // warnings.
    const std::string input = ">a\nAC-GT\n>b\n>a\nACGT\n";
    const std::string warnings = findings_of(input);
    ASSERT_NE(warnings, "");
    for (const program_name& p : programs) {
        scratch dir;
        dir.write("input_file", input);
        const outcome o = run_program(p.path, dir);
        EXPECT_EQ(o.status, 0);
        // The listing: a blank line, two tabs and the heading, a blank line, then each name padded
        // with spaces to ten characters.
        const std::string listing = "\n\t\tINPUT DATA:\n\na         \nb         \na         \n";
        EXPECT_EQ(o.err.substr(0, listing.size() + warnings.size()), listing + warnings);
        // No warning may appear again after the block that follows the listing.
        EXPECT_EQ(o.err.substr(listing.size() + warnings.size()).find("Warning"), std::string::npos);
        EXPECT_TRUE(o.err.substr(listing.size() + warnings.size()).starts_with("\n\nCALCULATING COMPLEXITIES"));
    }
}

TEST(warnings, outputs_of_more_than_a_gigabyte_are_announced) {
    struct size_case {
        int records;
        std::string warning;
    };
    // 3000 records stay silent. 10000 records draw the estimate in GiB, with the five matrices'
    // sizes.
    const size_case cases[] = {
        {3000, ""},
        {10000, "Warning: the outputs will take about 5.2 GiB (5 matrices of 10000 x 10000 values and the counts): "
                "check the room on the disk\n"},
    };
    for (const size_case& c : cases) {
        const analysis st = load(random_records(c.records, 8, 7), true);
        EXPECT_EQ(run_warnings(st), c.warning) << c.records;
    }
}

}  // namespace
}  // namespace varnel::testing
