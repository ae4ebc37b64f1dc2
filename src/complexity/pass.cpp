#include "complexity/pass.h"

#include <algorithm>
#include <atomic>
#include <vector>

#include "base/parallel.h"
#include "complexity/engine.h"

namespace varnel {
pass_plan::pass_plan(const analysis& st) : st_(st) {
    abc_ = std::make_unique<const alphabet>(st.S);
}

pass_plan::~pass_plan() = default;

void complexity_pass(analysis& st, const pass_plan& pass, std::int32_t most_threads, const row_sink& row_done) {
    const alphabet& abc = pass.symbols();
    const std::int32_t threads = thread_count(st.num, most_threads);
    const row_schedule sched = plan_rows(st.length, abc, threads);  // the tiles pass_plan::bytes reckons with
    std::vector<workspace> work(static_cast<std::size_t>(threads));  // one per thread, for both phases
    std::vector<record_index> records(std::size_t(st.num));
    arena mem;
    std::size_t bytes = 0;
    for (std::int32_t l = 0; l < st.num; ++l) bytes += index_bytes(st.length[std::size_t(l)], abc);
    mem.expect(bytes);
    each_job(threads, st.num, [&](std::int32_t t, std::int64_t l) {
        index_record(records[std::size_t(l)], st.S[std::size_t(l)], abc, work[std::size_t(t)], mem, index_path::chains,
                     st.num > 1 ? record_use::pairs : record_use::alone);
    });
    // A record parsed through its automaton needs where every other carries on like its own start.
    if (std::any_of(records.begin(), records.end(), [](const record_index& r) { return r.path == index_path::automaton; })) {
        bytes = 0;
        for (std::int32_t l = 0; l < st.num; ++l) bytes += starts_bytes(st.length[std::size_t(l)]);
        mem.expect(bytes);
        each_job(threads, st.num, [&](std::int32_t, std::int64_t l) { index_starts(records[std::size_t(l)], mem); });
    }

    const std::int32_t most_rows = sched.most_rows;
    const std::vector<std::int32_t>& tile_starts = sched.tile_starts;
    const std::vector<std::int32_t>& block_starts = sched.block_starts;

    const std::int64_t tiles = std::int64_t(tile_starts.size()) - 1;
    std::atomic<std::int64_t> next_tile{0};
    on_threads(threads, [&](std::int32_t t, const std::atomic<bool>& failed) {
        // the loaded records' tables, one workspace each: the thread's own from
        // the indexing for the first (a long record's automaton is not built twice)
        std::vector<workspace> more_work(static_cast<std::size_t>(most_rows - 1));
        std::vector<first_sequence> firsts;
        firsts.emplace_back(work[std::size_t(t)]);
        for (workspace& w : more_work) firsts.emplace_back(w);
        std::vector<const record_index*> others;
        std::vector<std::int32_t> counts(std::size_t(st.num));
        for (std::int64_t tile; !failed && (tile = next_tile++) < tiles;) {
            const std::int32_t l0 = tile_starts[std::size_t(tile)], l1 = tile_starts[std::size_t(tile) + 1];
            for (std::int32_t l = l0; l < l1; ++l) {
                st.ex_com[std::size_t(l)] = records[std::size_t(l)].count;
                if (st.num > 1) firsts[std::size_t(l - l0)].load(records[std::size_t(l)], abc);  // a lone record has no pair
            }
            for (std::size_t b = 0; b + 1 < block_starts.size(); ++b) {
                const std::int32_t e0 = block_starts[b], e1 = block_starts[b + 1];
                for (std::int32_t l = l0; l < l1; ++l) {
                    others.clear();
                    for (std::int32_t e = e0; e < e1; ++e)
                        if (e != l) others.push_back(&records[std::size_t(e)]);
                    firsts[std::size_t(l - l0)].resume(others, counts.data());
                    for (std::int32_t e = e0, x = 0; e < e1; ++e)
                        if (e != l) st.cr(l, e) = counts[std::size_t(x++)];
                }
            }
            for (std::int32_t l = l0; l < l1; ++l) row_done(l);
        }
    });
}

std::uint64_t pass_plan::bytes(std::int32_t most_threads) const {
    const analysis& st = st_;
    const alphabet& abc = *abc_;
    const std::int32_t threads = thread_count(st.num, most_threads);
    const row_schedule s = plan_rows(st.length, abc, threads);
    std::uint64_t arena = 2 * (std::uint64_t(2) << 20);  // each of its two blocks rounded up to a whole huge page
    for (std::int32_t n : st.length) arena += index_bytes(n, abc) + starts_bytes(n);  // any record may take the automaton's path
    // A thread's workspace serves its indexing and the first row of each of
    // its tiles; a tile's other rows have workspaces of their own, each
    // serving the rows in that place of every tile.
    std::vector<std::vector<std::int32_t>> in_place(std::size_t(s.most_rows));
    for (std::size_t t = 0; t + 1 < s.tile_starts.size(); ++t)
        for (std::int32_t l = s.tile_starts[t] + 1; l < s.tile_starts[t + 1]; ++l)
            in_place[std::size_t(l - s.tile_starts[t])].push_back(st.length[std::size_t(l)]);
    std::uint64_t per_thread = workspace_bytes(st.length, abc);
    for (std::size_t k = 1; k < in_place.size(); ++k) per_thread += workspace_bytes(in_place[k], abc);
    per_thread += 12 * std::uint64_t(st.num) + (std::uint64_t(8) << 20);  // counts, others; a stack
    return arena + sizeof(record_index) * std::uint64_t(st.num) + std::uint64_t(threads) * per_thread;
}

}  // namespace varnel
