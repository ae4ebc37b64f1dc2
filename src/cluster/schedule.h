// Which task a worker takes next, over blocks of records (blocks.h).
//
// A task is a block of rows against a block of columns. A worker holds one
// block of rows, indexed in full (a row's tables are built from its record),
// and one of columns, built from the text and the factors each record's
// first indexing found, which the coordinator keeps and sends: a fraction of
// an indexing. So a row block's first task is against itself, whose
// worker sends the factors of its records as soon as it has indexed them; a
// task against columns whose factors are not in yet waits. A worker goes on along its rows; when
// they are all given it takes a block of rows no one has begun, and once
// none is left it helps with the block that has the most tasks left,
// indexing those rows again.
#pragma once

#include <cstdint>
#include <optional>
#include <vector>

namespace varnel {

struct block_task {
    std::int32_t rows = -1, cols = -1;  // blocks
    bool new_rows = false;              // the worker indexes these rows (it held others)
    bool new_cols = false;              // the worker builds these columns (it held others, or none)
    bool report = false;                // the worker sends the factors of the rows once indexed
};

class block_schedule {
public:
    block_schedule(std::int32_t blocks, std::int32_t workers);

    // The next task for worker w, which asks for one; none while every task
    // left is given or waits for factors (ask again after the next done), or
    // once all are given.
    std::optional<block_task> next(std::int32_t w);
    // The factors of the block's records are in (from the task that reported them).
    void factors_in(std::int32_t block) { known_[std::size_t(block)] = true; }
    // Worker w finished `t`: its counts are in.
    void done(std::int32_t w, const block_task& t);

    bool finished() const { return done_ == std::int64_t(blocks_) * blocks_; }
    // Tasks of the row block not yet done.
    std::int32_t left_in_rows(std::int32_t block) const { return left_[std::size_t(block)]; }
    bool factors_known(std::int32_t block) const { return known_[std::size_t(block)]; }

private:
    enum class state : std::uint8_t { waiting, given, done };
    state& at(std::int32_t r, std::int32_t c) { return tasks_[std::size_t(r) * std::size_t(blocks_) + std::size_t(c)]; }
    // A column block of row block r that may be given to w: w's own columns
    // first, else the first whose factors are known; -1 if none.
    std::int32_t column_for(std::int32_t w, std::int32_t r);
    block_task give(std::int32_t w, std::int32_t r, std::int32_t c);

    std::int32_t blocks_;
    std::vector<state> tasks_;            // blocks x blocks, row-major
    std::vector<std::int32_t> waiting_;   // per row block: tasks not yet given
    std::vector<std::int32_t> left_;      // per row block: tasks not yet done
    std::vector<bool> known_;             // per block: its records' factors
    std::vector<std::int32_t> rows_, cols_;  // per worker: the blocks it holds, -1 for none
    std::int64_t done_ = 0;
};

}  // namespace varnel
