// A distance matrix written in the forms other programs read: PHYLIP's square
// and lower-triangular forms, a tab-separated table, and a list of pairs.
// Each value's text is copied as it stands; every line ends in LF.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "distance/matrix_text.h"

namespace varnel {

enum class form {
    square,  // the count, then per record its name padded to ten characters, a blank and its row
    lower,   // the same with the values before the diagonal only
    tsv,     // a header row (an empty cell, then the names), then per record its name and row, tab-separated
    pairs,   // per pair i < j: name i, name j and their value, tab-separated
};

// How `name` is written in form `f`. In every form a tab or another control
// character becomes `_`. The PHYLIP forms make `_` of blanks too, where
// readers end a name, and of ( ) : ; , [ ], which PHYLIP refuses and which
// would break the trees' Newick text. The tab-separated forms write a name
// holding `"` in double quotes, each `"` doubled.
std::string written_name(form f, std::string_view name);

// The matrix `m` in form `f`, record i named `names[i]`. Throws `run_error`
// when two records' names are written alike.
std::string write_form(form f, const matrix_text& m, const std::vector<std::string>& names);

}  // namespace varnel
