// What memory this process may still take: the limits a container, a batch
// scheduler, the shell or the machine set on it, each with what already counts
// against it, so a run can be refused before work a limit would kill it for.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace varnel {

// One limit on the memory of this process, and what counts against it now.
struct memory_limit {
    // For a message, after the figure: "the memory limit of its cgroup",
    // "its address-space limit (ulimit -v)", "this machine's physical memory", ...
    const char* what = "";
    std::uint64_t limit = 0;  // bytes
    std::uint64_t used = 0;   // bytes already counted against it, for this process (or its cgroup) now
    bool shared = false;      // with other processes (a cgroup's, the machine's), not this process's own
    std::uint64_t room() const { return used < limit ? limit - used : 0; }
};

// Every limit that applies to this process now; an unlimited or unknown one is
// left out. On Linux the files of /proc and of the cgroup hierarchies are looked
// up under `root`, so that a test can lay out a tree of its own.
std::vector<memory_limit> memory_limits(const std::string& root = "/");

// The limit with the least room, or null when there is none.
const memory_limit* tightest(const std::vector<memory_limit>& limits);

// "384 MiB", "2.6 GiB", "900 KiB", "512 bytes": binary units, rounded to the
// nearest tenth below 10 of a unit and to the nearest whole from 10, a tenth
// of 0 left out ("1 GiB").
std::string about_bytes(std::uint64_t bytes);

// "212 MiB left of 384 MiB, the memory limit of its cgroup"
std::string room_left(const memory_limit& l);

}  // namespace varnel
