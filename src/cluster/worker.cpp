#include "cluster/worker.h"

#include <algorithm>
#include <exception>
#include <memory>
#include <new>
#include <optional>
#include <string>
#include <vector>

#include "base/memory.h"
#include "cluster/comm.h"
#include "cluster/protocol.h"
#include "complexity/engine.h"
#include "complexity/factors.h"
#include "complexity/report.h"

namespace varnel {
namespace {

// A block of records as the worker holds it.
struct held_block {
    std::int32_t block = -1, first = 0;
    std::unique_ptr<arena> mem;
    std::vector<record_index> records;
    bool starts = false;  // each record's z is filled
};

class worker {
public:
    explicit worker(const alphabet& abc) : abc_(abc), first_(work_) {}

    // The task's counts; `send_factors` takes the rows' factors first, when the task asks for them.
    template <class Send>
    done_message run(const task_message& m, Send send_factors) {
        const block_task& t = m.task;
        if (t.new_rows) index_rows(m);
        if (t.report) {
            std::vector<std::vector<std::byte>> packed;
            factors_message f;
            f.block = t.rows;
            for (const record_index& r : rows_.records) packed.push_back(pack_factors(r));
            for (const std::vector<std::byte>& p : packed) f.factors.push_back(p);
            send_factors(write_factors(f));
        }
        if (t.new_cols) build_cols(m);
        held_block& cols = t.cols == t.rows ? rows_ : cols_;
        if (std::any_of(rows_.records.begin(), rows_.records.end(),
                        [](const record_index& r) { return r.path == index_path::automaton; }))
            fill_starts(cols);

        done_message d;
        d.rows = t.rows;
        d.cols = t.cols;
        std::vector<const record_index*> others;
        std::vector<std::int32_t> counts(cols.records.size());
        for (std::size_t i = 0; i < rows_.records.size(); ++i) {
            const std::int32_t l = rows_.first + std::int32_t(i);
            const record_index& row = rows_.records[i];
            d.row_counts.push_back(row.count);
            others.clear();
            for (std::size_t j = 0; j < cols.records.size(); ++j)
                if (cols.first + std::int32_t(j) != l) others.push_back(&cols.records[j]);
            if (others.empty()) continue;  // a lone record: no pair
            first_.load(row, abc_);
            first_.resume(others, counts.data());
            d.pair_counts.insert(d.pair_counts.end(), counts.begin(), counts.begin() + std::ptrdiff_t(others.size()));
        }
        return d;
    }

private:
    void index_rows(const task_message& m) {
        rows_ = held_block{};
        rows_.block = m.task.rows;
        rows_.first = m.row_first;
        rows_.mem = std::make_unique<arena>();
        std::size_t bytes = 0;
        for (std::string_view s : m.row_texts) bytes += index_bytes(std::int32_t(s.size()), abc_) + starts_bytes(std::int32_t(s.size()));
        rows_.mem->expect(bytes);
        rows_.records.resize(m.row_texts.size());
        for (std::size_t i = 0; i < m.row_texts.size(); ++i)
            index_record(rows_.records[i], m.row_texts[i], abc_, work_, *rows_.mem);
    }

    void build_cols(const task_message& m) {
        cols_ = held_block{};
        cols_.block = m.task.cols;
        cols_.first = m.col_first;
        cols_.mem = std::make_unique<arena>();
        std::size_t bytes = 0;
        for (std::string_view s : m.col_texts) bytes += behind_bytes(std::int32_t(s.size())) + starts_bytes(std::int32_t(s.size()));
        cols_.mem->expect(bytes);
        cols_.records.resize(m.col_texts.size());
        for (std::size_t i = 0; i < m.col_texts.size(); ++i)
            index_behind(cols_.records[i], m.col_texts[i], abc_, m.col_factors[i], *cols_.mem);
    }

    static void fill_starts(held_block& b) {
        if (b.starts) return;
        for (record_index& r : b.records) index_starts(r, *b.mem);
        b.starts = true;
    }

    const alphabet& abc_;
    workspace work_;
    first_sequence first_;
    held_block rows_, cols_;
};

std::string failure_step(int rank) {
    return std::string(" while computing ") + report_file + " on rank " + std::to_string(rank) + " (" + this_machine() + ")";
}

}  // namespace

int work_for_rank0(std::uint64_t room, int rank) {
    message m = receive_message(0);
    if (m.kind != message_kind::start) return 0;  // stopped before any work (a refusal, --help)
    const alphabet abc = read_start(m.bytes);
    send_message(0, message_kind::ready, write_ready(room));
    std::optional<worker> w;
    for (;;) {
        m = receive_message(0);
        if (m.kind != message_kind::task) return 0;
        std::string failure;
        try {
            if (!w) w.emplace(abc);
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
        w.reset();  // its memory back before anything else
        send_message(0, message_kind::failed, write_failed(failure));
    }
}

}  // namespace varnel
