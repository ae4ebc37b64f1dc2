#include "complexity/window_table.h"

#include <algorithm>

#include "complexity/compare.h"

namespace varnel::chain_path {
namespace {

// A's heads into heads (codes of them): the last of each code stays.
void last_windows(std::int32_t* heads, std::uint32_t codes, const record_index& a, const divider& window) {
    std::fill(heads, heads + codes, 0);
    for (std::int32_t i = 0; i <= a.n - a.span; ++i) push_window(heads[window(a.key[i])], i);
}

// held[off[d] + c] = 1 where A holds the d symbols of code c, d < span, else
// 0, from its heads and its last symbols (the prefix levels: level_offsets).
void held_prefixes(std::uint8_t* held, const std::int32_t* heads, const record_index& a, const alphabet& abc) {
    const std::int32_t span = a.span, n = a.n, sigma = abc.sigma;
    const auto off = level_offsets(abc, span);
    std::fill(held, held + off[std::size_t(span)], 0);
    for (std::int32_t i = std::max(0, n - span + 1); i < n; ++i)  // the last symbols, too few for a window
        held[off[std::size_t(n - i)] + abc.cut[std::size_t(n - i)](a.key[i])] = 1;
    if (span > 1) {  // the first span - 1 symbols of every window
        std::uint8_t* level = held + off[std::size_t(span) - 1];
        const std::uint32_t shorter = abc.power[std::size_t(span) - 1];
        for (std::uint32_t c = 0, x = 0; c < shorter; ++c)
            for (std::int32_t s = 0; s < sigma; ++s) level[c] |= heads[x++] != 0;
    }
    for (std::int32_t d = span - 2; d >= 1; --d) {  // a prefix of what occurs occurs
        std::uint8_t* level = held + off[std::size_t(d)];
        const std::uint8_t* below = held + off[std::size_t(d) + 1];
        const std::uint32_t parents = abc.power[std::size_t(d)];
        for (std::uint32_t c = 0; c < parents; ++c)
            for (std::int32_t s = 0; s < sigma; ++s) level[c] |= *below++;
    }
}

// Sets bit 7 + d of prefixes[c] where A ends with the first d symbols of c.
void add_ends(std::uint32_t* prefixes, const record_index& a, const alphabet& abc) {
    const std::int32_t span = a.span, n = a.n;
    for (std::int32_t d = 1; d < span && d <= n; ++d) {
        const std::uint32_t below = abc.power[std::size_t(span - 1 - d)];
        const std::uint32_t lo = abc.cut[std::size_t(d)](a.key[n - d]) * below;
        for (std::uint32_t c = lo; c < lo + below; ++c) prefixes[c] |= 1u << (7 + d);
    }
}

// The prefix entries, one per code c of span - 1 symbols: bits 0-7 the most
// of c's first symbols A holds together (below span, so a byte), bit 7 + d set
// where A ends with c's first d symbols (d < span <= 16: bits 8 to 22); a
// window code's entry is its first span - 1 symbols'.
// They come from has(off[d] + c), d < span: whether A holds the d symbols of
// code c. On the way each level's depths go to `depth` (off[span] bytes):
// depth[off[d] + c] the most of the first symbols of c, d of them, that A
// holds together. `depth` may be what `has` reads: each place is read before
// it is written.
template <class Has>
void fill_prefixes(std::uint32_t* prefixes, std::uint8_t* depth, Has has, const record_index& a, const alphabet& abc) {
    const std::int32_t span = a.span, sigma = abc.sigma;  // locals: the byte stores below may alias abc
    const auto off = level_offsets(abc, span);
    depth[0] = 0;
    for (std::int32_t d = 1; d < span; ++d) {  // d where A holds the code, else as its first d - 1 symbols
        std::size_t x = off[std::size_t(d)];
        const std::uint8_t* above = depth + off[std::size_t(d) - 1];
        const std::uint32_t parents = abc.power[std::size_t(d) - 1];
        for (std::uint32_t c = 0; c < parents; ++c)
            for (std::int32_t s = 0; s < sigma; ++s, ++x) {
                const int h = has(x);  // 0 or 1: chosen without a branch, as it is a coin toss
                depth[x] = std::uint8_t((d & -h) | (above[c] & (h - 1)));
            }
    }
    const std::uint32_t shorter = abc.power[std::size_t(span) - 1];
    const std::uint8_t* top = depth + off[std::size_t(span) - 1];
    for (std::uint32_t c = 0; c < shorter; ++c) prefixes[c] = top[c];
    add_ends(prefixes, a, abc);
}

}  // namespace

void window_table::build(const record_index& a, const alphabet& abc) {
    const std::int32_t span = a.span;
    span_ = span;
    shorter_ = divider(std::uint32_t(abc.sigma));
    std::uint8_t* depth = work_.depth.reserve(level_offsets(abc, span)[std::size_t(span)]);
    std::uint32_t* prefixes = work_.prefixes.reserve(abc.power[std::size_t(span) - 1]);
    prefixes_ = prefixes;
    if (a.heads) {  // kept at indexing: its heads, and the prefixes it holds as bits (record_lpf)
        heads_ = a.heads;
        const std::uint64_t* bits = a.held;
        fill_prefixes(prefixes, depth, [bits](std::size_t x) { return int(bits[x / 64] >> (x % 64) & 1); }, a, abc);
    } else {  // rebuilt from A's keys: the prefixes it holds as bytes, in `depth`
        const std::uint32_t codes = abc.power[std::size_t(span)];
        std::int32_t* heads = work_.heads.reserve(codes);
        last_windows(heads, codes, a, abc.cut[std::size_t(span)]);
        heads_ = heads;
        held_prefixes(depth, heads, a, abc);
        fill_prefixes(prefixes, depth, [depth](std::size_t x) { return int(depth[x]); }, a, abc);
    }
}

}  // namespace varnel::chain_path
