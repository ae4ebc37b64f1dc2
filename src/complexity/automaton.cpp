#include "complexity/automaton.h"

#include <algorithm>

namespace varnel {

void automaton::build(const std::uint8_t* text, std::int32_t n, std::int32_t sigma) {
    const std::size_t states = 2 * std::size_t(n) + 1;  // never more than 2n - 1 besides the root
    sigma_ = sigma;
    stride_ = std::size_t(sigma) + 3;
    data_ = storage_.reserve(states * stride_);
    kind_ = kinds_.reserve(states);
    const std::size_t len = std::size_t(sigma), link = len + 1, first = len + 2;
    auto make = [&](std::int32_t length, std::int32_t end) {
        const state v = size_++;
        std::uint32_t* s = at(v);
        std::fill_n(s, sigma, 0u);
        s[len] = std::uint32_t(length);
        s[first] = std::uint32_t(end);
        return v;
    };
    size_ = 0;
    make(0, 0);  // the root's end is never asked for
    at(root)[link] = none;
    kind_[0] = 0;
    last_ = root;
    for (std::int32_t pos = 0; pos < n; ++pos) {
        const std::uint8_t c = text[pos];
        const state cur = make(std::int32_t(at(last_)[len]) + 1, pos);
        kind_[cur] = made_at_position;
        state p = last_;
        for (; p != none && at(p)[c] == 0; p = at(p)[link]) at(p)[c] = cur;
        if (p == none) {
            at(cur)[link] = root;
        } else {
            const state q = at(p)[c];
            if (at(p)[len] + 1 == at(q)[len]) {
                at(cur)[link] = q;
            } else {
                // q also holds longer strings that did not end here: split off the shorter ones
                const state clone = size_++;
                std::uint32_t* s = at(clone);
                std::copy_n(at(q), stride_, s);
                s[len] = at(p)[len] + 1;
                kind_[clone] = 0;
                for (; p != none && at(p)[c] == q; p = at(p)[link]) at(p)[c] = clone;
                at(q)[link] = at(cur)[link] = clone;
            }
        }
        last_ = cur;
    }
}

void automaton::mark_targets() {
    // A state's strings end at its own position (unless it is a clone) and at
    // those of every state linking to it; a clone always has two of those. So a
    // state occurs once exactly when it was made at a position and no state
    // links to it.
    const std::size_t states = std::size_t(size_);
    for (std::size_t v = 1; v < states; ++v) kind_[std::size_t(link(state(v)))] |= linked_to;
    // The suffixes of the text are the strings of the states on the link path from the last.
    for (state p = last_; p != root; p = link(p)) kind_[std::size_t(p)] |= suffix;
    const std::size_t len = std::size_t(sigma_), first = len + 2;
    for (std::size_t v = 1; v < states; ++v) {
        std::uint32_t* s = at(state(v));
        const std::uint8_t kind = kind_[v];
        if (kind & suffix) s[len] |= flag;
        if ((kind & (made_at_position | linked_to)) == made_at_position) s[first] |= flag;
    }
}

}  // namespace varnel
