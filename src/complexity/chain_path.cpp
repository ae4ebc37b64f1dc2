#include "complexity/chain_path.h"

#include <algorithm>
#include <bit>

#include "complexity/compare.h"
#include "complexity/engine_internal.h"
#include "complexity/pair_parse.h"
#include "complexity/window_table.h"

namespace varnel::chain_path {
namespace {

// The longest previous factors through the windows of `span` symbols chained
// by code into prev and heads (zeroed; see push_window). A position without
// an earlier window like its own has a factor shorter than a window: the
// longest prefix of its key that started before it. The prefixes that did are
// the shortest ones, so they are counted, and marked in `seen` (bit off[d] +
// c, d < span, where the d symbols of code c occur, off the prefix levels of
// level_offsets); those of a window like an earlier one were marked with that
// one. So at the end `seen` holds every prefix the record holds: the `held`
// bits a record keeps. At a window like an earlier one, the factor is its
// longest copy, compared past the window. Gives up (false) once the copies
// compared cost more than tuning::chain_budget.
bool record_lpf(std::int32_t* lpf, std::int32_t* prev, std::int32_t* heads, std::uint64_t* seen, const record_index& r,
                const alphabet& abc) {
    const std::int32_t n = r.n, span = r.span, windows = std::max(n - span + 1, 0);
    const std::uint8_t* t = r.text;
    const divider window = abc.cut[std::size_t(span)];
    for (std::int32_t q = 0; q < windows; ++q) {
        // the heads are touched at random (and fresh memory when kept): asked for
        // early (anywhere from 8 to 128 windows ahead measured the same)
        if (q < windows - 32) __builtin_prefetch(&heads[window(r.key[q + 32])], 1);
        prev[q] = push_window(heads[window(r.key[q])], q);
    }
    std::fill(prev + windows, prev + n, -1);

    const auto off = level_offsets(abc, span);
    std::fill_n(seen, off[std::size_t(span)] / 64 + 1, 0);
    std::int32_t full = 0;  // levels 1 .. full have all their codes started: no need to look
    auto filled = [&](std::int32_t e) {
        const std::size_t to = off[std::size_t(e) + 1];
        for (std::size_t x = off[std::size_t(e)]; x < to;) {
            const std::size_t bits = std::min<std::size_t>(64 - x % 64, to - x);
            const std::uint64_t mask = (bits == 64 ? ~std::uint64_t(0) : (std::uint64_t(1) << bits) - 1) << (x % 64);
            if ((seen[x / 64] & mask) != mask) return false;
            x += bits;
        }
        return true;
    };
    std::int64_t budget = tuning::chain_budget(n);
    // lpf[q] >= lpf[q-1] - 1: when q-1 is chained too, the copy of its factor,
    // from `from`, goes on from from + 1
    std::int32_t from = -2, before = -1;
    for (std::int32_t block = 0; block < n; block += std::min(256, n - block)) {  // no step past 2^31 - 1
        // The block's positions split by whether a window before is like theirs,
        // which is a coin toss on short records: a test for each would often be
        // mispredicted. Each list stays in order, the lone ones first done.
        // (Blocks of 64 to 1024 positions measured the same.)
        std::array<std::int32_t, 256> lone, chained;
        std::int32_t lones = 0, chains = 0;
        for (std::int32_t q = block, end = block + std::min(256, n - block); q < end; ++q) {
            const bool like = prev[q] >= 0;
            lone[std::size_t(lones)] = q;
            chained[std::size_t(chains)] = q;
            lones += !like;
            chains += like;
        }
        for (std::int32_t c = 0; c < lones; ++c) {
            const std::int32_t q = lone[std::size_t(c)], limit = std::min(span - 1, n - q);
            const std::uint32_t key = r.key[q];
            std::int32_t d = std::min(full, limit);
            for (std::int32_t e = d + 1; e <= limit; ++e) {  // no branch on the bits: they are coin tosses
                const std::size_t x = off[std::size_t(e)] + abc.cut[std::size_t(e)](key);
                const std::uint64_t word = seen[x / 64], bit = std::uint64_t(1) << (x % 64);
                d += (word & bit) != 0;
                seen[x / 64] = word | bit;
            }
            lpf[q] = d;
        }
        // a level small enough to look at whole may have filled up
        while (full < span - 1 && abc.power[std::size_t(full) + 1] <= 64 * 64 && filled(full + 1)) ++full;
        for (std::int32_t c = 0; c < chains; ++c) {
            const std::int32_t q = chained[std::size_t(c)], room = n - q;
            const std::int32_t last = q > 0 ? lpf[q - 1] : 0, on = before == q - 1 ? from + 1 : -1;
            std::int32_t best = 0, source = -2;
            for (std::int32_t i = prev[q]; i >= 0; i = prev[i]) {
                const std::int32_t known = i == on && last - 1 > span ? last - 1 : span;
                const std::int32_t l = known + common_prefix(t + i + known, room - known, t + q + known, room - known);
                budget -= (l - known) / 8 + 1;
                if (l > best) best = l, source = i;
            }
            if (budget < 0) return false;
            lpf[q] = best;
            from = source;
            before = q;
        }
    }
    return true;
}

bool keeps_heads(std::int32_t n, std::uint32_t codes) {
    return std::int64_t(codes) <= tuning::kept_codes_per_symbol * std::int64_t(n);
}

}  // namespace

std::size_t kept_bytes(std::int32_t n, const alphabet& abc) {
    const std::uint32_t codes = abc.power[std::size_t(abc.span(n))];
    return keeps_heads(n, codes) ? 4 * std::size_t(codes) + std::size_t(codes) / 8 + 8 : 0;
}

bool index(record_index& r, std::int32_t* lpf, const alphabet& abc, workspace& work, arena& mem) {
    const std::int32_t n = r.n;
    const std::uint32_t codes = abc.power[std::size_t(r.span)];
    const std::size_t words = level_offsets(abc, r.span)[std::size_t(r.span)] / 64 + 1;
    // A record that keeps its tables builds them in place (arena memory is
    // zeroed); the others in the thread's, cleared after.
    const bool keep = keeps_heads(n, codes);
    std::uint64_t* seen = keep ? mem.take<std::uint64_t>(words) : work.seen.reserve(words);
    std::int32_t* heads = keep ? mem.take<std::int32_t>(codes) : work.last.reserve(codes);
    std::int32_t* prev = mem.take<std::int32_t>(std::size_t(n));
    const bool held = record_lpf(lpf, prev, heads, seen, r, abc);
    if (held) {
        r.prev = prev;
        if (keep) {
            r.heads = heads;
            r.held = seen;  // every prefix the record holds
        }
    }
    if (!keep) {
        const divider window = abc.cut[std::size_t(r.span)];
        for (std::int32_t q = 0; q + r.span <= n; ++q) heads[window(r.key[q])] = 0;
    }
    return held;
}

void row::load(const record_index& a, const alphabet& abc) {
    a_ = &a;
    abc_ = &abc;
    window_ = abc.cut[std::size_t(a.span)];
    masked_ends_ = abc.sigma <= tuning::masked_ends_sigma;
    table_.build(a, abc);
}

// Inlined into the loop of rows, which calls it for every component.
[[gnu::always_inline]] inline std::uint32_t row::aim(const record_index& b, std::int32_t q) const {
    const std::uint32_t code = window_(b.key[q]);
    table_.prefetch(code);
    return code;
}

[[gnu::always_inline]] inline std::int32_t row::copy(const record_index& b, std::int32_t q, std::uint32_t c) const {
    const record_index& a = *a_;
    const std::int32_t room = b.n - q, span = a.span;
    auto [depth, ends, head] = table_.holds(c);
    std::int32_t best = std::min(depth, room);  // key symbols past B's end are not B's
    // A ends with b.text[q .. q+d), d < room: the copy goes on into B's start if
    // that is how B carries on (else it is no longer than d, which best covers).
    // Only where b.text[q + d] is B's first symbol (see tuning::masked_ends_sigma).
    ends &= (1u << std::min(room - 1, span - 1)) - 1;
    if (masked_ends_) ends &= equal_to_first(b, q);  // the same for every component of the row: predicted
    for (; ends != 0; ends &= ends - 1) {
        const std::int32_t d = std::countr_zero(ends) + 1;
        if (b.text[q + d] == b.text[0]) best = std::max(best, d + from_start(b, q + d));  // always, once masked
    }
    if (head != 0 && room > span) {
        for (std::int32_t i = (head & window_bits) - 1; i >= 0; i = head & more_windows ? a.prev[i] : -1) {
            std::int32_t l = span + common_prefix(a.text + i + span, a.n - i - span, b.text + q + span, room - span);
            if (i + l == a.n) l += from_start(b, q + l);  // ran to A's end: carries on at B's start
            best = std::max(best, l);
        }
    }
    return best;
}

// Its loops over A's ends and along a chain are copy()'s, with other bounds:
// written once as helpers for both, they cost the globins 1.08 times as long
// (copy's loop compiled differently), so each keeps its own.
std::int32_t row::open_copy(const record_index& b) const {
    const record_index& a = *a_;
    const alphabet& abc = *abc_;
    const std::int32_t open = a.open, u = a.n - open, span = a.span;
    // Copy of A[open ..) then B from i < open: A[i ..) against A[open ..), then
    // what is left of A against B's start, then B's start against B.
    auto copy_at = [&](std::int32_t i) {
        const std::int32_t l = common_prefix(a.text + i, u, a.text + open, u);
        if (l < u) return l;
        const std::int32_t left = open - i;
        const std::int32_t m = common_prefix(a.text + i + u, left, b.text, b.n);
        return m < left ? u + m : u + left + from_start(b, left);
    };
    std::int32_t best = u;  // the component's own copy, before open
    if (u >= span) {  // A[open ..) holds a window: the earlier windows like it
        for (std::int32_t i = a.prev[open]; i >= 0; i = a.prev[i]) best = std::max(best, copy_at(i));
        return best;
    }
    // The window is A's last u symbols followed by B's first span - u.
    const std::uint32_t c = abc.cut[std::size_t(u)](a.key[open]) * abc.power[std::size_t(span - u)] +
                            abc.cut[std::size_t(span - u)](b.key[0]);
    const std::int32_t room = u + b.n;
    auto [depth, ends, head] = table_.holds(c);
    best = std::max(best, std::min(depth, room));  // longer than u, it starts before open
    for (ends &= ((1u << std::min(room, span - 1)) - 1) & ~((1u << u) - 1); ends != 0; ends &= ends - 1) {
        const std::int32_t d = std::countr_zero(ends) + 1;  // from A's last d symbols, d > u: before open
        best = std::max(best, d + from_start(b, d - u));
    }
    if (head != 0 && room > span)  // every such window of A ends inside A, so starts before open
        for (std::int32_t i = (head & window_bits) - 1; i >= 0; i = a.prev[i]) best = std::max(best, copy_at(i));
    return best;
}

void row::resume(std::span<const record_index* const> bs, std::int32_t* counts) const {
    resume_pairs(*this, *a_, bs, counts);
}

}  // namespace varnel::chain_path
