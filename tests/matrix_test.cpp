// Matrix files read back, the forms varnel-matrix writes, the real names it
// puts in, and the program end to end.
#include <map>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "base/failure.h"
#include "distance/matrix_text.h"
#include "matrix/forms.h"
#include "matrix/names.h"
#include "run_helpers.h"

namespace varnel {
namespace {

// Runs `what` and returns the line it was refused with, or "" if it was not.
template <class What>
std::string refusal(What what) {
    // Only run_error is caught, so any other exception still fails the test; an empty result means
    // the call returned normally, which the tables below use to expect acceptance.
    try {
        what();
    } catch (const run_error& e) {
        return e.what();
    }
    return "";
}

// Copies each view into an owned string so the matrix's names and values can be compared with a
// std::vector<std::string> by EXPECT_EQ.
std::vector<std::string> strings(const std::vector<std::string_view>& views) { return {views.begin(), views.end()}; }

// Three records: a short name, a full ten-byte one and one with a blank.
const std::vector<std::string> three_names = {"a", "gi|2765658", "b c"};
// Row by row, symmetric with a zero diagonal: index 5, row 2 column 3, is 3.250000, the same as
// index 7, row 3 column 2.
const std::vector<std::string> three_values = {"0.000000", "1.500000", "2.000000", "1.500000", "0.000000",
                                               "3.250000", "2.000000", "3.250000", "0.000000"};
// Each row opens with CR and a ten-byte name field: "a" and "b c" are padded with blanks to ten,
// while "gi|2765658" fills all ten, so its first value follows with no blank between; every value
// is followed by one blank.
const std::string three_as_varnel_writes = "3\ra         0.000000 1.500000 2.000000 \rgi|27656581.500000 0.000000 "
                                           "3.250000 \rb c       2.000000 3.250000 0.000000 ";

// Each layout below must read to the same three names and nine values: names lose the padding
// after them but keep inner blanks, and rows may end in CR, LF or CR LF.
TEST(matrix_text, every_layout_of_rows_gives_the_same_matrix) {
    const struct {
        const char* what;
        std::string text;
    } layouts[] = {
        {"as varnel writes it: CR rows, a full name runs into its first value", three_as_varnel_writes},
        {"LF rows, a blank after the name",
         "3\na          0.000000 1.500000 2.000000\ngi|2765658 1.500000 0.000000 3.250000\n"
         "b c        2.000000 3.250000 0.000000\n"},
        {"CR LF rows",
         "3\r\na          0.000000 1.500000 2.000000\r\ngi|2765658 1.500000 0.000000 3.250000\r\n"
         "b c        2.000000 3.250000 0.000000\r\n"},
        {"values wrapped over lines of every ending, tabs between values",
         "3\na         0.000000\n 1.500000\r2.000000\r\ngi|2765658\t1.500000 0.000000\r\n  3.250000\r"
         "b c       2.000000 3.250000\n0.000000"},
        {"blanks around the count, empty lines between rows and at the end",
         "  3  \n\na          0.000000 1.500000 2.000000  \n\r\ngi|2765658 1.500000 0.000000 3.250000\n\n"
         "b c        2.000000 3.250000 0.000000\n\n \n"},
    };
    // SCOPED_TRACE puts the layout's description on any failure inside this pass.
    for (const auto& c : layouts) {
        SCOPED_TRACE(c.what);
        // The fourth layout shows values are split on any blank, tab or line end, so a row's
        // values may wrap over several lines.
        const matrix_text m = read_matrix(c.text);
        EXPECT_EQ(strings(m.names), three_names);
        EXPECT_EQ(strings(m.values), three_values);
        // not_finite counts nan and inf values, so none here.
        EXPECT_EQ(m.not_finite, 0u);
    }
}

// " GLB3_CHIT" is exactly ten bytes, one blank and nine characters, so the leading blank belongs
// to the name and "0.000000" starts the value.
TEST(matrix_text, a_name_field_keeps_its_leading_blank) {
    const matrix_text m = read_matrix("1\r GLB3_CHIT0.000000 ");
    EXPECT_EQ(strings(m.names), std::vector<std::string>{" GLB3_CHIT"});
}

// Each value is kept as its exact text ("+2." stays "+2."), while nan and inf, in any case and
// with a sign, are accepted but counted.
TEST(matrix_text, values_are_taken_as_written_and_nan_counted) {
    const struct {
        const char* value;
        bool finite;
    } numbers[] = {{"0", true},   {"-1.5", true}, {"+2.", true},   {".5", true},  {"1e-3", true},
                   {"1E+2", true}, {"nan", false}, {"-NaN", false}, {"inf", false}};
    for (const auto& c : numbers) {
        // "x" and nine blanks make the ten-byte name field, so the value starts right after it.
        const matrix_text m = read_matrix(std::string("1\nx         ") + c.value + "\n");
        EXPECT_EQ(strings(m.values), std::vector<std::string>{c.value});
        EXPECT_EQ(m.not_finite, c.finite ? 0u : 1u) << c.value;
    }
    // Hex, a bare or trailing exponent, a comma decimal and "nano" are refused; nan is accepted
    // only as the whole token.
    for (const char* value : {"1.0.0", "0x10", "1e", ".", "-", "e5", "1,5", "nano", "12abc"})
        EXPECT_EQ(refusal([&] { read_matrix(std::string("1\nx         ") + value + "\n"); }),
                  std::string("row 1 (x): value 1, '") + value + "', is not a number")
            << value;
}

// A count of zero reads as an empty matrix whether or not line ends follow it.
TEST(matrix_text, no_records) {
    for (const char* text : {"0", "0\r", "0\n\n"}) EXPECT_EQ(read_matrix(text).count(), 0u) << text;
}

// Refusals name rows from 1 and add the row's name in parentheses once it has been read.
TEST(matrix_text, malformed_matrices_are_refused) {
    const struct {
        const char* what;
        std::string text, line;
    } cases[] = {
        {"empty file", "", "the matrix does not start with its record count"},
        {"no count", "a         0\n", "the matrix does not start with its record count: 'a'"},
        {"count with letters", "2a\n", "the matrix does not start with its record count: '2a'"},
        {"count beyond nine digits", "1234567890\n", "the matrix does not start with its record count: '1234567890'"},
        {"text after the count", "2 x\n", "text after the record count: 'x'"},
        {"a row missing", "2\na         0 1\n", "the matrix ends after 1 of its 2 rows"},
        {"ends inside a name", "2\na         0 1\nb    ", "the matrix ends inside the name of row 2"},
        {"a short name on its own line", "2\na         0 1\nb\nc         1 0\n",
         "the name of row 2 is cut by a line end: a name field is ten characters"},
        {"a blank name", "2\n          0 1\nb         1 0\n", "row 1 has an empty name"},
        {"the last row short", "2\na         0 1\nb         1", "row 2 (b) has 1 values, not 2"},
        {"a row short: the next row's name is no value", "3\na         0 1\nb         1 0 2\nc         1 2 0\n",
         "row 1 (a): value 3, 'b', is not a number (does the row have fewer than 3 values?)"},
        {"a row long", "2\na         0 1 2\nb         1 0\n", "row 1 (a) has more than 2 values"},
        {"the last row long", "2\na         0 1\nb         1 0 7\n", "row 2 (b) has more than 2 values"},
        {"text after the last row", "1\na         0\nextra\n", "text after the last of the 1 rows: 'extra'"},
    };
    // Each case must be refused with exactly its line; the case's description labels a failure.
    for (const auto& c : cases) EXPECT_EQ(refusal([&] { read_matrix(c.text); }), c.line) << c.what;
}

// Square pads names to ten and turns blanks into '_'; lower keeps only the values left of the
// diagonal, so row 1 is a bare padded name; tsv opens with a header row whose first cell is empty;
// pairs lists each cell above the diagonal once.
TEST(matrix_forms, each_form_of_a_small_matrix) {
    const matrix_text m = read_matrix(three_as_varnel_writes);
    const struct {
        form f;
        std::string bytes;
    } cases[] = {
        {form::square,
         "3\n"
         "a          0.000000 1.500000 2.000000\n"
         "gi|2765658 1.500000 0.000000 3.250000\n"
         "b_c        2.000000 3.250000 0.000000\n"},
        {form::lower,
         "3\n"
         "a         \n"
         "gi|2765658 1.500000\n"
         "b_c        2.000000 3.250000\n"},
        {form::tsv,
         "\ta\tgi|2765658\tb c\n"
         "a\t0.000000\t1.500000\t2.000000\n"
         "gi|2765658\t1.500000\t0.000000\t3.250000\n"
         "b c\t2.000000\t3.250000\t0.000000\n"},
        {form::pairs,
         "a\tgi|2765658\t1.500000\n"
         "a\tb c\t2.000000\n"
         "gi|2765658\tb c\t3.250000\n"},
    };
    // The int cast prints the form's number when a case fails.
    for (const auto& c : cases) EXPECT_EQ(write_form(c.f, m, own_names(m)), c.bytes) << int(c.f);
}

// With no records the PHYLIP forms still write the count, tsv writes only its empty header line
// and pairs writes nothing.
TEST(matrix_forms, no_records) {
    const matrix_text m = read_matrix("0");
    EXPECT_EQ(write_form(form::square, m, {}), "0\n");
    EXPECT_EQ(write_form(form::lower, m, {}), "0\n");
    EXPECT_EQ(write_form(form::tsv, m, {}), "\n");
    EXPECT_EQ(write_form(form::pairs, m, {}), "");
}

// The PHYLIP forms turn blanks, tabs, control bytes and the characters ( ) : ; [ ] , into '_'; the
// tab-separated forms change only tabs and control bytes, and quote a name holding '"', doubling
// each inner quote; UTF-8 bytes pass through both.
TEST(matrix_forms, names_as_each_form_writes_them) {
    const struct {
        std::string name, phylip, table;  // as --square and --lower write it, as --tsv and --pairs do
    } cases[] = {
        {"gi|2765658|emb", "gi|2765658|emb", "gi|2765658|emb"},
        {"Homo sapiens", "Homo_sapiens", "Homo sapiens"},
        {"f(x):1;[2],3", "f_x__1__2__3", "f(x):1;[2],3"},
        {"tab\there\x01\x7f", "tab_here__", "tab_here__"},
        {"say \"hi\"", "say_\"hi\"", "\"say \"\"hi\"\"\""},
        {"M\xc3\xbcller", "M\xc3\xbcller", "M\xc3\xbcller"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(written_name(form::square, c.name), c.phylip);
        EXPECT_EQ(written_name(form::lower, c.name), c.phylip);
        EXPECT_EQ(written_name(form::tsv, c.name), c.table);
        EXPECT_EQ(written_name(form::pairs, c.name), c.table);
    }
}

// Clashes are judged on names as written: "a b" and "a_b" meet only where blanks become '_', while
// a tab becomes '_' in every form.
TEST(matrix_forms, names_written_alike_are_refused_in_the_forms_where_they_meet) {
    const matrix_text m = read_matrix("2\na         0 1\nb         1 0\n");
    // Builds the expected refusal for records 1 and 2 written as the same name.
    auto alike = [](const std::string& written) {
        return "records 1 and 2 would both be written '" + written +
               "': each record needs a name of its own (number the records, then give --names)";
    };
    const struct {
        std::vector<std::string> names;
        std::string phylip, table;  // the refusal in the PHYLIP forms, in the tab-separated ones
    } cases[] = {
        {{"a b", "a_b"}, alike("a_b"), ""},
        {{"a\tb", "a_b"}, alike("a_b"), alike("a_b")},
        {{"same", "same"}, alike("same"), alike("same")},
    };
    for (const auto& c : cases) {
        // An empty expected line in the table column means that form must accept the names.
        for (form f : {form::square, form::lower}) EXPECT_EQ(refusal([&] { write_form(f, m, c.names); }), c.phylip);
        for (form f : {form::tsv, form::pairs}) EXPECT_EQ(refusal([&] { write_form(f, m, c.names); }), c.table);
    }
}

// A leaf name drops trailing blanks and turns the other blanks into '_', a leading one included,
// and gi|2765658|emb becomes gi|2765658, the ten bytes a matrix name field holds.
TEST(matrix_names, leaf_names_as_a_tree_shows_them) {
    const std::pair<std::string, std::string> cases[] = {
        {"s1", "s1"}, {"s1        ", "s1"}, {"a b c", "a_b_c"}, {" GLB3_CHIT", "_GLB3_CHIT"}, {"gi|2765658|emb", "gi|2765658"},
    };
    for (const auto& [name, leaf] : cases) EXPECT_EQ(leaf_name(name), leaf) << name;
}

// The byte-order mark, CR LF and empty lines are skipped; a line splits at its first tab, so later
// tabs stay in the real name; keys pass through leaf_name, so "a b" becomes a_b; a repeat with the
// same real name is accepted once.
TEST(matrix_names, names_file_lines) {
    const std::map<std::string, std::string> expected = {{"s1", "First one"}, {"s2", "second\twith a tab"}, {"a_b", "third"}};
    EXPECT_EQ(read_real_names("\xEF\xBB\xBFs1\tFirst one\r\n\ns2\tsecond\twith a tab\na b\tthird\ns1        \tFirst one\n"),
              expected);
    // The four refusals: no tab, an empty real name, a blank key, and one key, s1 after trimming,
    // given two different real names.
    const std::pair<std::string, std::string> refused[] = {
        {"s1 First one\n", "line 1: not 'name<TAB>real name'"},
        {"s1\tone\ns2\t\r\n", "line 2: not 'name<TAB>real name'"},
        {"  \tone\n", "line 1: not 'name<TAB>real name'"},
        {"s1\tone\ns1        \ttwo\n", "line 2: s1 has two real names"},
    };
    for (const auto& [text, line] : refused) EXPECT_EQ(refusal([&] { read_real_names(text); }), line) << text;
}

// The matrix names s1, "s 2" and gi|2765658 (its field runs into the value 1) match keys reduced
// by leaf_name, and the real names come back in matrix order.
TEST(matrix_names, records_take_their_real_names_by_leaf) {
    const matrix_text m = read_matrix("3\ns1        0 1 2\ns 2       1 0 3\ngi|27656581 3 0\n");
    const auto real = read_real_names("gi|2765658|emb|Z78533.1\tlong one\ns_2\tblank in the field\ns1\tfirst\n");
    EXPECT_EQ(real_names_of(m, real), (std::vector<std::string>{"first", "blank in the field", "long one"}));
    const matrix_text five = read_matrix("5\ns1        0 0 0 0 0\ns2        0 0 0 0 0\ns3        0 0 0 0 0\n"
                                         "s4        0 0 0 0 0\ns5        0 0 0 0 0\n");
    // The missing-name refusal lists the first three missing names and counts the rest.
    EXPECT_EQ(refusal([&] { real_names_of(five, read_real_names("s3\tthree\n")); }),
              "no real name for s1, s2, s4 and 1 more");
}

}  // namespace

namespace testing {
namespace {

// Runs varnel-matrix in the scratch folder with standard input from /dev/null.
outcome run_matrix(const scratch& dir, const std::string& arguments) {
    return run_program(VARNEL_MATRIX_BIN, dir, "</dev/null", arguments);
}

// The expected bytes are built from the fixture itself, so the test holds for whatever rows the
// fixture has.
TEST(matrix_program, the_examples_matrix_in_phylip_square_form) {
    scratch dir;
    const std::string dst = read_file(std::string(VARNEL_FIXTURES) + "/example/varnel/d1.dst");
    dir.write("d1.dst", dst);
    // Each CR and its name field become a line end, the name and a blank; each row's last blank goes.
    std::string expected;
    // In the fixture each CR opens a row: it becomes LF, the next ten bytes, the name field, are
    // copied, and one blank is added so a full name no longer runs into its first value.
    for (std::size_t p = 0; p < dst.size(); ++p) {
        if (dst[p] == '\r') {
            // Drops the blank that ended the previous row, so square rows carry no trailing blank.
            if (!expected.empty() && expected.back() == ' ') expected.pop_back();
            expected += '\n' + dst.substr(p + 1, 10) + ' ';
            // Skips the name field just copied; the loop's ++p then moves past it.
            p += 10;
        } else {
            expected += dst[p];
        }
    }
    // The file ends with the last row's trailing blank, which becomes the final line end.
    expected.back() = '\n';
    const outcome o = run_matrix(dir, "d1.dst");
    EXPECT_EQ(o.status, 0);
    EXPECT_EQ(o.err, "");
    // A separate prefix check gives a short, readable failure: a count of 12, and the first name,
    // now followed by a blank.
    EXPECT_EQ(o.out.substr(0, 43), "12\ngi|2765658 0.000000 96.000000 86.000000 ");
    EXPECT_EQ(o.out, expected);
}

TEST(matrix_program, help_and_version) {
    scratch dir;
    const outcome help = run_matrix(dir, "--help");
    EXPECT_EQ(help.status, 0);
    EXPECT_EQ(help.err, "");
    // rfind from position 0 checks that the help text starts with the usage line.
    EXPECT_EQ(help.out.rfind("usage: varnel-matrix [FORM] [--names NAMES.TSV] MATRIX\n", 0), 0u);
    for (const char* option : {"--square", "--lower", "--tsv", "--pairs", "--names"})
        EXPECT_NE(help.out.find(option), std::string::npos) << option;
    // -h must print exactly the same help text.
    EXPECT_EQ(run_matrix(dir, "-h").out, help.out);
    const outcome version = run_matrix(dir, "--version");
    EXPECT_EQ(version.status, 0);
    EXPECT_EQ(version.out, "varnel-matrix " VARNEL_VERSION "\n");
}

TEST(matrix_program, refusals_are_one_line_with_nothing_written) {
    // "a b" and "a_b" both become a_b in the PHYLIP forms, and in square, used when no form is
    // given, that is refused.
    const std::string two = "2\ra b       0.000000 1.000000 \ra_b       1.000000 0.000000 ";
    const struct {
        const char* arguments;
        std::string line;
    } cases[] = {
        {"", "no matrix given: varnel-matrix [FORM] [--names NAMES.TSV] MATRIX (see --help)"},
        {"--foo m.dst", "unknown option --foo (see varnel-matrix --help)"},
        {"--tsv --pairs m.dst", "one form at a time: --tsv and --pairs"},
        {"m.dst other.dst", "one matrix at a time: m.dst and other.dst"},
        {"--names", "--names needs a file: --names NAMES.TSV"},
        {"nosuch.dst", "cannot read nosuch.dst: No such file or directory"},
        {"sub", "cannot read sub: Is a directory"},
        {"short.dst", "short.dst: row 2 (b) has 1 values, not 2"},
        {"m.dst", "records 1 and 2 would both be written 'a_b': each record needs a name of its own (number the "
                  "records, then give --names)"},
        {"--names names.tsv --tsv m.dst", "names.tsv: no real name for a_b"},
        {"--names nosuch.tsv --tsv m.dst", "cannot read nosuch.tsv: No such file or directory"},
    };
    // A fresh folder for each case keeps one run's files from reaching the next.
    for (const auto& c : cases) {
        scratch dir;
        dir.write("m.dst", two);
        dir.write("short.dst", "2\na         0 1\nb         1");
        dir.write("names.tsv", "x\tX\n");
        std::filesystem::create_directory(dir / "sub");
        const outcome o = run_matrix(dir, c.arguments);
        // Every refusal exits with 1, writes nothing to standard output and writes one prefixed
        // line to standard error.
        EXPECT_EQ(o.status, 1) << c.arguments;
        EXPECT_EQ(o.out, "") << c.arguments;
        EXPECT_EQ(o.err, "varnel-matrix: " + c.line + "\n") << c.arguments;
    }
}

TEST(matrix_program, a_failed_write_fails) {
    scratch dir;
    dir.write("m.dst", "1\na         0\n");
    // The shell applies the redirect to /dev/full, whose writes fail with ENOSPC, and exec leaves
    // the program's own status as the shell's.
    const outcome o = run_program("/bin/sh", dir, "</dev/null",
                                  "-c \"exec '" VARNEL_MATRIX_BIN "' m.dst >/dev/full\"");
    EXPECT_EQ(o.status, 1);
    EXPECT_EQ(o.err, "varnel-matrix: cannot write standard output: No space left on device\n");
}

TEST(matrix_program, nan_values_are_written_with_a_warning) {
    scratch dir;
    // Both off-diagonal cells are nan, which is why the warning counts 2 even though pairs writes
    // the cell once.
    dir.write("m.dst", "2\ra         0.000000 nan \rb         nan 0.000000 ");
    const outcome o = run_matrix(dir, "--pairs m.dst");
    EXPECT_EQ(o.status, 0);
    // A nan value is written as read, and the run still succeeds.
    EXPECT_EQ(o.out, "a\tb\tnan\n");
    EXPECT_EQ(o.err, "Warning: m.dst holds 2 values that are nan or inf (records with an empty sequence?): tree "
                     "programs cannot use them\n");
}

}  // namespace
}  // namespace testing
}  // namespace varnel
