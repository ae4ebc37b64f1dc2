// input_file end to end on the built programs: what cannot be read (a compressed
// file, UTF-16 text among them) is refused at once with its reason, a file
// changed between the two passes is refused, text before the first '>' is a
// record of its own, and a UTF-8 mark or CR-only line ends change no output.
#include <filesystem>
#include <sstream>
#include <string>

#include <gtest/gtest.h>

#include "run_helpers.h"

namespace varnel::testing {
namespace {

namespace fs = std::filesystem;

struct refused_case {
    const char* what;
    const char* setup;
    bool unprivileged;
    const char* message;
};

const refused_case refused_cases[] = {
    // read once, a pipe or a device could not be read again: never waited on
    {"a pipe with no writer", "mkfifo input_file", false, "Cannot open input_file: not a regular file"},
    {"a link to standard input", "ln -s /dev/stdin input_file", false, "Cannot open input_file: not a regular file"},
    {"a directory", "mkdir input_file", false, "Cannot open input_file: Is a directory"},
    {"no permission to read", "echo '>a' > input_file && chmod 000 input_file", true,
     "Cannot open input_file: Permission denied"},
    {"a loop of links", "ln -s input_file input_file", false,
     "Cannot open input_file: Too many levels of symbolic links"},
    {"no descriptor free", "echo '>a' > input_file && run_as='prlimit --nofile=3'", false,
     "Cannot open input_file: Too many open files"},
    // compressed: the real program's output where it is installed, else its signature
    {"gzip", "printf '>a\\nACGT\\n' | gzip > input_file", false,
     "input_file is gzip-compressed: decompress it first, e.g. gunzip -c FILE.gz > input_file"},
    {"bzip2",
     "if command -v bzip2 >/dev/null; then printf '>a\\nACGT\\n' | bzip2 > input_file; "
     "else printf 'BZh91AY&SY' > input_file; fi",
     false, "input_file is bzip2-compressed: decompress it first, e.g. bunzip2 -c FILE.bz2 > input_file"},
    {"xz",
     "if command -v xz >/dev/null; then printf '>a\\nACGT\\n' | xz > input_file; "
     "else printf '\\3757zXZ\\0\\0\\4' > input_file; fi",
     false, "input_file is xz-compressed: decompress it first, e.g. unxz -c FILE.xz > input_file"},
    {"zstd",
     "if command -v zstd >/dev/null; then printf '>a\\nACGT\\n' | zstd -q > input_file; "
     "else printf '\\50\\265\\57\\375' > input_file; fi",
     false, "input_file is zstd-compressed: decompress it first, e.g. unzstd -c FILE.zst > input_file"},
    {"zip of a file", "printf 'PK\\3\\4\\24\\0\\0\\0' > input_file", false,
     "input_file is a zip archive: extract the file, e.g. unzip -p FILE.zip > input_file"},
    {"empty zip", "printf 'PK\\5\\6\\0\\0\\0\\0' > input_file", false,
     "input_file is a zip archive: extract the file, e.g. unzip -p FILE.zip > input_file"},
    {"spanned zip", "printf 'PK\\7\\10PK\\3\\4' > input_file", false,
     "input_file is a zip archive: extract the file, e.g. unzip -p FILE.zip > input_file"},
    // UTF-16 text, with and without its byte-order mark
    {"UTF-16 little-endian", "printf '>a\\nACGT\\n' | iconv -f UTF-8 -t UTF-16LE > input_file", false,
     "input_file is UTF-16 text: save it as ASCII or UTF-8"},
    {"UTF-16 big-endian", "printf '>a\\nACGT\\n' | iconv -f UTF-8 -t UTF-16BE > input_file", false,
     "input_file is UTF-16 text: save it as ASCII or UTF-8"},
    {"UTF-16 little-endian with mark",
     "{ printf '\\377\\376'; printf '>a\\nACGT\\n' | iconv -f UTF-8 -t UTF-16LE; } > input_file", false,
     "input_file is UTF-16 text: save it as ASCII or UTF-8"},
    {"UTF-16 big-endian with mark",
     "{ printf '\\376\\377'; printf '>a\\nACGT\\n' | iconv -f UTF-8 -t UTF-16BE; } > input_file", false,
     "input_file is UTF-16 text: save it as ASCII or UTF-8"},
};

void PrintTo(const refused_case& c, std::ostream* os) { *os << c.what; }

class refused_input : public ::testing::TestWithParam<refused_case> {};

TEST_P(refused_input, names_the_reason_and_writes_nothing) {
    const refused_case& c = GetParam();
#ifdef VARNEL_ASAN
    if (std::string(c.setup).find("nofile") != std::string::npos)
        GTEST_SKIP() << "a dynamically linked program needs descriptors before its first line runs";
#endif
    scratch dir;
    std::string setup = c.unprivileged ? as_unprivileged(dir) : "";
    setup.append("\n").append(c.setup);
    const outcome o = run_after(VARNEL_BIN, dir, setup);
    EXPECT_EQ(o.status, 1);
    EXPECT_EQ(o.err, std::string("\n").append(c.message).append("\n\n"));
    for (const fs::directory_entry& e : fs::directory_iterator(dir.dir))
        EXPECT_EQ(e.path().filename(), "input_file") << "written: " << e.path().filename();
}

INSTANTIATE_TEST_SUITE_P(table, refused_input, ::testing::ValuesIn(refused_cases),
                         [](const auto& info) { return "case" + std::to_string(info.index); });

// A refused input_file leaves an earlier run's outputs as they were.
TEST(refused_input, leaves_earlier_outputs_untouched) {
    const auto earlier = complete_outputs(VARNEL_BIN, ">a\nACGT\n>b\nAAAA\n");
    scratch dir;
    for (const auto& [file, bytes] : earlier) dir.write(file, bytes);
    const outcome o = run_after(VARNEL_BIN, dir, "printf '>a\\nACGT\\n' | gzip > input_file");
    EXPECT_EQ(o.status, 1);
    EXPECT_TRUE(o.err.starts_with("\ninput_file is gzip-compressed")) << o.err;
    for (const auto& [file, bytes] : earlier) EXPECT_EQ(dir.read(file), bytes) << file;
    EXPECT_EQ(std::distance(fs::directory_iterator(dir.dir), fs::directory_iterator()), std::ptrdiff_t(earlier.size() + 1));
}

// ---- Changed between the two passes ---------------------------------------

const std::string three = ">a\nACGT\n>b\nAAAA\n>c\nACAC\n";
const std::string five = three + ">d\nGGGG\n>e\nTTTT\n";

struct change_case {
    const char* what;
    const char* change;  // shell commands, in the run's directory
};

const change_case change_cases[] = {
    {"replaced by another file", "printf '%s' \"$five\" > next && mv next input_file"},
    {"rewritten in place", "printf '%s' \"$five\" > input_file"},
};

// The second open is held back by strace for three seconds, and the file
// changed meanwhile: once the first pass has read to the end (a read that
// gives nothing shows in strace's log), so the first pass surely saw the file
// as it was.
TEST(changed_input, between_the_passes_is_refused_and_writes_nothing) {
    if (std::system("strace -V >/dev/null 2>&1") != 0) GTEST_SKIP() << "no strace";
    for (const change_case& c : change_cases) {
        SCOPED_TRACE(c.what);
        scratch dir, logs;
        dir.write("input_file", three);
        const fs::path log = logs / "strace";
        running r(VARNEL_BIN, dir,
                  "export ASAN_OPTIONS=detect_leaks=0\n"  // the leak checker cannot work under ptrace
                  "run_as=\"strace -f -qq -o " + log.string() +
                      " -e trace=openat,read -e inject=openat:delay_enter=3000000:when=2 -P input_file\"");
        ASSERT_TRUE(r.wait_for([&] {
            std::istringstream lines(read_file(log));
            for (std::string line; std::getline(lines, line);)
                if (line.find(" read(") != std::string::npos && line.ends_with(" = 0")) return true;
            return false;
        }));
        const std::string change = "cd '" + dir.dir.string() + "' && five='" + five + "' && " + c.change;
        ASSERT_EQ(std::system(change.c_str()), 0);
        const outcome o = r.wait();
        EXPECT_EQ(o.status, 1);
        EXPECT_TRUE(o.err.ends_with("\ninput_file changed while it was being read\n\n")) << o.err;
        EXPECT_EQ(std::distance(fs::directory_iterator(dir.dir), fs::directory_iterator()), 1) << "an output written";
    }
}

// ---- Text before the first '>' --------------------------------------------

// A comment line at the top is a record of its own, named by it, and every
// later record stays whole: the outputs are those of the same records with
// a '>' before the comment.
TEST(leading_text, is_a_record_of_its_own) {
    for (const std::string& program : {std::string(VARNEL_BIN), std::string(VARNEL_SOL_BIN)}) {
        const auto with = complete_outputs(program, "comment\n>a\nAC\n>b\nGT\n");
        EXPECT_EQ(with, complete_outputs(program, ">comment\n>a\nAC\n>b\nGT\n"));
        EXPECT_EQ(with.at("LZ_comp"), "3\ncomment   \t0\t2\t2\t\na         \t2\t2\t4\t\nb         \t2\t2\t4\t\n");
    }
}

// ---- Tolerated: a UTF-8 mark, CR-only line ends ---------------------------

const std::string globins = ">gi|2765658|emb|Z78533.1| globin\nACGTTGCAAC\nGGTTA\n>gi|2765657|emb|Z78532.1|\nCCGTTG\n"
                            ">short\nacgtAC\n>gi|2765656\nTTTTGGGC\n";

std::string with_line_ends(const std::string& text, const std::string& end) {
    std::string out;
    for (char c : text) c == '\n' ? out += end : out += c;
    return out;
}

// A file saved with a UTF-8 byte-order mark gives the outputs of the same file without it.
TEST(tolerated_input, utf8_mark_is_skipped) {
    for (const std::string& program : {std::string(VARNEL_BIN), std::string(VARNEL_SOL_BIN)}) {
        SCOPED_TRACE(program);
        for (const std::string& text : {globins, "comment\n" + globins}) {
            const auto plain = complete_outputs(program, text);
            EXPECT_EQ(complete_outputs(program, "\xef\xbb\xbf" + text), plain);
            EXPECT_EQ(plain.at("LZ_comp").substr(0, 12), text == globins ? "4\ngi|2765658" : "5\ncomment   ");
        }
    }
}

// Old-Mac CR-only line ends, and CR LF, give the outputs of the same file with LF.
TEST(tolerated_input, cr_only_line_ends_read_as_line_ends) {
    for (const std::string& program : {std::string(VARNEL_BIN), std::string(VARNEL_SOL_BIN)}) {
        SCOPED_TRACE(program);
        const auto lf = complete_outputs(program, globins);
        EXPECT_EQ(lf.at("LZ_comp").substr(0, 1), "4");
        EXPECT_EQ(complete_outputs(program, with_line_ends(globins, "\r")), lf);
        EXPECT_EQ(complete_outputs(program, with_line_ends(globins, "\r\n")), lf);
    }
}

}  // namespace
}  // namespace varnel::testing
