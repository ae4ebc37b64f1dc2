// A worker of a spread run (every rank but 0): takes block tasks from rank
// 0 until it is told to stop, and prints nothing. Returns its exit status.
#pragma once

#include <cstdint>

namespace varnel {

// `room`: the bytes this rank may take (0 when no limit is known); it
// computes on `threads` threads.
int work_for_rank0(std::uint64_t room, std::int32_t threads, int rank);

}  // namespace varnel
