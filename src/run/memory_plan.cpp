#include "run/memory_plan.h"

#include <algorithm>
#include <string>

#include "base/failure.h"
#include "complexity/report.h"
#include "distance/matrix_file.h"

namespace varnel {
namespace {

// True when no limit is known or `need` is within the least room.
bool fits(std::uint64_t need, const memory_limit* tight) { return tight == nullptr || need <= tight->room(); }

[[noreturn]] void refuse(const std::string& what, std::uint64_t need, const memory_limit& tight) {
    throw run_error("Cannot allocate memory: " + what + " needs about " + about_bytes(need) + ", more than the " +
                    about_bytes(tight.room()) + " this process may use (" + tight.what + ": " +
                    about_bytes(tight.limit) + ")");
}

}  // namespace

void check_reading(std::uint64_t file_bytes, std::int32_t records, const std::vector<memory_limit>& limits) {
    // the file's bytes, and a name, a length and a place for each record
    const std::uint64_t need = file_bytes + 64 * std::uint64_t(std::max(records, 0)) + (std::uint64_t(1) << 20);
    const memory_limit* tight = tightest(limits);
    if (!fits(need, tight)) refuse("reading input_file of " + std::to_string(file_bytes) + " bytes", need, *tight);
}

std::uint64_t run_bytes(const analysis& st, std::uint64_t pass_bytes, std::int32_t threads) {
    // the pass and the matrix files come one after the other, each beside the counts
    return counts_bytes(st.num) + std::max(pass_bytes, wo_bytes(st.num, threads)) + report_bytes(st.num);
}

std::int32_t threads_within(const analysis& st, const std::function<std::uint64_t(std::int32_t)>& pass_bytes,
                            std::vector<memory_limit> limits, std::uint64_t loaded, std::int32_t processors) {
    for (memory_limit& l : limits) l.used += loaded;
    const memory_limit* tight = tightest(limits);
    for (std::int32_t threads = std::max(processors, 1); threads >= 1; --threads)
        if (fits(run_bytes(st, pass_bytes(threads), threads), tight)) return threads;
    std::uint64_t symbols = 0;
    for (std::int32_t n : st.length) symbols += std::uint64_t(n);
    refuse(std::string("computing ") + report_file + " for " + std::to_string(st.num) +
               (st.num == 1 ? " record of " : " records of ") + std::to_string(symbols) +
               (st.num == 1 ? " bytes" : " bytes in all"),
           run_bytes(st, pass_bytes(1), 1), *tight);
}

}  // namespace varnel
