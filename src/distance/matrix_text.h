// A distance matrix file read back: the square form the matrix files are
// written in (see matrix_file.h), and the PHYLIP square form other programs
// write, as names and the text of each value.
#pragma once

#include <cstddef>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace varnel {

struct matrix_text {
    std::unique_ptr<const std::string> text;  // the file's bytes, which the views below point into
    std::vector<std::string_view> names;      // each row's 10-byte name field, trailing blanks dropped
    std::vector<std::string_view> values;     // row by row, count() * count() texts
    std::size_t not_finite = 0;               // how many values are nan or inf

    std::size_t count() const { return names.size(); }
    std::string_view value(std::size_t row, std::size_t column) const { return values[row * count() + column]; }
};

// The matrix in `text`: the record count, then per record a line end (LF,
// CR LF or CR alone; empty lines between rows are passed over), the name
// field, which is the row's first ten bytes, and the record's values,
// separated by blanks and line ends, so a row may run over several lines.
// Throws `run_error` with the line for the user
// when the count is missing, a row ends early, a value is not a number, a
// name field is empty or broken by a line end, or text follows the last row.
matrix_text read_matrix(std::string text);

}  // namespace varnel
