// What the first bytes of "input_file" say it is, before any of it is read as
// records: compressed files and UTF-16 text are refused, a UTF-8 byte-order
// mark is passed over.
#pragma once

#include <cstddef>
#include <span>

namespace varnel {

// How many of the file's first bytes `first` are an encoding mark to skip (0
// or 3). Throws `run_error` with the line for the user when the file is
// compressed (gzip, bzip2, xz, zstd, zip) or UTF-16 text. `first` is the start
// of the file, as much as one read gave; a shorter file holds no signature
// longer than itself.
std::size_t text_start(std::span<const unsigned char> first);

}  // namespace varnel
