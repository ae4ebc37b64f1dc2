// Division of 32-bit numbers by a constant, exact: a shift when the constant
// is a power of two (as it is for DNA, of four symbols), else one
// multiplication. Cuts keys to their first symbols (alphabet::cut).
#pragma once

#include <bit>
#include <cstdint>

namespace varnel {

class divider {
public:
    explicit divider(std::uint32_t d = 1)
        : m_((d & (d - 1)) == 0 ? 0 : ~std::uint64_t(0) / d + 1), shift_((d & (d - 1)) == 0 ? std::countr_zero(d) : 64) {}
    // x * ceil(2^64 / d) / 2^64 is off x / d by less than 2^-32 <= 1/d, too little to reach the next integer.
    std::uint32_t operator()(std::uint32_t x) const {
        return shift_ < 64 ? x >> shift_ : std::uint32_t((unsigned __int128)x * m_ >> 64);
    }

private:
    std::uint64_t m_;
    std::int32_t shift_;  // log2 d for a power of two, else 64
};

}  // namespace varnel
