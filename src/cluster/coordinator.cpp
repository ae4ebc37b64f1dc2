#include "cluster/coordinator.h"

#include <algorithm>
#include <climits>
#include <cstdint>
#include <optional>
#include <string>

#include "base/failure.h"
#include "base/limits.h"
#include "cluster/blocks.h"
#include "cluster/comm.h"
#include "cluster/protocol.h"
#include "cluster/schedule.h"
#include "complexity/engine.h"
#include "complexity/factors.h"
#include "complexity/report.h"

namespace varnel {
namespace {

int rank_of(std::int32_t worker) { return int(worker) + 1; }
std::int32_t worker_of(int rank) { return std::int32_t(rank - 1); }

// What a worker holds for a row block and a column block at once, with the
// message that brings them.
struct block_bytes {
    const std::vector<std::int32_t>& lengths;
    const alphabet& abc;
    std::int32_t threads = 1;  // a worker's most, each with its workspace
    std::uint64_t rows(std::int32_t first, std::int32_t end) const {
        std::span<const std::int32_t> in(lengths.data() + first, std::size_t(end - first));
        std::uint64_t bytes = std::uint64_t(threads) * workspace_bytes(in, abc);
        for (std::int32_t n : in) bytes += index_bytes(n, abc) + starts_bytes(n) + std::uint64_t(n) + 64;
        return bytes;
    }
    std::uint64_t cols(std::int32_t first, std::int32_t end) const {
        std::uint64_t bytes = 0;
        for (std::int32_t l = first; l < end; ++l) {
            const std::int32_t n = lengths[std::size_t(l)];
            bytes += behind_bytes(n) + starts_bytes(n) + std::uint64_t(n) + factor_bytes(n) + 64;
        }
        return bytes;
    }
    std::uint64_t most(const std::vector<std::int32_t>& starts) const {
        std::uint64_t r = 0, c = 0;
        for (std::size_t b = 0; b + 1 < starts.size(); ++b) {
            r = std::max(r, rows(starts[b], starts[b + 1]));
            c = std::max(c, cols(starts[b], starts[b + 1]));
        }
        // the counts, and a stack a thread
        const std::uint64_t counts = 8 * std::uint64_t(lengths.size()) + std::uint64_t(threads) * (std::uint64_t(8) << 20);
        return r + c + counts;
    }
};

// Rank 0's pass: the workers told the alphabet, the blocks planned within
// their memory, then tasks handed out as workers ask and counts taken in.
class coordinator {
public:
    coordinator(crew& workers, analysis& st, const pass_plan& plan, const row_sink& row_done)
        : workers_(workers), st_(st), abc_(plan.symbols()), row_done_(row_done), count_(workers.size()),
          given_(std::size_t(count_)), factors_(std::size_t(st.num)) {}

    void run() {
        start_workers();
        plan_blocks_within();
        schedule_.emplace(blocks(), count_);
        for (std::int32_t w = 0; w < count_; ++w) idle_.push_back(w);
        while (!schedule_->finished()) {
            give_out();
            if (idle_.size() == std::size_t(count_)) throw run_error(what("tasks", "could not be handed out"));
            const message m = receive_message(any_rank);
            const std::int32_t w = worker_of(m.source);
            if (m.kind == message_kind::factors) {  // the worker goes on with its task
                take_factors(w, read_factors(m.bytes));
                continue;
            }
            workers_.owes(w, false);
            if (m.kind == message_kind::failed) throw run_error(std::string(read_failed(m.bytes)));
            take_counts(w, read_done(m.bytes));
        }
        workers_.release();  // their memory back while the matrices are written
    }

private:
    static std::string what(const char* part, const char* wrong) {
        return std::string("a worker's ") + part + " for " + report_file + " " + wrong;
    }
    std::int32_t blocks() const { return std::int32_t(starts_.size()) - 1; }
    std::int32_t first(std::int32_t block) const { return starts_[std::size_t(block)]; }
    std::int32_t end(std::int32_t block) const { return starts_[std::size_t(block) + 1]; }

    // Tells every worker the alphabet, and learns the least room any may
    // take (0: none knows) and the most threads any computes on.
    void start_workers() {
        const std::vector<std::byte> start = write_start(abc_);
        for (std::int32_t w = 0; w < count_; ++w) {
            send_message(rank_of(w), message_kind::start, start);
            workers_.owes(w, true);
        }
        for (std::int32_t left = count_; left > 0; --left) {
            const message m = receive_message(any_rank);
            workers_.owes(worker_of(m.source), false);
            if (m.kind == message_kind::failed) throw run_error(std::string(read_failed(m.bytes)));
            const ready_message r = read_ready(m.bytes);
            if (r.room > 0) room_ = room_ == 0 ? r.room : std::min(room_, r.room);
            threads_ = std::max(threads_, r.threads);
        }
    }

    void plan_blocks_within() {
        const std::uint64_t room = room_;
        const block_bytes need{st_.length, abc_, threads_};
        const auto fits = [&](const std::vector<std::int32_t>& s) { return room == 0 || need.most(s) <= room; };
        starts_ = plan_blocks(st_.length, count_, fits);
        if (!fits(starts_))
            throw run_error("Cannot allocate memory: a rank needs about " + about_bytes(need.most(starts_)) + " for " +
                            report_file + ", more than the " + about_bytes(room) + " each may use");
    }

