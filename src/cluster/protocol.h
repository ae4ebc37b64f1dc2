// What the messages of a spread run hold (comm.h), as bytes (wire.h): one
// writer and one reader for each, so both ends agree by construction.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>
#include <vector>

#include "cluster/schedule.h"
#include "complexity/engine.h"

namespace varnel {

// start: the run's alphabet.
std::vector<std::byte> write_start(const alphabet& abc);
alphabet read_start(std::span<const std::byte> bytes);

// ready: the bytes the worker may take (0 when it knows no limit), and the
// threads it computes on.
struct ready_message {
    std::uint64_t room = 0;
    std::int32_t threads = 1;
};
std::vector<std::byte> write_ready(const ready_message& m);
ready_message read_ready(std::span<const std::byte> bytes);

// task: the blocks (records [first, first + count) of each), and the texts
// of the rows when new, the texts and factors of the columns when new.
struct task_message {
    block_task task;
    std::int32_t row_first = 0, row_count = 0, col_first = 0, col_count = 0;
    std::vector<std::string_view> row_texts;            // when task.new_rows
    std::vector<std::string_view> col_texts;            // when task.new_cols
    std::vector<std::span<const std::byte>> col_factors;  // when task.new_cols
};
std::vector<std::byte> write_task(const task_message& m);
// Views into `bytes`, which must outlive the result.
task_message read_task(std::span<const std::byte> bytes);

// factors: those of a block's records (pack_factors), in order.
struct factors_message {
    std::int32_t block = -1;
    std::vector<std::span<const std::byte>> factors;
};
std::vector<std::byte> write_factors(const factors_message& m);
factors_message read_factors(std::span<const std::byte> bytes);

// done: the task's counts, row by row over the columns but the row's own
// record, and each row's count alone.
// The counts of row record l over column records [c0, c1).
inline std::size_t row_pairs(std::int32_t l, std::int32_t c0, std::int32_t c1) {
    return std::size_t(c1 - c0) - (l >= c0 && l < c1);
}
struct done_message {
    std::int32_t rows = -1, cols = -1;
    std::vector<std::int32_t> pair_counts;
    std::vector<std::int32_t> row_counts;
};
std::vector<std::byte> write_done(const done_message& m);
done_message read_done(std::span<const std::byte> bytes);

// failed: one line.
std::vector<std::byte> write_failed(std::string_view line);
std::string_view read_failed(std::span<const std::byte> bytes);

}  // namespace varnel
