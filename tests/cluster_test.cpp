// A run spread over processes, the parts without MPI: the records cut into
// blocks, the schedule of block tasks, and the messages read back as written.
#include <algorithm>
#include <cstdint>
#include <deque>
#include <random>
#include <set>
#include <stdexcept>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "cluster/blocks.h"
#include "cluster/protocol.h"
#include "cluster/schedule.h"

namespace varnel {
namespace {

// One table row: the record lengths, the number of blocks asked for, and the expected block
// starts. Starts are record indices, beginning at 0 and ending at the record count. `name` also
// names the test instance.
struct split_case {
    std::string name;
    std::vector<std::int32_t> lengths;
    std::int32_t blocks;
    std::vector<std::int32_t> starts;
};

// For "a_long_record_alone", {1000, 1, 1, 1, 1, 1} in 3 blocks gives starts {0, 1, 4, 6}: record 0
// alone, then records 1..3, then 4..5. No records gives {0}, which is zero blocks. Asking for 8
// blocks over 3 records still gives one record per block.
std::vector<split_case> split_cases() {
    return {
        {"none", {}, 4, {0}},
        {"one_record", {100}, 4, {0, 1}},
        {"equal_records_evenly", {10, 10, 10, 10, 10, 10}, 3, {0, 2, 4, 6}},
        {"more_blocks_than_records", {5, 5, 5}, 8, {0, 1, 2, 3}},
        {"a_long_record_alone", {1000, 1, 1, 1, 1, 1}, 3, {0, 1, 4, 6}},
        {"a_long_record_last", {1, 1, 1, 1, 1000}, 2, {0, 4, 5}},
        {"empty_records", {0, 0, 0, 0}, 2, {0, 1, 4}},
    };
}

class split : public testing::TestWithParam<split_case> {};

// Besides matching the table exactly, every case must keep the shape rules checked below, so a
// wrong table row cannot hide a broken split.
TEST_P(split, blocks_of_about_equal_symbols_each_of_one_record_or_more) {
    const split_case& c = GetParam();
    const std::vector<std::int32_t> starts = split_blocks(c.lengths, c.blocks);
    EXPECT_EQ(starts, c.starts);
    // ASSERT rather than EXPECT, so front() and back() are never called on an empty vector.
    ASSERT_FALSE(starts.empty());
    EXPECT_EQ(starts.front(), 0);
    EXPECT_EQ(starts.back(), std::int32_t(c.lengths.size()));
    // Strictly increasing starts mean no block is empty.
    for (std::size_t b = 0; b + 1 < starts.size(); ++b) EXPECT_LT(starts[b], starts[b + 1]);
    // Never more blocks than asked. A request below 1 still allows one block.
    EXPECT_LE(std::int32_t(starts.size()) - 1, std::max(c.blocks, 1));
}

// Each instance is named by its case's `name`, so names must stay valid test identifiers.
INSTANTIATE_TEST_SUITE_P(table, split, testing::ValuesIn(split_cases()),
                         [](const testing::TestParamInfo<split_case>& i) { return i.param.name; });

// The expected counts never pass the record count, except that zero records still give one block.
TEST(blocks, more_workers_more_blocks_and_memory_splits_further) {
    EXPECT_EQ(least_blocks(100, 1), 2);
    EXPECT_EQ(least_blocks(100, 3), 4);
    EXPECT_EQ(least_blocks(100, 511), 46);
    EXPECT_EQ(least_blocks(3, 511), 3);
    EXPECT_EQ(least_blocks(0, 4), 1);
    // 64 records of 1000 symbols, so a block of k records holds 1000·k symbols.
    const std::vector<std::int32_t> lengths(64, 1000);
    // a worker holds its largest row and column blocks: at most 8000 symbols here
    const auto fits = [](const std::vector<std::int32_t>& s) {
        std::int32_t most = 0;
        for (std::size_t b = 0; b + 1 < s.size(); ++b) most = std::max(most, s[b + 1] - s[b]);
        // Two blocks of `most` records must fit in 8000 symbols: 2·4·1000 = 8000 passes, 2·5·1000
        // fails. So blocks may hold at most 4 records.
        return 2 * most * 1000 <= 8000;
    };
    const std::vector<std::int32_t> starts = plan_blocks(lengths, 3, fits);
    EXPECT_TRUE(fits(starts));
    // 64 records at 4 per block is 16 blocks, hence 17 starts.
    EXPECT_EQ(starts.size(), 17u);  // 4 blocks, doubled twice
    // one that never fits ends at a record a block, for the caller to refuse
    EXPECT_EQ(plan_blocks(lengths, 3, [](const auto&) { return false; }).size(), 65u);
}

// Every task given once and done once, whatever order the workers finish in;
// none against columns whose factors are not in; each block's factors
// reported once, by the task of its rows against themselves; what a task
// says the worker must index or build is what the worker, holding what its
// earlier tasks brought, lacks; and a worker leaves its rows (to index
// others) only when none of their tasks may be given, for a block no one has
// begun while there is one.
TEST(schedule, every_task_once_and_only_against_columns_whose_factors_are_in) {
    // Blocks from 1 to 8 against 1 to 20 workers (more workers than blocks included), five seeds
    // each.
    for (std::int32_t blocks : {1, 2, 3, 5, 8}) {
        for (std::int32_t workers : {1, 2, 3, 7, 20}) {
            for (unsigned seed = 0; seed < 5; ++seed) {
                SCOPED_TRACE("blocks " + std::to_string(blocks) + ", workers " + std::to_string(workers) + ", seed " +
                             std::to_string(seed));
                // The seed decides which busy task finishes next and whether factors are reported
                // at once, so the schedule meets many finishing orders.
                std::mt19937 rng(seed);
                block_schedule s(blocks, workers);
                // Every (rows, cols) pair handed out. A second insert of the same pair fails the
                // check below.
                std::set<std::pair<std::int32_t, std::int32_t>> given;
                // Per block, whether a task carrying `report` has been given for it.
                std::vector<bool> reported(std::size_t(blocks), false);
                // Per worker, the row and column block it now holds, -1 for none. This mirrors
                // what the worker would have in memory.
                std::vector<std::int32_t> rows(std::size_t(workers), -1), cols(std::size_t(workers), -1);
                // Tasks handed out and not yet done, with the worker doing each.
                std::vector<std::pair<std::int32_t, block_task>> busy;
                // Workers waiting for a task, first come first asked.
                std::deque<std::int32_t> asking;
                for (std::int32_t w = 0; w < workers; ++w) asking.push_back(w);
                // Blocks whose rows some worker has taken.
                std::vector<bool> begun(std::size_t(blocks), false);
                // Whether block r still has an ungiven task whose columns are r itself or a block
                // with known factors. The leaving rule at 142 is judged against this.
                auto may_be_given = [&](std::int32_t r) {
                    for (std::int32_t c = 0; c < blocks; ++c)
                        if (!given.count({r, c}) && (c == r || s.factors_known(c))) return true;
                    return false;
                };
                while (!s.finished()) {
                    // Counting down from the size at the start asks each waiting worker once per
                    // round. A worker pushed back at 129 is not asked again until something
                    // finishes.
                    for (std::size_t i = asking.size(); i-- > 0;) {
                        const std::int32_t w = asking.front();
                        asking.pop_front();
                        // Taken before the task is recorded in the mirrors, so these describe the
                        // worker as it was when it asked.
                        const std::int32_t held = rows[std::size_t(w)];
                        const bool could_stay = held >= 0 && may_be_given(held);
                        const bool fresh_left = std::find(begun.begin(), begun.end(), false) != begun.end();
                        const std::optional<block_task> t = s.next(w);
                        // No task for now: the worker waits and may get one after another task is
                        // done.
                        if (!t) {
                            asking.push_back(w);
                            continue;
                        }
                        ASSERT_TRUE(given.insert({t->rows, t->cols}).second) << t->rows << " " << t->cols;
                        ASSERT_TRUE(t->cols == t->rows || s.factors_known(t->cols)) << t->rows << " " << t->cols;
                        // A worker must be told to take rows exactly when they differ from the
                        // rows it holds.
                        ASSERT_EQ(t->new_rows, rows[std::size_t(w)] != t->rows);
                        // Diagonal tasks never need new columns. An off-diagonal one needs them
                        // only when the worker holds other columns.
                        ASSERT_EQ(t->new_cols, t->cols != t->rows && cols[std::size_t(w)] != t->cols);
                        // Only a block's rows against themselves report its factors, and only the
                        // first such task.
                        ASSERT_EQ(t->report, t->rows == t->cols && !reported[std::size_t(t->rows)]);
                        if (t->report) {
                            reported[std::size_t(t->rows)] = true;
                            // `report` stays set in `busy`, so factors_in is called again at 154
                            // when this task is done.
                            if (rng() % 2) s.factors_in(t->rows);  // at once, else with its counts
                        }
                        if (t->new_rows) {
                            // Leaving held rows while they still have givable tasks is refused.
                            ASSERT_FALSE(could_stay) << "left rows " << held << " with tasks to give";
                            // While some block is untouched, a worker changing rows must take an
                            // untouched one, not join rows already begun.
                            ASSERT_TRUE(!fresh_left || !begun[std::size_t(t->rows)]) << "helped while a block was fresh";
                        }
                        begun[std::size_t(t->rows)] = true;
                        rows[std::size_t(w)] = t->rows;
                        // A diagonal task leaves the held columns as they were, matching the rule
                        // at 135.
                        if (t->cols != t->rows) cols[std::size_t(w)] = t->cols;
                        busy.push_back({w, *t});
                    }
                    // Unfinished with nothing busy would mean every worker waits forever.
                    ASSERT_FALSE(busy.empty()) << "tasks left, and none given";
                    // Finishing a random busy task simulates workers ending in any order.
                    const std::size_t finishing = rng() % busy.size();
                    const auto [w, t] = busy[finishing];
                    busy.erase(busy.begin() + std::ptrdiff_t(finishing));
                    if (t.report) s.factors_in(t.rows);
                    s.done(w, t);
                    asking.push_back(w);
                }
                // blocks × blocks tasks, and the set proves each pair was given once.
                EXPECT_EQ(given.size(), std::size_t(blocks) * std::size_t(blocks));
                for (std::int32_t b = 0; b < blocks; ++b) EXPECT_EQ(s.left_in_rows(b), 0);
                EXPECT_TRUE(std::all_of(reported.begin(), reported.end(), [](bool r) { return r; }));
            }
        }
    }
}

// One worker: each block's rows against themselves as soon as its rows
// have nothing else to give, then along them, its own columns first.
TEST(schedule, one_worker_goes_along_its_rows_and_back_for_what_waited) {
    // Three blocks, one worker. Each task is done before the next is asked, so next() returns
    // nothing only once everything is given.
    block_schedule s(3, 1);
    std::vector<std::pair<std::int32_t, std::int32_t>> order;
    while (const std::optional<block_task> t = s.next(0)) {
        order.push_back({t->rows, t->cols});
        // factors_in comes before done, as a worker's counts would bring them.
        if (t->report) s.factors_in(t->rows);
        s.done(0, *t);
    }
    // After (0,0), rows 0 cannot go on, as blocks 1 and 2 have no factors yet, so the worker moves
    // to block 1. There (1,0) is givable once (1,1) is in. After block 2's rows, (0,1), (0,2) and
    // (1,2) are picked up last.
    const std::vector<std::pair<std::int32_t, std::int32_t>> expected = {
        {0, 0}, {1, 1}, {1, 0}, {2, 2}, {2, 0}, {2, 1}, {0, 1}, {0, 2}, {1, 2}};
    EXPECT_EQ(order, expected);
}

TEST(protocol, messages_read_back_as_written_and_cut_ones_are_refused) {
    // Lower case, an N and an empty record, so the alphabet covers more than ACGT and an empty
    // text.
    const std::vector<std::string_view> seqs = {"ACGT", "acgtN", ""};
    const alphabet abc(std::vector<std::string_view>(seqs.begin(), seqs.end()));
    const std::vector<std::byte> start = write_start(abc);
    const alphabet back = read_start(start);
    EXPECT_EQ(back.code, abc.code);
    EXPECT_EQ(back.total, abc.total);
    // The room exceeds 2^32 − 1 = 4294967295, so a field cut to 32 bits would not read back.
    const ready_message ready = read_ready(write_ready({123456789012ull, 3}));
    EXPECT_EQ(ready.room, 123456789012ull);
    EXPECT_EQ(ready.threads, 3);

    // One factor list of two bytes and one empty, so an empty entry must survive too.
    const std::vector<std::byte> f1 = {std::byte{1}, std::byte{2}}, f2 = {};
    task_message t;
    // Fields as read back below: rows 2, cols 5, new rows, new columns, no report.
    t.task = {2, 5, true, true, false};
    t.row_first = 7;
    t.row_count = 2;
    t.col_first = 20;
    t.col_count = 2;
    // An empty row text among the others.
    t.row_texts = {"ACGT", ""};
    t.col_texts = {"GG", "TTT"};
    t.col_factors = {f1, f2};
    const std::vector<std::byte> task = write_task(t);
    const task_message r = read_task(task);
    EXPECT_EQ(r.task.rows, 2);
    EXPECT_EQ(r.task.cols, 5);
    EXPECT_TRUE(r.task.new_rows && r.task.new_cols && !r.task.report);
    EXPECT_EQ(std::vector<std::int32_t>({r.row_first, r.row_count, r.col_first, r.col_count}),
              std::vector<std::int32_t>({7, 2, 20, 2}));
    EXPECT_EQ(r.row_texts, t.row_texts);
    EXPECT_EQ(r.col_texts, t.col_texts);
    ASSERT_EQ(r.col_factors.size(), 2u);
    // The four-iterator equal also compares lengths.
    EXPECT_TRUE(std::equal(r.col_factors[0].begin(), r.col_factors[0].end(), f1.begin(), f1.end()));
    EXPECT_TRUE(r.col_factors[1].empty());

    done_message d;
    d.rows = 1;
    d.cols = 1;
    d.pair_counts = {5, 6};
    d.row_counts = {3, 4};
    const done_message e = read_done(write_done(d));
    EXPECT_EQ(e.pair_counts, d.pair_counts);
    EXPECT_EQ(e.row_counts, d.row_counts);
    factors_message f;
    f.block = 4;
    f.factors = {f1, f2};
    const factors_message g = read_factors(write_factors(f));
    EXPECT_EQ(g.block, 4);
    ASSERT_EQ(g.factors.size(), 2u);
    EXPECT_EQ(g.factors[0].size(), 2u);
    EXPECT_TRUE(g.factors[1].empty());
    EXPECT_EQ(read_failed(write_failed("Cannot allocate memory")), "Cannot allocate memory");

    // Each message is refused by read_task when cut by its last byte, and by read_start when one
    // byte is appended. Only the throw of invalid_argument is checked.
    for (const std::vector<std::byte>* m : {&start, &task}) {
        EXPECT_THROW(read_task(std::span(*m).first(m->size() - 1)), std::invalid_argument);
        std::vector<std::byte> longer = *m;
        longer.push_back(std::byte{0});
        EXPECT_THROW(read_start(longer), std::invalid_argument);
    }
}

}  // namespace
}  // namespace varnel
