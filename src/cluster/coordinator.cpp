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
    std::uint64_t rows(std::int32_t first, std::int32_t end) const {
        std::span<const std::int32_t> in(lengths.data() + first, std::size_t(end - first));
        std::uint64_t bytes = workspace_bytes(in, abc);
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
        const std::uint64_t counts = 8 * std::uint64_t(lengths.size()) + (std::uint64_t(8) << 20);  // and a stack
        return r + c + counts;
    }
};

void spread(crew& workers, analysis& st, const pass_plan& plan, const row_sink& row_done) {
    const alphabet& abc = plan.symbols();
    const std::int32_t count = workers.size();
    const std::vector<std::byte> start = write_start(abc);
    for (std::int32_t w = 0; w < count; ++w) {
        send_message(rank_of(w), message_kind::start, start);
        workers.owes(w, true);
    }
    std::uint64_t room = 0;  // the least any worker may take, 0 if none knows
    for (std::int32_t left = count; left > 0; --left) {
        const message m = receive_message(any_rank);
        workers.owes(worker_of(m.source), false);
        if (m.kind == message_kind::failed) throw run_error(std::string(read_failed(m.bytes)));
        const std::uint64_t r = read_ready(m.bytes);
        if (r > 0) room = room == 0 ? r : std::min(room, r);
    }

    const block_bytes need{st.length, abc};
    const auto fits = [&](const std::vector<std::int32_t>& s) { return room == 0 || need.most(s) <= room; };
    const std::vector<std::int32_t> starts = plan_blocks(st.length, count, fits);
    if (!fits(starts))
        throw run_error("Cannot allocate memory: a rank needs about " + about_bytes(need.most(starts)) + " for " +
                        report_file + ", more than the " + about_bytes(room) + " each may use");
    const std::int32_t blocks = std::int32_t(starts.size()) - 1;
    block_schedule schedule(blocks, count);
    std::vector<std::vector<std::byte>> factors(std::size_t(st.num));  // of each record, once reported
    std::vector<block_task> given(static_cast<std::size_t>(count));  // each worker's task under way
    std::vector<std::int32_t> idle(static_cast<std::size_t>(count));
    for (std::int32_t w = 0; w < count; ++w) idle[std::size_t(w)] = w;

    auto give_out = [&] {
        for (std::size_t i = 0; i < idle.size();) {
            const std::int32_t w = idle[i];
            const std::optional<block_task> t = schedule.next(w);
            if (!t) {
                ++i;
                continue;
            }
            task_message m;
            m.task = *t;
            m.row_first = starts[std::size_t(t->rows)];
            m.row_count = starts[std::size_t(t->rows) + 1] - m.row_first;
            m.col_first = starts[std::size_t(t->cols)];
            m.col_count = starts[std::size_t(t->cols) + 1] - m.col_first;
            if (t->new_rows)
                for (std::int32_t l = m.row_first; l < m.row_first + m.row_count; ++l) m.row_texts.push_back(st.S[std::size_t(l)]);
            if (t->new_cols)
                for (std::int32_t e = m.col_first; e < m.col_first + m.col_count; ++e) {
                    m.col_texts.push_back(st.S[std::size_t(e)]);
                    m.col_factors.push_back(factors[std::size_t(e)]);
                }
            send_message(rank_of(w), message_kind::task, write_task(m));
            given[std::size_t(w)] = *t;
            workers.owes(w, true);
            idle.erase(idle.begin() + std::ptrdiff_t(i));
        }
    };

    while (!schedule.finished()) {
        give_out();
        if (idle.size() == std::size_t(count)) throw run_error("the tasks of " + std::string(report_file) + " could not be handed out");
        const message m = receive_message(any_rank);
        const std::int32_t w = worker_of(m.source);
        if (m.kind == message_kind::factors) {  // the worker goes on with its task
            const factors_message f = read_factors(m.bytes);
            if (f.block != given[std::size_t(w)].rows || !given[std::size_t(w)].report ||
                f.factors.size() != std::size_t(starts[std::size_t(f.block) + 1] - starts[std::size_t(f.block)]))
                throw run_error("a worker's factors for " + std::string(report_file) + " do not fit its task");
            for (std::size_t i = 0; i < f.factors.size(); ++i)
                factors[std::size_t(starts[std::size_t(f.block)]) + i].assign(f.factors[i].begin(), f.factors[i].end());
            schedule.factors_in(f.block);
            continue;
        }
        workers.owes(w, false);
        if (m.kind == message_kind::failed) throw run_error(std::string(read_failed(m.bytes)));
        const done_message d = read_done(m.bytes);
        const block_task t = given[std::size_t(w)];
        if (d.rows != t.rows || d.cols != t.cols || (t.report && !schedule.factors_known(t.rows)))
            throw run_error("a worker's counts for " + std::string(report_file) + " are not of its task");
        const std::int32_t r0 = starts[std::size_t(d.rows)], r1 = starts[std::size_t(d.rows) + 1];
        const std::int32_t c0 = starts[std::size_t(d.cols)], c1 = starts[std::size_t(d.cols) + 1];
        std::size_t pairs = 0;
        for (std::int32_t l = r0; l < r1; ++l) pairs += std::size_t(c1 - c0) - (l >= c0 && l < c1);
        if (d.pair_counts.size() != pairs || d.row_counts.size() != std::size_t(r1 - r0))
            throw run_error("a worker's counts for " + std::string(report_file) + " do not fit its task");
        std::size_t x = 0;
        for (std::int32_t l = r0; l < r1; ++l) {
            st.ex_com[std::size_t(l)] = d.row_counts[std::size_t(l - r0)];
            for (std::int32_t e = c0; e < c1; ++e)
                if (e != l) st.cr(l, e) = d.pair_counts[x++];
        }
        schedule.done(w, t);
        idle.push_back(w);
        if (schedule.left_in_rows(d.rows) == 0)
            for (std::int32_t l = r0; l < r1; ++l) row_done(l);
    }
    workers.release();  // their memory back while the matrices are written
}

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
        spread(workers, st, plan, row_done);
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
