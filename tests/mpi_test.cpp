// varnel_mpi under mpirun, against varnel: the same outputs, console text and
// status whatever the number of ranks; a lost rank, a stop and a failure
// leave the earlier outputs as they were and no temporary file.
#include <csignal>
#include <cstdint>
#include <fstream>

#include <unistd.h>
#include <map>
#include <random>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "run_helpers.h"

namespace varnel {
namespace {

namespace fs = std::filesystem;
using testing::outcome;
using testing::output_names;
using testing::scratch;

const std::string mpi_bin = VARNEL_MPI_BIN, mpiexec = VARNEL_MPIEXEC;

#define NEEDS_MPI()                                                                                          \
    if (mpi_bin.empty())                                                                                     \
    GTEST_SKIP() << "varnel_mpi was not built: MPI was not found when this build was configured (Debian: " \
                    "openmpi-bin, libopenmpi-dev), or VARNEL_MPI was OFF"

// The shell lines before mpirun: root may run it here (the tests run as
// root in CI); the MPI library's own blocks are not the program's leaks.
std::string mpi_setup(int ranks, const std::string& launcher = "", const std::string& options = "") {
    return "export OMPI_ALLOW_RUN_AS_ROOT=1 OMPI_ALLOW_RUN_AS_ROOT_CONFIRM=1 ASAN_OPTIONS=detect_leaks=0\n"
           "run_as='" + mpiexec + " -q --oversubscribe " + options + " -np " + std::to_string(ranks) + " " + launcher + "'";
}

outcome mpi_run(const scratch& dir, int ranks, const std::string& arguments = "", const std::string& options = "") {
    const std::string script = mpi_setup(ranks, "", options) + "\ncd '" + dir.dir.string() + "' && exec $run_as '" + mpi_bin + "' " +
                               arguments + " </dev/null >../" + dir.dir.filename().string() + ".mpi-out 2>../" +
                               dir.dir.filename().string() + ".mpi-err";
    const int raw = std::system(script.c_str());
    outcome o;
    o.status = WIFEXITED(raw) ? WEXITSTATUS(raw) : 128 + WTERMSIG(raw);
    const fs::path out = dir.dir.parent_path() / (dir.dir.filename().string() + ".mpi-out");
    const fs::path err = dir.dir.parent_path() / (dir.dir.filename().string() + ".mpi-err");
    o.out = testing::read_file(out);
    o.err = testing::read_file(err);
    fs::remove(out);
    fs::remove(err);
    return o;
}

std::map<std::string, std::string> outputs_in(const scratch& dir) {
    std::map<std::string, std::string> files;
    for (const std::string& name : output_names)
        if (fs::exists(dir / name)) files[name] = dir.read(name);
    return files;
}

std::string random_dna(std::mt19937& rng, int n) {
    std::string s;
    for (int i = 0; i < n; ++i) s += "ACGTacgt"[rng() % 8];
    return s;
}

struct input_case {
    std::string name;
    std::string input;
};

std::vector<input_case> inputs() {
    std::mt19937 rng(11);
    std::vector<input_case> c;
    c.push_back({"example", testing::read_file(fs::path(VARNEL_EXAMPLES) / "input_file")});
    {
        std::string many;  // many short records, some empty, letters of both cases
        for (int r = 0; r < 300; ++r) many += ">short" + std::to_string(r) + "\n" + random_dna(rng, int(rng() % 120)) + "\n";
        c.push_back({"many_short", many});
    }
    {
        // long records: two unrelated, one evolved from the first, a run
        // (its own automaton's path) and an empty one
        const std::string a = random_dna(rng, 150000), b = random_dna(rng, 120000);
        std::string related = a.substr(30000) + a.substr(0, 30000);
        for (std::size_t q = 5; q < related.size(); q += 97) related[q] = 'G';
        c.push_back({"long_records", ">a\n" + a + "\n>b\n" + b + "\n>related\n" + related + "\n>run\n" +
                                         std::string(60000, 'A') + "\n>empty\n\n"});
    }
    {
        std::string proteins;
        for (int r = 0; r < 40; ++r) {
            proteins += ">p" + std::to_string(r) + "\n";
            for (int i = 0; i < 400; ++i) proteins += "ACDEFGHIKLMNPQRSTVWY"[rng() % 20];
            proteins += "\n";
        }
        c.push_back({"proteins", proteins});
    }
    c.push_back({"one_record", ">only\nACGTTGCAACGT\n"});
    c.push_back({"no_record", "ACGT\n"});
    return c;
}

class mpi : public ::testing::TestWithParam<input_case> {};

TEST_P(mpi, every_number_of_ranks_gives_varnel_s_bytes) {
    NEEDS_MPI();
    const input_case& c = GetParam();
    scratch alone;
    alone.write("input_file", c.input);
    const outcome expected = testing::run_program(VARNEL_BIN, alone);
    const auto expected_files = outputs_in(alone);
    ASSERT_EQ(expected.status, 0) << expected.err;
    // 1 to 4 ranks, each worker on one thread; then one worker on every
    // processor (no rank bound to one)
    struct launch {
        int ranks;
        std::string options;
    };
    const std::vector<launch> launches = {{1, ""}, {2, ""}, {3, ""}, {4, ""}, {2, "--bind-to none"}};
    for (const launch& l : launches) {
        SCOPED_TRACE(std::to_string(l.ranks) + " ranks " + l.options);
        scratch dir;
        dir.write("input_file", c.input);
        const outcome o = mpi_run(dir, l.ranks, "", l.options);
        EXPECT_EQ(o.status, expected.status);
        EXPECT_EQ(o.out, expected.out);
        EXPECT_EQ(o.err, expected.err);
        EXPECT_EQ(outputs_in(dir), expected_files);
        EXPECT_TRUE(testing::temporaries(dir).empty());
    }
}

INSTANTIATE_TEST_SUITE_P(inputs, mpi, ::testing::ValuesIn(inputs()),
                         [](const ::testing::TestParamInfo<input_case>& i) { return i.param.name; });

// Refusals and failures: rank 0's line and status 1, as varnel gives them,
// the earlier outputs as they were.
TEST(mpi_failures, a_refusal_is_varnel_s_line_and_status_and_leaves_the_outputs) {
    NEEDS_MPI();
    struct failing {
        std::string name, arguments;
        bool input_is_a_folder, no_input;
    };
    const std::vector<failing> cases = {
        {"no input_file", "", false, true},
        {"input_file a folder", "", true, false},
        {"an argument", "mirna.fasta", false, false},
    };
    const auto earlier = testing::complete_outputs(VARNEL_BIN, ">a\nACGT\n>b\nACGG\n");
    for (const failing& f : cases) {
        for (int ranks : {1, 3}) {
            SCOPED_TRACE(f.name + ", " + std::to_string(ranks) + " ranks");
            scratch alone, dir;
            for (const scratch* d : {&alone, &dir}) {
                for (const auto& [name, bytes] : earlier) d->write(name, bytes);
                if (f.input_is_a_folder) fs::create_directory(*d / "input_file");
                else if (!f.no_input) d->write("input_file", ">a\nAC\n");
            }
            const outcome expected = testing::run_program(VARNEL_BIN, alone, "</dev/null", f.arguments);
            ASSERT_EQ(expected.status, 1) << expected.err;
            const outcome o = mpi_run(dir, ranks, f.arguments);
            EXPECT_EQ(o.status, 1);
            EXPECT_EQ(o.out, expected.out);
            EXPECT_EQ(o.err, expected.err);
            EXPECT_EQ(outputs_in(dir), earlier);
            EXPECT_TRUE(testing::temporaries(dir).empty());
        }
    }
}

// Started by srun without MPI's plugin, each task is a job of one rank that
// would run the whole input alone, all in one folder: each refuses instead.
TEST(mpi_failures, tasks_that_mpi_did_not_join_are_refused) {
    NEEDS_MPI();
    const auto earlier = testing::complete_outputs(VARNEL_BIN, ">a\nACGT\n>b\nACGG\n");
    scratch dir;
    for (const auto& [name, bytes] : earlier) dir.write(name, bytes);
    dir.write("input_file", ">a\nACGTT\n");
    const outcome o = testing::run_after(mpi_bin, dir, "export SLURM_STEP_NUM_TASKS=4 OMPI_ALLOW_RUN_AS_ROOT=1 "
                                                        "OMPI_ALLOW_RUN_AS_ROOT_CONFIRM=1 ASAN_OPTIONS=detect_leaks=0");
    EXPECT_EQ(o.status, 1);
    EXPECT_EQ(o.err.rfind("\nvarnel_mpi was started as 4 tasks that MPI did not join into one job: ", 0), 0u) << o.err;
    EXPECT_EQ(outputs_in(dir), earlier);
}

// Workers whose memory cannot hold even one record's tasks: refused by rank 0
// before any work, in one line, the earlier outputs as they were.
TEST(mpi_failures, workers_without_the_memory_for_a_record_are_refused_at_once) {
    NEEDS_MPI();
#ifdef VARNEL_ASAN
    GTEST_SKIP() << "AddressSanitizer needs more address space than any limit here leaves";
#endif
    const auto earlier = testing::complete_outputs(VARNEL_BIN, ">a\nACGT\n>b\nACGG\n");
    scratch dir, tools;
    for (const auto& [name, bytes] : earlier) dir.write(name, bytes);
    std::mt19937 rng(3);
    dir.write("input_file", ">a\n" + random_dna(rng, 8'000'000) + "\n>b\n" + random_dna(rng, 8'000'000) + "\n");
    // the workers' address space: room for the MPI library (about 230 MB
    // mapped here), not for a record of 8 MB
    tools.write("limited.sh", "#!/bin/sh\n[ \"$OMPI_COMM_WORLD_RANK\" = 0 ] || ulimit -v 400000\nexec \"$@\"\n");
    fs::permissions(tools / "limited.sh", fs::perms::owner_all);
    const outcome o = testing::run_after(mpi_bin, dir, mpi_setup(3, (tools / "limited.sh").string()));
    EXPECT_EQ(o.status, 1);
    EXPECT_NE(o.err.find("\nCannot allocate memory: a rank needs about "), std::string::npos) << o.err;
    EXPECT_EQ(outputs_in(dir), earlier);
    EXPECT_EQ(testing::temporaries(dir), std::vector<std::string>{});
}

// A run long enough to be stopped in its pass (mpirun takes about a second
// to end a job): sixteen records of 2 MB.
std::string long_input() {
    std::mt19937 rng(5);
    std::string input;
    for (int r = 0; r < 16; ++r) input += ">g" + std::to_string(r) + "\n" + random_dna(rng, 2'000'000) + "\n";
    return input;
}

// Each rank writes its process number where the test finds it, then becomes varnel_mpi.
std::string rank_launcher(const scratch& tools) {
    const fs::path script = tools / "rank.sh";
    tools.write("rank.sh", "#!/bin/sh\necho $$ > '" + tools.dir.string() + "'/rank.$OMPI_COMM_WORLD_RANK\nexec \"$@\"\n");
    fs::permissions(script, fs::perms::owner_all);
    return script.string();
}

// Whether process `pid` ends within half a minute (a zombie no one reaps has).
bool ends(pid_t pid) {
    for (int k = 0; k < 3000; ++k) {
        std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
        std::string id, name, state;
        if (!(stat >> id >> name >> state) || state == "Z") return true;
        ::usleep(10000);
    }
    return false;
}

pid_t pid_in(const scratch& tools, int rank) {
    std::ifstream in(tools / ("rank." + std::to_string(rank)));
    pid_t pid = -1;
    in >> pid;
    return pid;
}

// A worker or rank 0 killed mid-run (as the kernel kills one out of memory,
// or a node lost) and Ctrl-C to mpirun: the job ends with a non-zero status,
// the earlier outputs as they were, no temporary file left.
TEST(mpi_failures, a_lost_rank_or_a_stop_ends_the_job_and_leaves_the_outputs) {
    NEEDS_MPI();
    const std::string input = long_input();
    const auto earlier = testing::complete_outputs(VARNEL_BIN, ">a\nACGT\n>b\nACGG\n");
    enum class end { worker_killed, rank0_killed, sigint_to_mpirun };
    for (const end how : {end::worker_killed, end::rank0_killed, end::sigint_to_mpirun}) {
        SCOPED_TRACE(how == end::worker_killed  ? "a worker killed"
                     : how == end::rank0_killed ? "rank 0 killed"
                                                : "SIGINT to mpirun");
        scratch dir, tools;
        for (const auto& [name, bytes] : earlier) dir.write(name, bytes);
        dir.write("input_file", input);
        testing::running job(mpi_bin, dir, mpi_setup(3, rank_launcher(tools)));
        ASSERT_TRUE(job.wait_for_error("INPUT DATA")) << job.error();
        ASSERT_TRUE(job.wait_for([&] { return pid_in(tools, 2) > 0; }));
        if (how == end::sigint_to_mpirun) job.signal(SIGINT);
        else ::kill(pid_in(tools, how == end::worker_killed ? 2 : 0), SIGKILL);
        const outcome o = job.wait();
        EXPECT_NE(o.status, 0) << o.err;
        // every rank ends, soon after mpirun if not before
        for (int rank = 0; rank < 3; ++rank) {
            const pid_t pid = pid_in(tools, rank);
            EXPECT_TRUE(pid <= 0 || ends(pid)) << "rank " << rank << " still running";
        }
        EXPECT_EQ(outputs_in(dir), earlier);
        // rank 0 removes its temporary files, or, when MPI ends it first, the
        // process it left to watch for that does, within moments
        for (int k = 0; k < 1000 && !testing::temporaries(dir).empty(); ++k) ::usleep(10000);
        EXPECT_EQ(testing::temporaries(dir), std::vector<std::string>{}) << o.err;
    }
}

}  // namespace
}  // namespace varnel
