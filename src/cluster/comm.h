// The messages of a run spread over processes, on MPI: rank 0 reads the
// input, hands out the work and writes every output; the others (workers)
// compute counts. Every message goes between rank 0 and one worker.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <vector>

namespace varnel {

enum class message_kind : std::int32_t {
    start = 1,  // to a worker: the run's alphabet; it answers `ready`
    task,       // to a worker: a block task and the records it lacks
    stop,       // to a worker: the run is over, whatever became of it
    ready,      // from a worker: the memory it may use; asks for a task
    factors,    // from a worker: its new rows' factors, as soon as they are indexed
    done,       // from a worker: a task's counts; asks for the next
    failed,     // from a worker: the line that says why it could not go on
};

struct message {
    message_kind kind{};
    int source = 0;
    std::vector<std::byte> bytes;
};

inline constexpr int any_rank = -1;

void send_message(int to, message_kind kind, std::span<const std::byte> bytes);
// The next message from `from` (or from any rank).
message receive_message(int from);

int this_rank();
int rank_count();
// The ranks on this machine (sharing its memory), this one included, and
// whether rank 0 is one of them. Every rank calls it, at the same point.
struct machine_ranks {
    int ranks = 1;
    bool rank0 = true;
};
machine_ranks ranks_on_this_machine();
std::string this_machine();

}  // namespace varnel
