// The names the records go by in a converted matrix: their own name fields,
// or the real names a file of `name<TAB>real name` lines gives them.
#pragma once

#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "distance/matrix_text.h"

namespace varnel {

// The leaf a tree program makes of a name: its first ten characters, trailing
// blanks dropped and other blanks made `_`.
std::string leaf_name(std::string_view name);

// Real names by leaf name, from the text of a names file: lines of a name, a
// tab and the real name (anything up to the line end); empty lines are passed
// over, and so is a UTF-8 byte-order mark. Throws `run_error` ("line N: ...")
// on a line without a name or a real name, and on a leaf given two real names.
std::map<std::string, std::string> read_real_names(std::string_view text);

// Each record's own name: its name field without the trailing blanks.
std::vector<std::string> own_names(const matrix_text& m);

// Each record's real name, found by the leaf of its name field. Throws
// `run_error` naming the records `real` has no line for.
std::vector<std::string> real_names_of(const matrix_text& m, const std::map<std::string, std::string>& real);

}  // namespace varnel
