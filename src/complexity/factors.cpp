#include "complexity/factors.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <stdexcept>

namespace varnel {
namespace {

// A record keeps its long factors as escapes while they take at most this
// share of its symbols: n bytes and 8 an escape stay within 4 bytes a symbol;
// beyond, all its values (4 bytes a symbol) beside the bytes.
constexpr std::int64_t escapes_per_eight_symbols = 3;

// Whether lpf[q] is kept apart: long, and not the copy before it going on.
bool kept_apart(std::span<const std::int32_t> lpf, std::size_t q) {
    const bool goes_on = q > 0 && lpf[q - 1] > long_factor && lpf[q] == lpf[q - 1] - 1;
    return lpf[q] >= long_factor && !goes_on;
}

}  // namespace

std::size_t factor_bytes(std::int32_t n) { return 5 * std::size_t(std::max(n, 0)) + 128; }

void keep_factors(record_index& r, std::span<const std::int32_t> lpf, arena& mem) {
    const std::size_t n = lpf.size();
    std::int64_t kept = 0;
    for (std::size_t q = 0; q < n; ++q) kept += kept_apart(lpf, q);
    const bool wide = 8 * kept > escapes_per_eight_symbols * std::int64_t(n);
    std::uint8_t* narrow = mem.take<std::uint8_t>(n);
    for (std::size_t q = 0; q < n; ++q) narrow[q] = std::uint8_t(std::min(lpf[q], long_factor));
    r.short_lpf = narrow;
    if (wide) {
        std::int32_t* all = mem.take<std::int32_t>(n);
        std::copy(lpf.begin(), lpf.end(), all);
        r.wide_lpf = all;
        return;
    }
    std::int32_t* escapes = mem.take<std::int32_t>(2 * std::size_t(kept));
    for (std::size_t q = 0, e = 0; q < n; ++q) {
        if (kept_apart(lpf, q)) {
            escapes[2 * e] = std::int32_t(q);
            escapes[2 * e + 1] = lpf[q];
            ++e;
        }
    }
    r.escapes = escapes;
    r.escape_count = std::int32_t(kept);
}

std::vector<std::byte> pack_factors(const record_index& r) {
    const std::size_t n = std::size_t(r.n);
    const bool wide = r.wide_lpf != nullptr;
    const std::size_t values = wide ? n : 2 * std::size_t(r.escape_count);
    const std::array<std::int32_t, 4> head = {r.n, r.count, r.open, wide ? -1 : r.escape_count};
    std::vector<std::byte> packed(sizeof head + n + 4 * values);
    std::byte* at = packed.data();
    std::memcpy(at, head.data(), sizeof head);
    if (n > 0) std::memcpy(at + sizeof head, r.short_lpf, n);
    if (values > 0) std::memcpy(at + sizeof head + n, wide ? r.wide_lpf : r.escapes, 4 * values);
    return packed;
}

void unpack_factors(record_index& r, std::span<const std::byte> packed, arena& mem) {
    std::array<std::int32_t, 4> head{};
    const std::size_t n = std::size_t(r.n);
    if (packed.size() < sizeof head) throw std::invalid_argument("packed factors cut short");
    std::memcpy(head.data(), packed.data(), sizeof head);
    const bool wide = head[3] == -1;
    const std::size_t values = wide ? n : 2 * std::size_t(std::max(head[3], 0));
    if (head[0] != r.n || head[3] < -1 || packed.size() != sizeof head + n + 4 * values)
        throw std::invalid_argument("packed factors of another record");
    r.count = head[1];
    r.open = head[2];
    std::uint8_t* narrow = mem.take<std::uint8_t>(n);
    if (n > 0) std::memcpy(narrow, packed.data() + sizeof head, n);
    r.short_lpf = narrow;
    std::int32_t* ints = mem.take<std::int32_t>(values);
    if (values > 0) std::memcpy(ints, packed.data() + sizeof head + n, 4 * values);
    if (wide) {
        r.wide_lpf = ints;
    } else {
        r.escapes = ints;
        r.escape_count = head[3];
    }
}

std::int32_t long_factor_at(const record_index& r, std::int32_t q) {
    if (r.wide_lpf != nullptr) return r.wide_lpf[q];
    // the last escape at or before q: every position from it to q is the same copy going on
    std::int32_t lo = 0, hi = r.escape_count;  // escapes[lo ..) start after those at or before q
    while (lo < hi) {
        const std::int32_t mid = lo + (hi - lo) / 2;
        if (r.escapes[2 * mid] <= q) lo = mid + 1;
        else hi = mid;
    }
    const std::int32_t at = r.escapes[2 * (lo - 1)];
    return r.escapes[2 * (lo - 1) + 1] - (q - at);
}

}  // namespace varnel
