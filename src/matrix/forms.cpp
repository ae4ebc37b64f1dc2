/*
 * Writes a distance matrix in one of four text forms. First each record's name is rewritten for
 * the chosen form and checked to be unique, then one of three row writers runs: PHYLIP square or
 * lower, a tab-separated table, or pairs. Names are padded to ten characters only in the PHYLIP
 * forms.
 */
#include "matrix/forms.h"

#include <map>

#include "base/failure.h"

namespace varnel {
namespace {

constexpr std::size_t phylip_name_width = 10;

bool is_phylip(form f) { return f == form::square || f == form::lower; }

// The names as written, each record's different from every other's.
std::vector<std::string> unique_names(form f, const std::vector<std::string>& names) {
    std::vector<std::string> written;
    // The keys are views into `written`, which is complete before this loop and never grows
    // afterward, so the views stay valid.
    std::map<std::string_view, std::size_t> first;
    for (const std::string& name : names) written.push_back(written_name(f, name));
    for (std::size_t r = 0; r < written.size(); ++r) {
        // `emplace` keeps the first index of each name. A repeat reports both 1-based numbers,
        // such as records 2 and 5.
        const auto [at, added] = first.emplace(written[r], r);
        if (!added)
            throw run_error("records " + std::to_string(at->second + 1) + " and " + std::to_string(r + 1) +
                            " would both be written '" + written[r] +
                            "': each record needs a name of its own (number the records, then give --names)");
    }
    return written;
}

void phylip_rows(form f, const matrix_text& m, const std::vector<std::string>& names, std::string& out) {
    out += std::to_string(m.count()) + '\n';
    for (std::size_t r = 0; r < m.count(); ++r) {
        out += names[r];
        // A name longer than ten characters is not cut; the blank written before each value still
        // ends it.
        if (names[r].size() < phylip_name_width) out.append(phylip_name_width - names[r].size(), ' ');
        // In the lower form row r holds its r values before the diagonal, so row 0 is the name
        // alone.
        const std::size_t columns = f == form::square ? m.count() : r;
        for (std::size_t c = 0; c < columns; ++c) {
            out += ' ';
            out += m.value(r, c);
        }
        out += '\n';
    }
}

void table_rows(const matrix_text& m, const std::vector<std::string>& names, std::string& out) {
    for (const std::string& name : names) {
        // The header row opens with a tab, which leaves its first cell empty.
        out += '\t';
        out += name;
    }
    out += '\n';
    for (std::size_t r = 0; r < m.count(); ++r) {
        out += names[r];
        for (std::size_t c = 0; c < m.count(); ++c) {
            out += '\t';
            out += m.value(r, c);
        }
        out += '\n';
    }
}

void pair_rows(const matrix_text& m, const std::vector<std::string>& names, std::string& out) {
    for (std::size_t r = 0; r < m.count(); ++r) {
        // Only pairs with c > r are written, so n records give n(n-1)/2 lines and no diagonal.
        for (std::size_t c = r + 1; c < m.count(); ++c) {
            out += names[r];
            out += '\t';
            out += names[c];
            out += '\t';
            out += m.value(r, c);
            out += '\n';
        }
    }
}

}  // namespace

std::string written_name(form f, std::string_view name) {
    std::string written;
    // Quoting applies only to the tsv and pairs forms, and only when the name holds a `"`; the
    // PHYLIP forms write `"` unchanged.
    const bool quoted = !is_phylip(f) && name.find('"') != name.npos;
    if (quoted) written += '"';
    for (const char c : name) {
        // Control characters are checked first, so a tab becomes `_` in every form.
        if ((unsigned char)c < 32 || c == 127) written += '_';
        else if (is_phylip(f) && std::string_view(" ():;,[]").find(c) != std::string_view::npos) written += '_';
        else if (quoted && c == '"') written += "\"\"";
        else written += c;
    }
    if (quoted) written += '"';
    return written;
}

std::string write_form(form f, const matrix_text& m, const std::vector<std::string>& names) {
    const std::vector<std::string> written = unique_names(f, names);
    std::string out;
    if (is_phylip(f)) phylip_rows(f, m, written, out);
    else if (f == form::tsv) table_rows(m, written, out);
    else pair_rows(m, written, out);
    return out;
}

}  // namespace varnel
