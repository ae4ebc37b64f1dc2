// A loaded record's table on the chains path: per window code, A's last
// window with it; per code of span - 1 symbols, how much of it A holds and
// which of its starts A ends with. Internal to the engine.
#pragma once

#include <cstdint>
#include <limits>

#include "complexity/divider.h"
#include "complexity/engine.h"

namespace varnel::chain_path {

// A head, per window code: 0 for none, else 1 + the last window with that
// code, with more_windows (the sign bit: a window is below 2^31 - 1) set if
// there are others like it before, along prev. So zeroed memory is a table of
// no windows. Indexing builds the heads this way too (kept in record_index).
constexpr std::int32_t more_windows = std::numeric_limits<std::int32_t>::min();
constexpr std::int32_t window_bits = std::numeric_limits<std::int32_t>::max();

// Makes window i the head of its code; gives the window before it, -1 if none.
inline std::int32_t push_window(std::int32_t& head, std::int32_t i) {
    const std::int32_t before = (head & window_bits) - 1;
    head = (i + 1) | (head != 0 ? more_windows : 0);
    return before;
}

class window_table {
public:
    // What the table says of a window code c.
    struct entry {
        std::int32_t depth;  // how many of c's symbols A holds together: span if all
        std::uint32_t ends;  // bit d - 1 set where A ends with c's first d < span symbols
        std::int32_t head;   // A's head for c
    };

    // The table's arrays are work's (or A's own, when kept at indexing).
    explicit window_table(workspace& work) : work_(work) {}
    void build(const record_index& a, const alphabet& abc);

    entry holds(std::uint32_t c) const {
        const std::int32_t head = heads_[c];
        const std::uint32_t f = prefixes_[shorter_(c)];
        return {head != 0 ? span_ : std::int32_t(f & 0xff), f >> 8, head};
    }
    // Fetches what holds(c) reads first. Inlined early: g++ otherwise finds a
    // function that only prefetches pure, and drops the call as unused.
    [[gnu::always_inline]] void prefetch(std::uint32_t c) const { __builtin_prefetch(&heads_[c]); }

private:
    workspace& work_;
    std::int32_t span_ = 0;
    divider shorter_;                         // a window code's first span - 1 symbols
    const std::int32_t* heads_ = nullptr;     // per window code
    const std::uint32_t* prefixes_ = nullptr;  // per code of span - 1 symbols: see fill_prefixes
};

}  // namespace varnel::chain_path
