#include "cluster/blocks.h"

#include <algorithm>
#include <cmath>

namespace varnel {

std::vector<std::int32_t> split_blocks(std::span<const std::int32_t> lengths, std::int32_t blocks) {
    const std::int32_t num = std::int32_t(lengths.size());
    std::vector<std::int32_t> starts;
    std::int64_t total = 0;
    for (std::int32_t n : lengths) total += std::max(n, 0);
    blocks = std::clamp(blocks, std::min(num, 1), std::max(num, 1));
    // The open block ends before record l once it holds its share of the
    // symbols not in the blocks before it, or once the records left are only
    // enough for one a block.
    std::int64_t before = 0, in_block = 0;
    for (std::int32_t l = 0; l < num; ++l) {
        const std::int32_t made = std::int32_t(starts.size()), open = blocks - made + 1;  // open: this and those to come
        if (l == 0 || (made < blocks && (in_block * open >= total - before || num - l <= blocks - made))) {
            starts.push_back(l);
            before += in_block;
            in_block = 0;
        }
        in_block += std::max(lengths[std::size_t(l)], 0);
    }
    starts.push_back(num);
    return starts;
}

std::int32_t least_blocks(std::int32_t records, std::int32_t workers) {
    const std::int32_t side = std::int32_t(std::ceil(2 * std::sqrt(double(std::max(workers, 1)))));
    return std::clamp(side, std::min(records, 1), std::max(records, 1));
}

std::vector<std::int32_t> plan_blocks(std::span<const std::int32_t> lengths, std::int32_t workers,
                                      const std::function<bool(const std::vector<std::int32_t>&)>& fits) {
    const std::int32_t num = std::int32_t(lengths.size());
    for (std::int32_t blocks = least_blocks(num, workers);; blocks = std::int32_t(std::min<std::int64_t>(2 * std::int64_t(blocks), num))) {
        std::vector<std::int32_t> starts = split_blocks(lengths, blocks);
        if (blocks >= num || fits(starts)) return starts;
    }
}

}  // namespace varnel
