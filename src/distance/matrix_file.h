// The distance matrix file: count, then per record a carriage return, the
// 10-byte name field and each value as "%f " (no line feed anywhere).
#pragma once

#include <cstdint>
#include <string>

#include "base/output.h"
#include "base/state.h"
#include "distance/measures.h"

namespace varnel {

// Appends the text "%f " gives for `value`.
void append_value(std::string& out, double value);

// Writes the matrix of measure `m` to `fo`: each value computed from the
// counts as its row is formatted, zero on the diagonal, the same value in the
// cells (i, j) and (j, i); rows formatted on up to `threads` threads, written in order.
void wo(const analysis& st, const measure& m, output_stream& fo, std::int32_t threads);

// Roughly the size of a matrix file of `num` records, for a value of ten bytes.
inline std::uint64_t about_matrix_file_bytes(std::int32_t num) {
    const std::uint64_t n = std::uint64_t(num > 0 ? num : 0);
    return 12 + n * (11 + 10 * n);
}

// The most memory wo takes for `num` records on `threads` threads, beside the counts.
std::uint64_t wo_bytes(std::int32_t num, std::int32_t threads);

}  // namespace varnel
