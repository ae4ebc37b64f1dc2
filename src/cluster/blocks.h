// How the pairs of a run over several processes are cut into tasks: the
// records in blocks of about equal symbols, in record order, and a task for
// each block of rows against each block of columns (the records behind).
#pragma once

#include <cstdint>
#include <functional>
#include <span>
#include <vector>

namespace varnel {

// The first record of each of at most `blocks` blocks of about equal symbols,
// then the number of records: every block holds at least one record, and a
// record longer than a block's share is a block of its own.
std::vector<std::int32_t> split_blocks(std::span<const std::int32_t> lengths, std::int32_t blocks);

// The fewest blocks for `workers`: enough tasks for each to have a few
// (twice the square root of the workers on a side), at most one a record.
std::int32_t least_blocks(std::int32_t records, std::int32_t workers);

// The blocks: from least_blocks, doubled until `fits` takes the split (the
// bytes a worker holds for its largest row block and column block), or one
// record a block, which the caller checks again.
std::vector<std::int32_t> plan_blocks(std::span<const std::int32_t> lengths, std::int32_t workers,
                                      const std::function<bool(const std::vector<std::int32_t>&)>& fits);

}  // namespace varnel