    // A task to each idle worker the schedule has one for, with the records it lacks.
    void give_out() {
        for (std::size_t i = 0; i < idle_.size();) {
            const std::int32_t w = idle_[i];
            const std::optional<block_task> t = schedule_->next(w);
            if (!t) {
                ++i;
                continue;
            }
            task_message m;
            m.task = *t;
            m.row_first = first(t->rows);
            m.row_count = end(t->rows) - m.row_first;
            m.col_first = first(t->cols);
            m.col_count = end(t->cols) - m.col_first;
            if (t->new_rows)
                for (std::int32_t l = m.row_first; l < end(t->rows); ++l) m.row_texts.push_back(st_.S[std::size_t(l)]);
            if (t->new_cols)
                for (std::int32_t e = m.col_first; e < end(t->cols); ++e) {
                    m.col_texts.push_back(st_.S[std::size_t(e)]);
                    m.col_factors.push_back(factors_[std::size_t(e)]);
                }
            send_message(rank_of(w), message_kind::task, write_task(m));
            given_[std::size_t(w)] = *t;
            workers_.owes(w, true);
            idle_.erase(idle_.begin() + std::ptrdiff_t(i));
        }
    }

    void take_factors(std::int32_t w, const factors_message& f) {
        const block_task& t = given_[std::size_t(w)];
        if (!t.report || f.block != t.rows || f.factors.size() != std::size_t(end(f.block) - first(f.block)))
            throw run_error(what("factors", "do not fit its task"));
        for (std::size_t i = 0; i < f.factors.size(); ++i)
            factors_[std::size_t(first(f.block)) + i].assign(f.factors[i].begin(), f.factors[i].end());
        schedule_->factors_in(f.block);
    }

    void take_counts(std::int32_t w, const done_message& d) {
        const block_task t = given_[std::size_t(w)];
        if (d.rows != t.rows || d.cols != t.cols || (t.report && !schedule_->factors_known(t.rows)))
            throw run_error(what("counts", "are not of its task"));
        const std::int32_t r0 = first(t.rows), r1 = end(t.rows), c0 = first(t.cols), c1 = end(t.cols);
        std::size_t pairs = 0;
        for (std::int32_t l = r0; l < r1; ++l) pairs += row_pairs(l, c0, c1);
        if (d.pair_counts.size() != pairs || d.row_counts.size() != std::size_t(r1 - r0))
            throw run_error(what("counts", "do not fit its task"));
        std::size_t x = 0;
        for (std::int32_t l = r0; l < r1; ++l) {
            st_.ex_com[std::size_t(l)] = d.row_counts[std::size_t(l - r0)];
            for (std::int32_t e = c0; e < c1; ++e)
                if (e != l) st_.cr(l, e) = d.pair_counts[x++];
        }
        schedule_->done(w, t);
        idle_.push_back(w);
        if (schedule_->left_in_rows(t.rows) == 0)
            for (std::int32_t l = r0; l < r1; ++l) row_done_(l);
    }

    crew& workers_;
    analysis& st_;
    const alphabet& abc_;
    const row_sink& row_done_;
    const std::int32_t count_;
    std::uint64_t room_ = 0;                      // the least a worker may take, 0 if none knows
    std::int32_t threads_ = 1;                    // the most a worker computes on
    std::vector<std::int32_t> starts_;            // of the blocks, then the number of records
    std::optional<block_schedule> schedule_;      // once the blocks are planned
    std::vector<block_task> given_;               // each worker's task under way
    std::vector<std::int32_t> idle_;              // workers waiting for a task
    std::vector<std::vector<std::byte>> factors_;  // of each record, once reported
};

}  // namespace

crew::crew(std::int32_t workers) : owes_(std::size_t(workers), false), stopped_(std::size_t(workers), false) {}

void crew::release() noexcept {
    for (std::size_t w = 0; w < owes_.size(); ++w) {
        if (stopped_[w]) continue;
        try {
            if (owes_[w])  // its task's end: the factors it may send first are not the end
                while (receive_message(rank_of(std::int32_t(w))).kind == message_kind::factors) {
                }
            send_message(rank_of(std::int32_t(w)), message_kind::stop, {});
        } catch (...) {
            // MPI ends the job itself when a rank is lost
        }
        owes_[w] = false;
        stopped_[w] = true;
    }
}

pass_kind spread_pass(crew& workers) {
    if (workers.size() == 0) return local_pass();
    pass_kind p;
    p.pass = [&workers](analysis& st, const pass_plan& plan, std::int32_t, const row_sink& row_done) {
        coordinator(workers, st, plan, row_done).run();
    };
    // the factors of every record, and a task's message: the texts of a
    // block of rows, and of a block of columns with their factors
    p.bytes = [count = workers.size()](const pass_plan& plan, std::int32_t) {
        const analysis& st = plan.state();
        std::uint64_t bytes = std::uint64_t(16) << 20, longest = 0, total = 0;
        for (std::int32_t n : st.length) {
            bytes += factor_bytes(n) + 64;
            longest = std::max<std::uint64_t>(longest, std::uint64_t(n));
            total += std::uint64_t(n);
        }
        const std::uint64_t block = total / std::uint64_t(least_blocks(st.num, count)) + longest;
        return bytes + 16 * std::uint64_t(st.num) + block + factor_bytes(std::int32_t(std::min<std::uint64_t>(block, INT32_MAX))) + block;
    };
    return p;
}

}  // namespace varnel
