// A record's longest previous factors, kept in a byte a position: most are
// short (a dozen symbols in a genome), and a parse reads one at the start of
// every component, so the narrow array keeps four times as many of them in
// each cache line, and a fresh page of memory costs a quarter as much.
//
// Layout. short_lpf[q] is lpf[q] when below long_factor, else long_factor.
// A long value that goes on from the one before (lpf[q] == lpf[q - 1] - 1,
// the same copy one symbol on) is not kept: it follows from the last kept
// one. The others are kept as pairs (q, lpf[q]) in `escapes`, by position.
// A record with too many of those keeps every value in wide_lpf instead
// (and short_lpf as ever): at most five bytes a symbol in all.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "complexity/engine.h"

namespace varnel {

constexpr std::int32_t long_factor = 255;

// Bytes the factors of a record of n symbols take at most, beside the record.
std::size_t factor_bytes(std::int32_t n);

// Keeps `lpf` (n values) in r's factor arrays, taken from `mem`.
void keep_factors(record_index& r, std::span<const std::int32_t> lpf, arena& mem);

// r's factors, count and open component as bytes another process can hold,
// unpacked there into a record_index of the same sequence: four 32-bit
// numbers (n, count, open, the escapes' count or -1 when wide), the n short
// values, then the escapes' pairs or the n wide values, in this machine's
// byte order (a run's processes share one architecture).
std::vector<std::byte> pack_factors(const record_index& r);
// Fills r's factors, count and open from `packed`; r.n must be the record's.
// Throws std::invalid_argument if `packed` is not of a record of r.n symbols.
void unpack_factors(record_index& r, std::span<const std::byte> packed, arena& mem);

// lpf[q] of a long factor: from the last kept value at or before q.
std::int32_t long_factor_at(const record_index& r, std::int32_t q);

inline std::int32_t factor_at(const record_index& r, std::int32_t q) {
    const std::int32_t v = r.short_lpf[q];
    if (v < long_factor) [[likely]]
        return v;
    return long_factor_at(r, q);
}

}  // namespace varnel
