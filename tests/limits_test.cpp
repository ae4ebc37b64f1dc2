// The limits on this process's memory: cgroup trees and /proc files laid out in
// a scratch directory as Linux shows them, then, in child processes, a real
// cgroup made for the test and real resource limits.
#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <functional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include "base/limits.h"
#include "run_helpers.h"

namespace varnel::testing {
namespace {

namespace fs = std::filesystem;

constexpr std::uint64_t MiB = std::uint64_t(1) << 20, GiB = std::uint64_t(1) << 30;
constexpr const char* cgroup_what = "the memory limit of its cgroup";
constexpr const char* physical_what = "this machine's physical memory";

// A file's text giving `n` MiB in bytes, as the cgroup files give figures.
std::string mib(std::uint64_t n) { return std::to_string(n * MiB) + "\n"; }
const std::string v1_none = "9223372036854771712\n";

struct file {
    std::string path;  // below the tree's root
    std::string text;
};

void lay_out(const scratch& root, const std::vector<file>& files) {
    for (const file& f : files) {
        fs::create_directories((root.dir / f.path).parent_path());
        write_file(root.dir / f.path, f.text);
    }
}

std::vector<memory_limit> named(const std::vector<memory_limit>& limits, const char* what) {
    std::vector<memory_limit> found;
    for (const memory_limit& l : limits)
        if (std::string(l.what) == what) found.push_back(l);
    return found;
}

// ---- Cgroup trees ------------------------------------------------------------

const char* const v2_mount = "25 1 0:23 / /sys/fs/cgroup rw,nosuid,nodev shared:4 - cgroup2 cgroup2 rw,nsdelegate,memory_recursiveprot\n";
const char* const v1_mount = "36 32 0:33 / /sys/fs/cgroup/memory rw,nosuid shared:17 - cgroup cgroup rw,memory\n";

struct tree_case {
    const char* what;
    std::vector<file> files;
    std::uint64_t limit_mib;  // the cgroup entry: 0, none
    std::uint64_t used_mib;
};

const tree_case tree_cases[] = {
    {"v2, an ancestor tighter than the leaf binds, at its own usage less its page cache",
     {{"proc/self/cgroup", "0::/user.slice/job/step\n"},
      {"proc/self/mountinfo", v2_mount},
      {"sys/fs/cgroup/user.slice/memory.max", "max\n"},
      {"sys/fs/cgroup/user.slice/memory.current", mib(3000)},
      {"sys/fs/cgroup/user.slice/job/memory.max", mib(384)},
      {"sys/fs/cgroup/user.slice/job/memory.current", mib(300)},
      // tmpfs pages are counted among the file pages, but cannot be dropped
      {"sys/fs/cgroup/user.slice/job/memory.stat",
       "anon " + mib(170) + "file_mapped " + mib(1) + "file " + mib(120) + "shmem " + mib(20)},
      {"sys/fs/cgroup/user.slice/job/step/memory.max", mib(1024)},
      {"sys/fs/cgroup/user.slice/job/step/memory.current", mib(200)},
      {"sys/fs/cgroup/user.slice/job/step/memory.stat", "anon " + mib(150) + "file " + mib(50) + "shmem " + mib(10)}},
     384, 200},
    {"v2, max at every level",
     {{"proc/self/cgroup", "0::/a/b\n"},
      {"proc/self/mountinfo", v2_mount},
      {"sys/fs/cgroup/a/memory.max", "max\n"},
      {"sys/fs/cgroup/a/memory.current", mib(100)},
      {"sys/fs/cgroup/a/b/memory.max", "max\n"},
      {"sys/fs/cgroup/a/b/memory.current", mib(50)}},
     0, 0},
    {"v2 in a cgroup namespace: the mount point is its cgroup",
     {{"proc/self/cgroup", "0::/\n"},
      {"proc/self/mountinfo", "600 590 0:23 / /sys/fs/cgroup ro,nosuid - cgroup2 cgroup rw,nsdelegate\n"},
      {"sys/fs/cgroup/memory.max", mib(384)},
      {"sys/fs/cgroup/memory.current", mib(10)},
      {"sys/fs/cgroup/memory.stat", "anon " + mib(8) + "file " + mib(2)}},
     384, 8},
    // the parent's own cache is 5 MiB; its children's make up the rest of its total
    {"v1 nested, the parent binds, at its usage less the cache of the whole subtree",
     {{"proc/self/cgroup", "5:devices:/\n4:memory:/batch/job42\n3:cpu,cpuacct:/\n"},
      {"proc/self/mountinfo", v1_mount},
      {"sys/fs/cgroup/memory/memory.limit_in_bytes", v1_none},
      {"sys/fs/cgroup/memory/memory.usage_in_bytes", mib(4000)},
      {"sys/fs/cgroup/memory/batch/memory.limit_in_bytes", mib(512)},
      {"sys/fs/cgroup/memory/batch/memory.usage_in_bytes", mib(480)},
      {"sys/fs/cgroup/memory/batch/memory.stat",
       "cache " + mib(5) + "rss " + mib(1) + "shmem 0\nhierarchical_memory_limit " + mib(512) + "total_cache " +
           mib(40) + "total_rss " + mib(440) + "total_shmem 0\n"},
      {"sys/fs/cgroup/memory/batch/job42/memory.limit_in_bytes", mib(384)},
      {"sys/fs/cgroup/memory/batch/job42/memory.usage_in_bytes", mib(300)},
      {"sys/fs/cgroup/memory/batch/job42/memory.stat",
       "cache " + mib(20) + "shmem " + mib(2) + "hierarchical_memory_limit " + mib(384) + "total_cache " + mib(60) +
           "total_shmem " + mib(8)}},
     512, 440},
    {"v1 without the subtree's totals in memory.stat: the cgroup's own cache",
     {{"proc/self/cgroup", "4:memory:/x\n"},
      {"proc/self/mountinfo", v1_mount},
      {"sys/fs/cgroup/memory/x/memory.limit_in_bytes", mib(256)},
      {"sys/fs/cgroup/memory/x/memory.usage_in_bytes", mib(100)},
      {"sys/fs/cgroup/memory/x/memory.stat", "cache " + mib(30) + "rss " + mib(70)}},
     256, 70},
    {"v1 container, the mount's root its cgroup and /proc/self/cgroup showing /",
     {{"proc/self/cgroup", "4:memory:/\n"},
      {"proc/self/mountinfo", "700 690 0:33 /docker/abc /sys/fs/cgroup/memory ro,nosuid - cgroup cgroup rw,memory\n"},
      {"sys/fs/cgroup/memory/memory.limit_in_bytes", mib(384)},
      {"sys/fs/cgroup/memory/memory.usage_in_bytes", mib(100)},
      {"sys/fs/cgroup/memory/memory.stat", "total_cache " + mib(20) + "total_shmem 0\n"}},
     384, 80},
    {"v1 container without a cgroup namespace: /proc/self/cgroup shows the mount's root",
     {{"proc/self/cgroup", "4:memory:/docker/abc\n"},
      {"proc/self/mountinfo", "700 690 0:33 /docker/abc /sys/fs/cgroup/memory ro,nosuid - cgroup cgroup rw,memory\n"},
      {"sys/fs/cgroup/memory/memory.limit_in_bytes", mib(384)},
      {"sys/fs/cgroup/memory/memory.usage_in_bytes", mib(100)}},
     384, 100},
    {"v1 container under a limit set above it, which it sees only in hierarchical_memory_limit",
     {{"proc/self/cgroup", "4:memory:/\n"},
      {"proc/self/mountinfo", "700 690 0:33 / /sys/fs/cgroup/memory ro - cgroup cgroup rw,memory\n"},
      {"sys/fs/cgroup/memory/memory.limit_in_bytes", v1_none},
      {"sys/fs/cgroup/memory/memory.usage_in_bytes", mib(50)},
      {"sys/fs/cgroup/memory/memory.stat", "hierarchical_memory_limit " + mib(256) + "total_cache 0\n"}},
     256, 50},
    {"v1 unlimited at every level, as the kernel's huge value",
     {{"proc/self/cgroup", "4:memory:/a\n"},
      {"proc/self/mountinfo", v1_mount},
      {"sys/fs/cgroup/memory/memory.limit_in_bytes", v1_none},
      {"sys/fs/cgroup/memory/a/memory.limit_in_bytes", v1_none},
      {"sys/fs/cgroup/memory/a/memory.usage_in_bytes", mib(10)},
      {"sys/fs/cgroup/memory/a/memory.stat", "hierarchical_memory_limit " + v1_none}},
     0, 0},
    // the limits at /slow (the cpu hierarchy's path for it) and under a mount of
    // another part of the memory hierarchy are not this process's
    {"several cgroup mounts: the memory controller's, at its own hierarchy's path, where the mount shows it",
     {{"proc/self/cgroup", "9:name=systemd:/\n4:memory:/process_api/x\n3:cpu,cpuacct:/slow\n0::/\n"},
      {"proc/self/mountinfo",
       "32 23 0:29 / /sys/fs/cgroup rw shared:9 - tmpfs tmpfs rw,mode=755\n"
       "33 32 0:30 / /sys/fs/cgroup/cpu,cpuacct rw shared:10 - cgroup cgroup rw,cpu,cpuacct\n"
       "41 32 0:38 / /sys/fs/cgroup/systemd rw shared:18 - cgroup cgroup rw,xattr,name=systemd\n"
       "80 40 0:33 /other /mnt/other rw master:17 - cgroup cgroup rw,memory\n"
       "36 32 0:33 / /sys/fs/cgroup/memory rw shared:17 - cgroup cgroup rw,memory\n"
       "42 32 0:39 / /sys/fs/cgroup/unified rw shared:19 - cgroup2 cgroup2 rw\n"},
      {"sys/fs/cgroup/unified/cgroup.controllers", "\n"},
      {"sys/fs/cgroup/memory/memory.limit_in_bytes", v1_none},
      {"sys/fs/cgroup/memory/slow/memory.limit_in_bytes", mib(64)},
      {"sys/fs/cgroup/memory/process_api/memory.limit_in_bytes", v1_none},
      {"sys/fs/cgroup/memory/process_api/x/memory.limit_in_bytes", mib(384)},
      {"sys/fs/cgroup/memory/process_api/x/memory.usage_in_bytes", mib(100)},
      {"mnt/other/memory.limit_in_bytes", mib(32)}},
     384, 100},
    {"a mount point with a space, which mountinfo writes as \\040",
     {{"proc/self/cgroup", "0::/a\n"},
      {"proc/self/mountinfo", "25 1 0:23 / /mnt/cgroup\\040v2 rw - cgroup2 none rw\n"},
      {"mnt/cgroup v2/a/memory.max", mib(100)},
      {"mnt/cgroup v2/a/memory.current", mib(1)}},
     100, 1},
    {"v2 without its memory controller: no memory files",
     {{"proc/self/cgroup", "0::/a\n"},
      {"proc/self/mountinfo", v2_mount},
      {"sys/fs/cgroup/a/cgroup.procs", "1\n"}},
     0, 0},
    {"no /proc/self/mountinfo",
     {{"proc/self/cgroup", "0::/\n"},
      {"sys/fs/cgroup/memory.max", mib(100)}},
     0, 0},
    {"no files at all", {}, 0, 0},
};

void PrintTo(const tree_case& c, std::ostream* os) { *os << c.what; }

class limits_cgroup_tree : public ::testing::TestWithParam<tree_case> {};

TEST_P(limits_cgroup_tree, gives_the_binding_level) {
    const tree_case& c = GetParam();
    scratch root;
    lay_out(root, c.files);
    const auto found = named(memory_limits(root.dir.string()), cgroup_what);
    if (c.limit_mib == 0) {
        EXPECT_TRUE(found.empty()) << "limit " << found[0].limit << ", used " << found[0].used;
        return;
    }
    ASSERT_EQ(found.size(), 1u);
    EXPECT_EQ(found[0].limit, c.limit_mib * MiB);
    EXPECT_EQ(found[0].used, c.used_mib * MiB);
}

INSTANTIATE_TEST_SUITE_P(table, limits_cgroup_tree, ::testing::ValuesIn(tree_cases),
                         [](const auto& info) { return "case" + std::to_string(info.index); });

// ---- Physical memory ---------------------------------------------------------

// The system's count of pages, with this process's peak resident set used:
// neither needs a read of /proc, slow in a new process.
TEST(limits_physical, is_the_system_s_count_of_pages_with_the_peak_resident_set_used) {
    const long pages = sysconf(_SC_PHYS_PAGES), page = sysconf(_SC_PAGESIZE);
    ASSERT_GT(pages, 0);
    rusage usage{};
    ASSERT_EQ(getrusage(RUSAGE_SELF, &usage), 0);
    scratch root;
    lay_out(root, {{"proc/self/status", "VmRSS:\t   12288 kB\n"}});  // not what it reads
    const auto found = named(memory_limits(root.dir.string()), physical_what);
    ASSERT_EQ(found.size(), 1u);
    EXPECT_EQ(found[0].limit, std::uint64_t(pages) * std::uint64_t(page));
    EXPECT_GE(found[0].used, std::uint64_t(usage.ru_maxrss) * 1024);
    EXPECT_NE(found[0].used, 12 * MiB);
}

// ---- In a child process, under real limits -----------------------------------

// Runs `work` in a child process and gives back the text it returned.
std::string in_child(const std::function<std::string()>& work) {
    int pipe_ends[2];
    if (::pipe(pipe_ends) != 0) ADD_FAILURE() << "pipe: " << std::strerror(errno);
    const pid_t pid = ::fork();
    if (pid == 0) {
        ::close(pipe_ends[0]);
        const std::string text = work();
        for (std::size_t at = 0; at < text.size();) {
            const ssize_t n = ::write(pipe_ends[1], text.data() + at, text.size() - at);
            if (n <= 0) ::_exit(2);
            at += std::size_t(n);
        }
        ::_exit(0);
    }
    ::close(pipe_ends[1]);
    std::string text;
    char buffer[4096];
    for (ssize_t n; (n = ::read(pipe_ends[0], buffer, sizeof buffer)) > 0;) text.append(buffer, std::size_t(n));
    ::close(pipe_ends[0]);
    int status = 0;
    ::waitpid(pid, &status, 0);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "the child ended with status " << status;
    return text;
}

// "limit used" of the limit named `what`, or "none".
std::string figures(const std::vector<memory_limit>& limits, const char* what) {
    const auto found = named(limits, what);
    if (found.size() != 1) return "none";
    return std::to_string(found[0].limit) + " " + std::to_string(found[0].used);
}

// A figure of this process's /proc/self/status, in bytes.
std::uint64_t status_bytes(const std::string& key) {
    std::istringstream status(read_file("/proc/self/status"));
    for (std::string line; std::getline(status, line);)
        if (line.compare(0, key.size() + 1, key + ":") == 0) return std::stoull(line.substr(key.size() + 1)) * 1024;
    return 0;
}

struct rlimit_case {
    const char* name;
    const char* what;
    int resource;
    const char* counted;     // the figure of /proc/self/status counted against it
    std::uint64_t fake_mib;  // that figure in the fake tree's status
};

const rlimit_case rlimit_cases[] = {
    {"address_space", "its address-space limit (ulimit -v)", RLIMIT_AS, "VmSize", 800},
    {"data", "its data-size limit (ulimit -d)", RLIMIT_DATA, "VmData", 50},
};

void PrintTo(const rlimit_case& c, std::ostream* os) { *os << c.what; }

class limits_rlimit : public ::testing::TestWithParam<rlimit_case> {};

// The limit is set 2 GiB above what the child counts already, not at a fixed
// figure: under AddressSanitizer the reserved shadow memory alone counts terabytes.
TEST_P(limits_rlimit, reported_with_what_counts_against_it) {
    const rlimit_case& c = GetParam();
    const auto resource = static_cast<decltype(RLIMIT_AS)>(c.resource);
    scratch root;
    lay_out(root, {{"proc/self/status", "VmSize:\t  819200 kB\nVmRSS:\t   12288 kB\nVmData:\t   51200 kB\n"}});
    const std::string seen = in_child([&] {
        rlimit l{};
        ::getrlimit(resource, &l);
        const std::uint64_t before = status_bytes(c.counted), wanted = before + 2 * GiB;
        if (l.rlim_max != RLIM_INFINITY && l.rlim_max < wanted) return std::string("hard limit too low");
        l.rlim_cur = wanted;
        if (::setrlimit(resource, &l) != 0) return std::string("setrlimit failed");
        const std::string real = figures(memory_limits(), c.what), after = std::to_string(status_bytes(c.counted));
        return std::to_string(wanted) + " " + std::to_string(before) + " " + after + " " + real + " " +
               figures(memory_limits(root.dir.string()), c.what);
    });
    if (seen == "hard limit too low") GTEST_SKIP() << "the hard limit leaves no 2 GiB above what is counted";
    std::istringstream fields(seen);
    std::uint64_t wanted = 0, before = 0, after = 0, limit = 0, used = 0, fake_limit = 0, fake_used = 0;
    ASSERT_TRUE(fields >> wanted >> before >> after >> limit >> used >> fake_limit >> fake_used) << seen;
    EXPECT_EQ(limit, wanted);
    // what memory_limits itself allocates between the two readings, at most
    const std::uint64_t slack = 4 * MiB;
    EXPECT_GE(used + slack, std::min(before, after)) << seen;
    EXPECT_LE(used, std::max(before, after) + slack) << seen;
    EXPECT_EQ(fake_limit, wanted);
    EXPECT_EQ(fake_used, c.fake_mib * MiB);
}

INSTANTIATE_TEST_SUITE_P(table, limits_rlimit, ::testing::ValuesIn(rlimit_cases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(limits_here, a_child_in_a_cgroup_of_384_MiB_is_told_so) {
    const memory_cgroup made(384 * MiB);
    if (!made.made()) GTEST_SKIP() << made.why();
    const fs::path dir = made.dir();
    const std::string seen = in_child([&] {
        write_file(dir / "cgroup.procs", std::to_string(::getpid()));
        if (read_file("/proc/self/cgroup").find(dir.filename().string()) == std::string::npos)
            return std::string("not moved");
        std::vector<char> block(64 * MiB);
        for (std::size_t at = 0; at < block.size(); at += 4096)
            static_cast<volatile char*>(block.data())[at] = 1;  // charged to the cgroup as the child writes it
        return figures(memory_limits(), cgroup_what);
    });
    std::istringstream fields(seen);
    std::uint64_t limit = 0, used = 0;
    ASSERT_TRUE(fields >> limit >> used) << seen;
    EXPECT_EQ(limit, 384 * MiB);
    EXPECT_GE(used, 64 * MiB);
    EXPECT_LT(used, 384 * MiB);
}

// ---- Messages ------------------------------------------------------------------

struct bytes_case {
    std::uint64_t bytes;
    const char* text;
};

TEST(limits_about_bytes, binary_units_a_tenth_below_ten_whole_above) {
    const bytes_case cases[] = {
        {0, "0 bytes"},
        {1, "1 byte"},
        {512, "512 bytes"},
        {1023, "1023 bytes"},
        {1024, "1 KiB"},
        {1536, "1.5 KiB"},
        {900 * 1024, "900 KiB"},
        {10188, "9.9 KiB"},               // 9.949
        {10189, "10 KiB"},                // 9.950: rounds to 10.0, which takes no tenth
        {1023 * 1024 + 511, "1023 KiB"},  // 1023.499
        {1023 * 1024 + 512, "1 MiB"},     // 1023.5 would round to 1024 KiB
        {4'000'000, "3.8 MiB"},
        {384 * MiB, "384 MiB"},
        {GiB + 50 * MiB, "1 GiB"},        // 1.049
        {2'791'728'742, "2.6 GiB"},       // 2.6 GiB less 0.4 bytes
        {1536 * GiB, "1.5 TiB"},
        {~std::uint64_t(0), "16 EiB"},
    };
    for (const bytes_case& c : cases) EXPECT_EQ(about_bytes(c.bytes), c.text) << c.bytes << " bytes";
}

TEST(limits_room_left, names_the_room_the_limit_and_what_sets_it) {
    EXPECT_EQ(room_left({cgroup_what, 384 * MiB, 172 * MiB}), "212 MiB left of 384 MiB, the memory limit of its cgroup");
    EXPECT_EQ(room_left({"its address-space limit (ulimit -v)", 2 * GiB, 3 * GiB}),
              "0 bytes left of 2 GiB, its address-space limit (ulimit -v)");
}

TEST(limits_tightest, is_the_least_room_not_the_least_limit) {
    EXPECT_EQ(tightest({}), nullptr);
    const std::vector<memory_limit> limits = {
        {physical_what, 16 * GiB, 1 * GiB},
        {cgroup_what, 384 * MiB, 100 * MiB},
        {"its address-space limit (ulimit -v)", 1 * GiB, 900 * MiB},
    };
    EXPECT_EQ(tightest(limits), &limits[2]);
    const std::vector<memory_limit> overdrawn = {
        {cgroup_what, 384 * MiB, 100 * MiB},
        {"its data-size limit (ulimit -d)", 1 * GiB, 2 * GiB},
    };
    EXPECT_EQ(tightest(overdrawn), &overdrawn[1]);
}

}  // namespace
}  // namespace varnel::testing
