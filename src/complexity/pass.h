// The complexity pass: the counts of every sequence alone and of every ordered
// pair, into `ex_com` and `cr_ex_com`, the rows on all the processors the
// program may use.
#pragma once

#include <cstdint>
#include <functional>

#include "base/state.h"

namespace varnel {

// Called once per record l, on the thread that finished its row, when
// ex_com[l] and row l of cr_ex_com hold their counts.
using row_sink = std::function<void(std::int32_t)>;

// On at most `threads` threads.
void complexity_pass(analysis& st, std::int32_t threads, const row_sink& row_done);

// The most memory the pass takes on at most `threads` threads, beside the
// analysis state, known from the records' lengths before it starts.
std::uint64_t pass_bytes(const analysis& st, std::int32_t threads);

}  // namespace varnel
