/*
 * Runs a non-zero rank's side of a spread run. work_for_rank0 waits for rank 0's start message
 * with the alphabet, answers with its room and threads, then takes task messages one at a time
 * until any other kind arrives. For each task the worker indexes the row block when it is new,
 * sends the rows' factors first when the task reports, rebuilds the column block from texts and
 * factors when new, and counts every row against each column record but its own, rows spread over
 * its threads. A failing task is caught, the worker dropped to return its memory, and a failed
 * message sent; the loop then waits for the next task.
 */
#include "cluster/worker.h"

#include <algorithm>
#include <exception>
#include <memory>
#include <new>
#include <optional>
#include <string>
#include <vector>

#include "base/memory.h"
#include "base/parallel.h"
#include "cluster/comm.h"
#include "cluster/protocol.h"
#include "complexity/engine.h"
#include "complexity/factors.h"
#include "complexity/report.h"

namespace varnel {
namespace {

// A block of records as the worker holds it.
struct held_block {
    // Compared with the column records' numbers to skip a row's pair with itself.
    std::int32_t first = 0;  // the first record's number
    std::unique_ptr<arena> mem;
    std::vector<record_index> records;
    // A new held_block starts with this false, so fill_starts works once for each block held.
    bool starts = false;  // each record's z is filled

    held_block() = default;
    // `count` records from `first`, to be filled from an arena of `bytes`.
    held_block(std::int32_t from, std::size_t count, std::size_t bytes)
        : first(from), mem(std::make_unique<arena>()), records(count) {
        mem->expect(bytes);
    }
};

class worker {
public:
    // One workspace and one first_sequence per thread index; work_ keeps its size, so the
    // workspace each first_sequence is built on stays where it is.
    worker(const alphabet& abc, std::int32_t threads) : abc_(abc), work_(std::size_t(threads)) {
        firsts_.reserve(work_.size());
        for (workspace& w : work_) firsts_.emplace_back(w);
    }

    // The task's counts; `send_factors` takes the rows' factors first, when the task asks for them.
    template <class Send>
    done_message run(const task_message& m, Send send_factors) {
        const block_task& t = m.task;
        // The rows are indexed before reporting, since their factors come from that indexing.
        if (t.new_rows) index_rows(m);
        if (t.report) {
            std::vector<std::vector<std::byte>> packed;
            factors_message f;
            f.block = t.rows;
            // packed owns the bytes that f only views; both live until this block ends, after
            // send_factors has returned.
            for (const record_index& r : rows_.records) packed.push_back(pack_factors(r));
            for (const std::vector<std::byte>& p : packed) f.factors.push_back(p);
            send_factors(write_factors(f));
        }
        if (t.new_cols) build_cols(m);
        // A block against itself counts its rows against their own records; the schedule then
        // leaves new_cols false and cols_ untouched.
        held_block& cols = t.cols == t.rows ? rows_ : cols_;
        // Only rows indexed on the automaton path read the columns' z, so the starts are filled
        // just then, and once for each held block.
        if (std::any_of(rows_.records.begin(), rows_.records.end(),
                        [](const record_index& r) { return r.path == index_path::automaton; }))
            fill_starts(cols);

        // each row's counts over the columns but its own record, rows in order
        done_message d;
        d.rows = t.rows;
        d.cols = t.cols;
        const std::int32_t rows = std::int32_t(rows_.records.size()), c0 = cols.first;
        const std::int32_t c1 = c0 + std::int32_t(cols.records.size());
        // Prefix sums of each row's pair count: row i writes pair_counts[at[i], at[i+1]). Rows 10
        // and 11 against columns [10, 13) each have 2 pairs, giving at = {0, 2, 4}.
        std::vector<std::size_t> at(std::size_t(rows) + 1, 0);
        for (std::int32_t i = 0; i < rows; ++i) {
            const std::int32_t l = rows_.first + i;
            at[std::size_t(i) + 1] = at[std::size_t(i)] + row_pairs(l, c0, c1);
            d.row_counts.push_back(rows_.records[std::size_t(i)].count);
        }
        d.pair_counts.resize(at.back());
        // Each row writes only its own slice and uses the first_sequence of its thread index, so
        // the jobs share nothing they write.
        each_job(threads(), rows, [&](std::int32_t th, std::int64_t i) {
            const std::int32_t l = rows_.first + std::int32_t(i);
            std::vector<const record_index*> others;
            // The columns in order with the row's own record skipped, as row_pairs counts them.
            for (std::int32_t e = c0; e < c1; ++e)
                if (e != l) others.push_back(&cols.records[std::size_t(e - c0)]);
            // A one-record block against itself leaves no column; its slice is empty.
            if (others.empty()) return;  // a lone record: no pair
            first_sequence& first = firsts_[std::size_t(th)];
            first.load(rows_.records[std::size_t(i)], abc_);
            first.resume(others, d.pair_counts.data() + at[std::size_t(i)]);
        });
        return d;
    }

private:
    void index_rows(const task_message& m) {
        // The old rows' arena is freed before the new one is made, so both are never held at once.
        rows_ = held_block{};  // the last rows' memory back first
        std::size_t bytes = 0;
        for (std::string_view s : m.row_texts) bytes += index_bytes(std::int32_t(s.size()), abc_) + starts_bytes(std::int32_t(s.size()));
        rows_ = held_block(m.row_first, m.row_texts.size(), bytes);
        each_job(threads(), std::int64_t(m.row_texts.size()), [&](std::int32_t th, std::int64_t i) {
            index_record(rows_.records[std::size_t(i)], m.row_texts[std::size_t(i)], abc_, work_[std::size_t(th)],
                         *rows_.mem);
        });
    }

