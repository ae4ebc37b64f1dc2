/*
 * Gives the records of a converted matrix the names they are shown by: either their name fields as
 * they stand, or real names looked up in a tab-separated names file. read_real_names builds the
 * map that real_names_of then searches. Both sides are keyed by leaf_name, so a names-file line
 * and a record match when their first ten characters agree once trailing blanks are dropped and
 * other blanks are made underscores.
 */
#include "matrix/names.h"

#include <algorithm>

#include "base/failure.h"
#include "base/text.h"

namespace varnel {
std::string leaf_name(std::string_view name) {
    // For example, "Homo sap  x" is cut to "Homo sap  ", trimmed to "Homo sap" and stored as
    // "Homo_sap".
    std::string leaf(without_trailing_blanks(name.substr(0, 10)));
    std::replace(leaf.begin(), leaf.end(), ' ', '_');
    return leaf;
}

std::map<std::string, std::string> read_real_names(std::string_view text) {
    // A leading byte-order mark is dropped so that it does not become part of the first name.
    if (text.starts_with("\xEF\xBB\xBF")) text.remove_prefix(3);
    std::map<std::string, std::string> real;
    // Empty lines are counted too, so each error names the line as it stands in the file.
    for (std::size_t number = 1; !text.empty(); ++number) {
        // find gives npos when there is no newline, so the last, unterminated line is taken whole.
        const std::size_t end = std::min(text.find('\n'), text.size());
        std::string_view line = text.substr(0, end);
        text.remove_prefix(std::min(end + 1, text.size()));
        while (line.ends_with('\r')) line.remove_suffix(1);
        if (line.empty()) continue;
        const std::size_t tab = line.find('\t');
        const std::string_view name = line.substr(0, tab);
        // A real name made only of blanks passes this check.
        if (tab == line.npos || tab + 1 == line.size() || without_trailing_blanks(name).empty())
            throw run_error("line " + std::to_string(number) + ": not 'name<TAB>real name'");
        const std::string leaf = leaf_name(name);
        // Names that share their first ten characters fall on one leaf: a repeated leaf is
        // accepted only with the same real name.
        const auto [at, added] = real.emplace(leaf, line.substr(tab + 1));
        if (!added && at->second != line.substr(tab + 1))
            throw run_error("line " + std::to_string(number) + ": " + leaf + " has two real names");
    }
    return real;
}

std::vector<std::string> own_names(const matrix_text& m) {
    return {m.names.begin(), m.names.end()};
}

std::vector<std::string> real_names_of(const matrix_text& m, const std::map<std::string, std::string>& real) {
    std::vector<std::string> names, missing;
    for (std::string_view field : m.names) {
        const std::string leaf = leaf_name(field);
        const auto found = real.find(leaf);
        if (found != real.end()) names.push_back(found->second);
        else if (std::find(missing.begin(), missing.end(), leaf) == missing.end()) missing.push_back(leaf);
    }
    if (!missing.empty()) {
        std::string list;
        // Five missing leaves read as "a, b, c and 2 more".
        for (std::size_t k = 0; k < std::min<std::size_t>(missing.size(), 3); ++k) list += (k ? ", " : "") + missing[k];
        if (missing.size() > 3) list += " and " + std::to_string(missing.size() - 3) + " more";
        throw run_error("no real name for " + list);
    }
    return names;
}

}  // namespace varnel
