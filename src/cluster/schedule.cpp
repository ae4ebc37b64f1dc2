#include "cluster/schedule.h"

namespace varnel {

block_schedule::block_schedule(std::int32_t blocks, std::int32_t workers)
    : blocks_(blocks),
      tasks_(std::size_t(blocks) * std::size_t(blocks), state::waiting),
      waiting_(std::size_t(blocks), blocks),
      left_(std::size_t(blocks), blocks),
      known_(std::size_t(blocks), false),
      rows_(std::size_t(workers), -1),
      cols_(std::size_t(workers), -1) {}

std::int32_t block_schedule::column_for(std::int32_t w, std::int32_t r) {
    const std::int32_t own = cols_[std::size_t(w)];
    if (own >= 0 && at(r, own) == state::waiting && known_[std::size_t(own)]) return own;
    for (std::int32_t c = 0; c < blocks_; ++c)
        if (at(r, c) == state::waiting && (known_[std::size_t(c)] || c == r)) return c;
    return -1;
}

block_task block_schedule::give(std::int32_t w, std::int32_t r, std::int32_t c) {
    block_task t;
    t.rows = r;
    t.cols = c;
    t.new_rows = rows_[std::size_t(w)] != r;
    // a row block against itself reads its own records; the columns held stay
    t.new_cols = c != r && cols_[std::size_t(w)] != c;
    t.report = c == r && !known_[std::size_t(r)];
    rows_[std::size_t(w)] = r;
    if (c != r) cols_[std::size_t(w)] = c;
    at(r, c) = state::given;
    --waiting_[std::size_t(r)];
    return t;
}

std::optional<block_task> block_schedule::next(std::int32_t w) {
    // along the rows it holds
    if (const std::int32_t r = rows_[std::size_t(w)]; r >= 0)
        if (const std::int32_t c = column_for(w, r); c >= 0) return give(w, r, c);
    // a row block no one has begun, against itself first
    for (std::int32_t r = 0; r < blocks_; ++r)
        if (waiting_[std::size_t(r)] == blocks_) return give(w, r, r);
    // help the row block with the most tasks that may be given
    std::int32_t best = -1, most = 0;
    for (std::int32_t r = 0; r < blocks_; ++r) {
        if (waiting_[std::size_t(r)] <= most || column_for(w, r) < 0) continue;
        best = r;
        most = waiting_[std::size_t(r)];
    }
    if (best >= 0) return give(w, best, column_for(w, best));
    return std::nullopt;
}

void block_schedule::done(std::int32_t, const block_task& t) {
    at(t.rows, t.cols) = state::done;
    --left_[std::size_t(t.rows)];
    ++done_;
}

}  // namespace varnel
