// The memory a run needs, known from the input before any work, against what
// this process may take (its cgroup's limit, its address-space and data
// limits, the machine's memory): a run that cannot fit is refused at once
// with one line, rather than killed half-way without a word, and one that
// fits on fewer threads runs on fewer. The figures are upper bounds: each
// record is counted as if it took the index that needs the most memory.
#pragma once

#include <cstdint>
#include <functional>
#include <vector>

#include "base/limits.h"
#include "base/state.h"
#include "complexity/pass.h"

namespace varnel {

// Before the second pass holds the whole file: refuses if it cannot.
void check_reading(std::uint64_t file_bytes, std::int32_t records, const std::vector<memory_limit>& limits);

// What the rest of the run takes on `threads` threads, beside what the
// process holds once the records are loaded.
// `pass_bytes` is the pass's own figure on that many threads.
std::uint64_t run_bytes(const analysis& st, std::uint64_t pass_bytes, std::int32_t threads);

// The most threads, up to `processors`, whose run fits in `limits`, read
// before the records were loaded (which took at most `loaded` bytes since);
// refuses if not even one does.
std::int32_t threads_within(const analysis& st, const std::function<std::uint64_t(std::int32_t)>& pass_bytes,
                            std::vector<memory_limit> limits, std::uint64_t loaded, std::int32_t processors);

}  // namespace varnel