    void build_cols(const task_message& m) {
        cols_ = held_block{};
        std::size_t bytes = 0;
        for (std::string_view s : m.col_texts) bytes += behind_bytes(std::int32_t(s.size())) + starts_bytes(std::int32_t(s.size()));
        cols_ = held_block(m.col_first, m.col_texts.size(), bytes);
        // index_behind takes no workspace, so the thread index goes unused.
        each_job(threads(), std::int64_t(m.col_texts.size()), [&](std::int32_t, std::int64_t i) {
            const std::size_t k = std::size_t(i);
            index_behind(cols_.records[k], m.col_texts[k], abc_, m.col_factors[k], *cols_.mem);
        });
    }

    void fill_starts(held_block& b) const {
        if (b.starts) return;
        each_job(threads(), std::int64_t(b.records.size()),
                 [&](std::int32_t, std::int64_t i) { index_starts(b.records[std::size_t(i)], *b.mem); });
        b.starts = true;
    }

    std::int32_t threads() const { return std::int32_t(work_.size()); }

    const alphabet& abc_;
    std::vector<workspace> work_;        // one a thread, never resized: each first_sequence holds its own
    std::vector<first_sequence> firsts_;
    held_block rows_, cols_;
};

std::string failure_step(int rank) {
    return std::string(" while computing ") + report_file + " on rank " + std::to_string(rank) + " (" + this_machine() + ")";
}

}  // namespace

int work_for_rank0(std::uint64_t room, std::int32_t threads, int rank) {
    message m = receive_message(0);
    // Any other first message ends the worker with status 0.
    if (m.kind != message_kind::start) return 0;  // stopped before any work (a refusal, --help)
    const alphabet abc = read_start(m.bytes);
    send_message(0, message_kind::ready, write_ready({room, threads}));
    // Held in an optional so a failure can drop it and the next task can build a new one.
    std::optional<worker> w;
    for (;;) {
        m = receive_message(0);
        // Any message but a task ends the worker with status 0.
        if (m.kind != message_kind::task) return 0;
        std::string failure;
        try {
            if (!w) w.emplace(abc, threads);
            const task_message t = read_task(m.bytes);
            const std::vector<std::byte> done = write_done(
                w->run(t, [](const std::vector<std::byte>& f) { send_message(0, message_kind::factors, f); }));
            send_message(0, message_kind::done, done);
            continue;
        } catch (const std::bad_alloc&) {
            failure = "Cannot allocate memory" + failure_step(rank);
        } catch (const std::exception& e) {
            failure = "Failure" + failure_step(rank) + ": " + e.what();
        }
        // Freed before the failed message is sent.
        w.reset();  // its memory back before anything else
        send_message(0, message_kind::failed, write_failed(failure));
    }
}

}  // namespace varnel
