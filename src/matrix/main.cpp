// varnel-matrix: one of varnel's distance matrices, written to standard output
// in a form other programs read (see `usage`).
#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <iterator>
#include <new>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#ifdef _WIN32
#include <fcntl.h>
#include <io.h>
#endif

#include "base/failure.h"
#include "distance/matrix_text.h"
#include "matrix/forms.h"
#include "matrix/names.h"

namespace {

using namespace varnel;

// Written to standard output by --help. The naming rules it describes are the ones `written_name`
// and `unique_names` carry out.
constexpr const char* usage = R"(usage: varnel-matrix [FORM] [--names NAMES.TSV] MATRIX

Writes the distance matrix MATRIX (d1.dst .. d5.dst as varnel writes them, or
any PHYLIP square matrix) to standard output in a form other programs read.
Each value is copied as its text stands; every line ends in LF.

FORM, one of:
  --square   PHYLIP's square form, the default: the record count, then per
             record its name, padded to ten characters, a blank and its row
             (quicktree -in m, FastME, rapidNJ, PHYLIP's neighbor)
  --lower    PHYLIP's lower-triangular form: row i holds the i values before
             the diagonal (PHYLIP's neighbor with its option L)
  --tsv      a table, tab-separated: a header row (an empty cell, then the
             names), then per record its name and row (R: read.delim(FILE,
             row.names = 1, check.names = FALSE); pandas: read_csv(FILE,
             sep="\t", index_col=0); spreadsheets)
  --pairs    one line per pair of records: name, tab, name, tab, value

Options:
  --names NAMES.TSV  the records' real names, from lines of a name, a tab and
             the real name (as the README's numbering recipe writes them);
             a record is matched by its name as a tree shows it: the first ten
             characters, trailing blanks dropped, other blanks made _
  -h, --help     this text
  --version      the version

Names: without --names a record is named by its ten-character name field,
trailing blanks dropped. A tab or another control character in a name becomes
_ in every form. In --square and --lower, blanks and ( ) : ; , [ ] become _:
readers end a name at a blank, PHYLIP refuses the others and they would break
a tree's Newick text. A name longer than ten characters needs a reader that
ends names at a blank (quicktree, FastME, rapidNJ); PHYLIP takes ten. In --tsv
and --pairs names keep their blanks, and a name holding " is written in
double quotes with each " doubled. Each record's name must come out different
from every other's.

MATRIX: the record count, then per record a line holding its name field (the
line's first ten characters) and its values. Lines may end in LF, CR LF or CR
alone, and a row's values may run over several lines.

Exit status 0; or 1, with one line on standard error and nothing on standard
output, for an unknown option, a file that cannot be read, a malformed MATRIX
or NAMES.TSV, a record without a real name, two records whose names come out
alike, or a failed write.
)";

struct options {
    form chosen = form::square;
    // Kept so that two different form options can be refused, while repeating the same one is
    // accepted.
    std::string form_option;  // the option that chose it, if any
    std::string matrix, names;
    bool help = false, version = false;
};

// Searched in order by `read_arguments` to turn an option into its form.
const struct {
    std::string_view option;
    form f;
} form_options[] = {{"--square", form::square}, {"--lower", form::lower}, {"--tsv", form::tsv}, {"--pairs", form::pairs}};

options read_arguments(int argc, char** argv) {
    options o;
    bool files_only = false;
    for (int k = 1; k < argc; ++k) {
        const std::string arg = argv[k];
        // A path is any argument that does not start with '-', the lone "-", or anything after
        // "--". A second path is refused.
        if (files_only || arg.size() < 2 || arg[0] != '-') {
            if (!o.matrix.empty()) throw run_error("one matrix at a time: " + o.matrix + " and " + arg);
            o.matrix = arg;
        } else if (arg == "--") {
            files_only = true;
        } else if (arg == "-h" || arg == "--help") {
            o.help = true;
        } else if (arg == "--version") {
            o.version = true;
        } else if (arg == "--names") {
            // A --names with nothing after it has no file to take.
            if (k + 1 == argc) throw run_error("--names needs a file: --names NAMES.TSV");
            o.names = argv[++k];
        } else {
            const auto* f = std::find_if(std::begin(form_options), std::end(form_options),
                                         [&](const auto& e) { return e.option == arg; });
            if (f == std::end(form_options)) throw run_error("unknown option " + arg + " (see varnel-matrix --help)");
            if (!o.form_option.empty() && o.form_option != arg)
                throw run_error("one form at a time: " + o.form_option + " and " + arg);
            o.chosen = f->f, o.form_option = arg;
        }
    }
    // --help or --version makes the matrix optional; when both are given, `main` prints the help.
    if (!o.help && !o.version && o.matrix.empty())
        throw run_error("no matrix given: varnel-matrix [FORM] [--names NAMES.TSV] MATRIX (see --help)");
    return o;
}

std::string read_file(const std::string& path) {
    std::FILE* f = std::fopen(path.c_str(), "rb");
    if (!f) throw run_error("cannot read " + path + ": " + std::strerror(errno));
    std::string text;
    char buffer[1 << 16];
    std::size_t got;
    while ((got = std::fread(buffer, 1, sizeof buffer, f)) > 0) text.append(buffer, got);
    // `fread` returns 0 both at the end and on an error, so `ferror` tells them apart before the
    // file is closed.
    const int err = std::ferror(f) ? errno : 0;
    std::fclose(f);
    if (err) throw run_error("cannot read " + path + ": " + std::strerror(err));
    return text;
}

// Prefixes the file a failure of `step` is about to its line.
template <class Step>
auto about(const std::string& path, Step step) {
    // Only `run_error` gets the path prefix; other exceptions pass through unchanged, and `main`
    // catches std::bad_alloc.
    try {
        return step();
    } catch (const run_error& e) {
        throw run_error(path + ": " + e.what());
    }
}

void write_output(const std::string& text) {
    errno = 0;
    // The flush makes buffered write errors show up here. If errno was left at 0, the message
    // falls back to EIO's text.
    if (std::fwrite(text.data(), 1, text.size(), stdout) != text.size() || std::fflush(stdout) != 0)
        throw run_error(std::string("cannot write standard output: ") + std::strerror(errno ? errno : EIO));
}

void convert(const options& o) {
    std::string text = read_file(o.matrix);
    // `text` is moved into the parser and not used afterward.
    const matrix_text m = about(o.matrix, [&] { return read_matrix(std::move(text)); });
    // The matrix's own name fields are the default, replaced only when --names is given.
    std::vector<std::string> names = own_names(m);
    if (!o.names.empty()) {
        const std::string names_text = read_file(o.names);
        names = about(o.names, [&] { return real_names_of(m, read_real_names(names_text)); });
    }
    // Every failure above throws before anything is written, so standard output stays empty. The
    // warning goes to standard error only after the matrix has been written.
    write_output(write_form(o.chosen, m, names));
    if (m.not_finite > 0)
        std::fputs(("Warning: " + o.matrix + " holds " + std::to_string(m.not_finite) +
                    " values that are nan or inf (records with an empty sequence?): tree programs cannot use them\n")
                       .c_str(),
                   stderr);
}

}  // namespace

int main(int argc, char** argv) {
#ifdef _WIN32
    // Binary mode stops the runtime from turning LF into CR LF.
    _setmode(_fileno(stdout), _O_BINARY);  // LF line ends, as on every other system
#endif
    std::string failure;
    try {
        const options o = read_arguments(argc, argv);
        if (o.help) write_output(usage);
        else if (o.version) write_output(std::string("varnel-matrix ") + VARNEL_VERSION + "\n");
        else convert(o);
        return 0;
    } catch (const run_error& e) {
        failure = e.what();
    } catch (const std::bad_alloc&) {
        failure = "not enough memory";
    }
    // Every failure ends as one line on standard error and exit status 1.
    std::fputs(("varnel-matrix: " + failure + "\n").c_str(), stderr);
    return 1;
}
