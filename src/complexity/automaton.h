// Suffix automaton of one sequence, with dense transitions over the input's
// alphabet of symbol codes 0 .. sigma-1. Built online in linear time. Each
// state is one record of sigma + 3 words (transitions, length, link, end of
// first occurrence), so a step touches one cache line; the storage keeps its
// capacity, so one automaton per thread serves every record.
// A text of n symbols has at most 2n states, so 32-bit state numbers serve
// texts of up to 2^31 - 1 symbols; the length and the end, both below 2^31,
// carry a flag each in their top bit.
#pragma once

#include <cstdint>
#include <limits>

#include "base/memory.h"

namespace varnel {

class automaton {
public:
    using state = std::uint32_t;
    static constexpr state root = 0;
    static constexpr state none = 0xffffffffu;  // the root's link
    static constexpr std::int32_t max_length = std::numeric_limits<std::int32_t>::max();

    // Builds the automaton of text[0 .. n-1]; every code is below sigma.
    void build(const std::uint8_t* text, std::int32_t n, std::int32_t sigma);

    // Marks the states whose strings are suffixes of the text, and those
    // whose strings occur once in it.
    void mark_targets();

    // Target of the transition on code c, 0 if none: the root is never a target.
    state next(state s, std::uint8_t c) const { return at(s)[c]; }
    std::int32_t len(state s) const { return std::int32_t(at(s)[sigma_] & ~flag); }
    state link(state s) const { return at(s)[sigma_ + 1]; }
    // End position of the earliest occurrence of the state's strings (not the root's).
    std::int32_t first(state s) const { return std::int32_t(at(s)[sigma_ + 2] & ~flag); }
    // Once marked: the state's strings are suffixes of the text; they occur once in it.
    bool suffix_of_text(state s) const { return (at(s)[sigma_] & flag) != 0; }
    bool once(state s) const { return (at(s)[sigma_ + 2] & flag) != 0; }

private:
    static constexpr std::uint32_t flag = 0x80000000u;
    const std::uint32_t* at(state s) const { return &data_[std::size_t(s) * stride_]; }
    std::uint32_t* at(state s) { return &data_[std::size_t(s) * stride_]; }

    std::int32_t sigma_ = 1;
    state size_ = 0, last_ = 0;
    std::size_t stride_ = 4;                  // words per state
    std::uint32_t* data_ = nullptr;           // each state is written when made
    page_array<std::uint32_t> storage_;
    enum : std::uint8_t { made_at_position = 1, linked_to = 2, suffix = 4 };
    std::uint8_t* kind_ = nullptr;  // per state: which of the above it is
    page_array<std::uint8_t> kinds_;
};

}  // namespace varnel
