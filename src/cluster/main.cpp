// varnel_mpi: varnel's run over the processes of an MPI job. Rank 0 reads
// "input_file", writes every output and every console line, as varnel does;
// the other ranks compute the counts of the pairs it hands out.
#include <mpi.h>

#include <algorithm>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>
#include <cstdint>
#include <span>

#if !defined(_WIN32)
#include <pthread.h>
#endif

#include "base/limits.h"
#include "base/parallel.h"
#include "cluster/comm.h"
#include "cluster/coordinator.h"
#include "cluster/guardian.h"
#include "cluster/worker.h"
#include "run/run.h"
#include "run/stop.h"

namespace {

// The bytes a rank may take: the least room of its limits, those of the
// machine or a cgroup shared evenly with the other ranks on this machine
// (taken to be alike); 0 when none is known.
std::uint64_t room_of_rank(int ranks_here) {
    std::uint64_t room = 0;
    for (const varnel::memory_limit& l : varnel::memory_limits()) {
        const std::uint64_t mine = l.shared ? l.room() / std::uint64_t(ranks_here) : l.room();
        room = room == 0 ? std::max<std::uint64_t>(mine, 1) : std::min(room, std::max<std::uint64_t>(mine, 1));
    }
    return room;
}

// Slurm's count of the tasks of this step, 0 outside one. Launched by srun
// without the MPI plugin its MPI was built for, each task starts as an MPI
// job of its own, rank 0 of 1: every one of them would run the whole input.
long slurm_tasks() {
    const char* tasks = std::getenv("SLURM_STEP_NUM_TASKS");
    return tasks == nullptr ? 0 : std::strtol(tasks, nullptr, 10);
}

// The threads a worker computes on: its share of this machine's processors
// among the workers here (rank 0 mostly waits, and counts for none), within
// those it may use (MPI may bind it to a core or a socket). One rank a
// machine uses them all; one a processor, one each.
std::int32_t threads_of_rank(const varnel::machine_ranks& here, int ranks) {
    const std::int32_t usable = varnel::usable_processors();
    const std::int32_t machine = std::max<std::int32_t>(std::int32_t(std::thread::hardware_concurrency()), usable);
    const std::int32_t workers_here = std::max(1, here.ranks - (here.rank0 && ranks > 1 ? 1 : 0));
    return std::max<std::int32_t>(1, std::min(usable, machine / workers_here));
}

}  // namespace

int main(int argc, char** argv) {
    varnel::guardian keeper;  // before MPI starts: a process started after it may upset its transports
#if !defined(_WIN32)
    // The threads MPI starts take the signals blocked: a stopping signal then
    // reaches the program's own threads, where rank 0's run removes its
    // temporary files before it ends.
    const sigset_t stopping = varnel::stopping_signals();
    pthread_sigmask(SIG_BLOCK, &stopping, nullptr);
#endif
    int provided = 0;
    if (MPI_Init_thread(&argc, &argv, MPI_THREAD_FUNNELED, &provided) != MPI_SUCCESS) return 1;
#if !defined(_WIN32)
    pthread_sigmask(SIG_UNBLOCK, &stopping, nullptr);
#endif
    // An MPI call that fails returns, and the program ends as on any failure,
    // its temporary files removed, rather than MPI ending the process where it is.
    MPI_Comm_set_errhandler(MPI_COMM_WORLD, MPI_ERRORS_RETURN);
    const int rank = varnel::this_rank(), ranks = varnel::rank_count();
    const varnel::machine_ranks here = varnel::ranks_on_this_machine();  // every rank takes part
    if (rank != 0) keeper.dismiss();  // only rank 0 writes files
    if (ranks == 1 && slurm_tasks() > 1) {
        const std::string line = "\nvarnel_mpi was started as " + std::to_string(slurm_tasks()) +
                                 " tasks that MPI did not join into one job: launch it with mpirun, or with srun "
                                 "--mpi= and the plugin this MPI uses (srun --mpi=list shows them)\n\n";
        std::fwrite(line.data(), 1, line.size(), stderr);
        keeper.dismiss();
        MPI_Finalize();
        return 1;
    }
    int status = 0;
    if (rank != 0) {
        status = varnel::work_for_rank0(room_of_rank(here.ranks), threads_of_rank(here, ranks), rank);
    } else {
        varnel::crew workers(ranks - 1);
        status = varnel::program(true, {argv + (argc > 0), argv + (argc > 0 ? argc : 0)}, varnel::spread_pass(workers));
        workers.release();
        keeper.dismiss();  // the run has ended as it does, its temporary files removed
    }
    MPI_Finalize();
    return status;
}
