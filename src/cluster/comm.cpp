#include "cluster/comm.h"

#include <mpi.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <thread>
#include <stdexcept>

namespace varnel {
namespace {

// A message is a head (its kind and length) and its bytes in parts of at
// most a GiB, as MPI counts in int. Between two ranks messages arrive in the
// order sent, so the parts follow their head.
constexpr int head_tag = 1, part_tag = 2;
constexpr std::size_t part_bytes = std::size_t(1) << 30;

struct head {
    std::uint64_t bytes = 0;
    std::int32_t kind = 0;
    std::int32_t unused = 0;
};

void check(int status, const char* what) {
    if (status != MPI_SUCCESS) throw std::runtime_error(std::string("MPI failed to ") + what);
}

}  // namespace

void send_message(int to, message_kind kind, std::span<const std::byte> bytes) {
    const head h{bytes.size(), std::int32_t(kind), 0};
    check(MPI_Send(&h, sizeof h, MPI_BYTE, to, head_tag, MPI_COMM_WORLD), "send");
    for (std::size_t at = 0; at < bytes.size(); at += part_bytes) {
        const std::size_t n = std::min(part_bytes, bytes.size() - at);
        check(MPI_Send(bytes.data() + at, int(n), MPI_BYTE, to, part_tag, MPI_COMM_WORLD), "send");
    }
}

message receive_message(int from) {
    // A waiting rank sleeps between looks rather than spin as MPI_Recv does:
    // rank 0 waits through the whole pass, and a rank's processor may be
    // shared with a worker. Tasks take far longer than a look's delay.
    const int source = from == any_rank ? MPI_ANY_SOURCE : from;
    MPI_Status status;
    for (int arrived = 0;;) {
        check(MPI_Iprobe(source, head_tag, MPI_COMM_WORLD, &arrived, &status), "receive");
        if (arrived) break;
        std::this_thread::sleep_for(std::chrono::microseconds(200));
    }
    head h;
    check(MPI_Recv(&h, sizeof h, MPI_BYTE, status.MPI_SOURCE, head_tag, MPI_COMM_WORLD, &status), "receive");
    message m;
    m.kind = message_kind(h.kind);
    m.source = status.MPI_SOURCE;
    m.bytes.resize(std::size_t(h.bytes));
    for (std::size_t at = 0; at < m.bytes.size(); at += part_bytes) {
        const std::size_t n = std::min(part_bytes, m.bytes.size() - at);
        check(MPI_Recv(m.bytes.data() + at, int(n), MPI_BYTE, m.source, part_tag, MPI_COMM_WORLD, MPI_STATUS_IGNORE),
              "receive");
    }
    return m;
}

int this_rank() {
    int rank = 0;
    MPI_Comm_rank(MPI_COMM_WORLD, &rank);
    return rank;
}

int rank_count() {
    int ranks = 1;
    MPI_Comm_size(MPI_COMM_WORLD, &ranks);
    return ranks;
}

machine_ranks ranks_on_this_machine() {
    machine_ranks here;
    MPI_Comm machine;
    if (MPI_Comm_split_type(MPI_COMM_WORLD, MPI_COMM_TYPE_SHARED, 0, MPI_INFO_NULL, &machine) != MPI_SUCCESS)
        return here;
    MPI_Comm_size(machine, &here.ranks);
    here.ranks = std::max(here.ranks, 1);
    int mine = this_rank() == 0, here0 = 0;
    if (MPI_Allreduce(&mine, &here0, 1, MPI_INT, MPI_SUM, machine) == MPI_SUCCESS) here.rank0 = here0 > 0;
    MPI_Comm_free(&machine);
    return here;
}

std::string this_machine() {
    std::array<char, MPI_MAX_PROCESSOR_NAME> name{};
    int length = 0;
    if (MPI_Get_processor_name(name.data(), &length) != MPI_SUCCESS) return "?";
    return std::string(name.data(), std::size_t(length));
}

}  // namespace varnel
