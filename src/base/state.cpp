/*
 * Sizes the per-record count arrays of the analysis state, turning a size too large to address or
 * to allocate into a run_error that names the bytes needed.
 */
#include "base/state.h"

#include <algorithm>
#include <cstdint>
#include <new>

#include "base/failure.h"

namespace varnel {

std::uint64_t counts_bytes(std::int32_t num) {
    // A negative num counts as 0; for num 1000 this gives (1000000 + 1000) * 4 = 4004000 bytes.
    const std::uint64_t n = std::uint64_t(std::max(num, 0));
    return (n * n + n) * sizeof(std::int32_t);
}

void allocate_matrices(analysis& st) {
    const std::uint64_t n = std::uint64_t(st.num), cells = n * n;
    // n is at most INT32_MAX, so n * n cannot wrap in 64 bits.
    if (cells > SIZE_MAX / sizeof(std::int32_t))
        throw run_error("Cannot allocate memory: " + std::to_string(n) + " records need " +
                        std::to_string(counts_bytes(st.num)) + " bytes for their counts, more than this system addresses");
    try {
        st.ex_com.assign(n, 0);
        st.cr_ex_com.assign(cells, 0);
    } catch (const std::bad_alloc&) {
        throw run_error("Cannot allocate memory: " + std::to_string(n) + " records need " +
                        std::to_string(counts_bytes(st.num)) + " bytes for their counts");
    }
}

}  // namespace varnel
