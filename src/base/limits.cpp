#include "base/limits.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <iterator>
#include <optional>
#include <string_view>

#include "base/system.h"

namespace varnel {
namespace {

constexpr const char* physical_what = "this machine's physical memory";

#if !defined(_WIN32)

constexpr const char* cgroup_what = "the memory limit of its cgroup";
// cgroup v1 says "no limit" with the largest multiple of a page below 2^63; no real limit comes near.
constexpr std::uint64_t v1_unlimited = std::uint64_t(1) << 62;

std::optional<std::string> read_text(const std::string& path) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return std::nullopt;
    std::string text;
    char block[4096];
    for (ssize_t got; (got = ::read(fd, block, sizeof block)) > 0;) text.append(block, std::size_t(got));
    ::close(fd);
    return text;
}

bool exists(const std::string& path) { return ::access(path.c_str(), F_OK) == 0; }

std::string_view trimmed(std::string_view s) {
    const auto first = s.find_first_not_of(" \t\n");
    if (first == std::string_view::npos) return {};
    return s.substr(first, s.find_last_not_of(" \t\n") - first + 1);
}

std::optional<std::uint64_t> number(std::string_view text) {
    text = trimmed(text);
    std::uint64_t value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (error != std::errc() || end != text.data() + text.size() || text.empty()) return std::nullopt;
    return value;
}

std::optional<std::uint64_t> file_number(const std::string& path) {
    const auto text = read_text(path);
    return text ? number(*text) : std::nullopt;
}

// The number after `key` at the start of a line: "file 4096", "VmRSS:\t 1200 kB".
std::optional<std::uint64_t> field(std::string_view text, std::string_view key) {
    for (std::size_t at = 0; at < text.size();) {
        std::size_t end = text.find('\n', at);
        if (end == std::string_view::npos) end = text.size();
        const std::string_view line = text.substr(at, end - at);
        at = end + 1;
        if (line.size() <= key.size() || line.substr(0, key.size()) != key) continue;
        if (line[key.size()] != ' ' && line[key.size()] != '\t') continue;
        std::string_view value = trimmed(line.substr(key.size()));
        return number(value.substr(0, value.find_first_of(" \t")));
    }
    return std::nullopt;
}

std::uint64_t less(std::uint64_t a, std::uint64_t b) { return a > b ? a - b : 0; }

std::vector<std::string_view> split(std::string_view s, char by) {
    std::vector<std::string_view> parts;
    for (std::size_t at = 0;;) {
        const std::size_t end = s.find(by, at);
        parts.push_back(s.substr(at, end == std::string_view::npos ? std::string_view::npos : end - at));
        if (end == std::string_view::npos) return parts;
        at = end + 1;
    }
}

bool lists(std::string_view comma_separated, std::string_view item) {
    for (std::string_view part : split(comma_separated, ','))
        if (part == item) return true;
    return false;
}

// mountinfo writes a space, tab, newline or backslash in a path as \ and three octal digits.
std::string unescaped(std::string_view s) {
    std::string out;
    for (std::size_t k = 0; k < s.size(); ++k) {
        if (s[k] == '\\' && k + 3 < s.size() && s[k + 1] >= '0' && s[k + 1] <= '3' && s[k + 2] >= '0' &&
            s[k + 2] <= '7' && s[k + 3] >= '0' && s[k + 3] <= '7') {
            out += char((s[k + 1] - '0') * 64 + (s[k + 2] - '0') * 8 + (s[k + 3] - '0'));
            k += 3;
        } else {
            out += s[k];
        }
    }
    return out;
}

struct cgroup_mount {
    bool v2 = false;
    std::string root;   // the cgroup it shows, as the hierarchy names it
    std::string point;  // where it is mounted, without a trailing '/'
};

// The mounts of cgroup2 and of the cgroup v1 memory controller.
std::vector<cgroup_mount> cgroup_mounts(std::string_view mountinfo) {
    std::vector<cgroup_mount> mounts;
    for (std::string_view line : split(mountinfo, '\n')) {
        std::vector<std::string_view> f;
        for (std::string_view word : split(line, ' '))
            if (!word.empty()) f.push_back(word);
        std::size_t dash = 6;  // optional fields stand between the options and "-"
        while (dash < f.size() && f[dash] != "-") ++dash;
        if (dash + 3 >= f.size()) continue;
        const bool v2 = f[dash + 1] == "cgroup2";
        if (!v2 && !(f[dash + 1] == "cgroup" && lists(f[dash + 3], "memory"))) continue;
        std::string point = unescaped(f[4]);
        while (!point.empty() && point.back() == '/') point.pop_back();
        mounts.push_back({v2, unescaped(f[3]), point});
    }
    return mounts;
}

// This process's cgroup in the v2 hierarchy, or in v1's memory hierarchy.
std::optional<std::string> cgroup_path(std::string_view cgroups, bool v2) {
    for (std::string_view line : split(cgroups, '\n')) {
        const std::size_t first = line.find(':'), second = line.find(':', first + 1);
        if (second == std::string_view::npos) continue;
        const std::string_view controllers = line.substr(first + 1, second - first - 1);
        if (v2 ? line.substr(0, first) == "0" && controllers.empty() : lists(controllers, "memory"))
            return std::string(line.substr(second + 1));
    }
    return std::nullopt;
}

// The cgroup below the mount's root ("" for the root itself), or nullopt when
// the mount does not show it. A cgroup namespace shows its own root as "/",
// which the mount then shows.
std::optional<std::string> below(const std::string& cgroup, const std::string& mount_root) {
    if (mount_root == "/") return cgroup.substr(1);
    if (cgroup == mount_root || cgroup == "/") return std::string();
    if (cgroup.compare(0, mount_root.size(), mount_root) == 0 && cgroup[mount_root.size()] == '/')
        return cgroup.substr(mount_root.size() + 1);
    return std::nullopt;
}

// Page cache can be dropped to make room, but not shared memory and tmpfs, which it includes.
std::uint64_t unreclaimable(std::uint64_t charged, std::optional<std::uint64_t> cache,
                            std::optional<std::uint64_t> shared) {
    return less(charged, less(cache.value_or(0), shared.value_or(0)));
}

std::optional<memory_limit> v2_level(const std::string& dir) {
    const auto limit = file_number(dir + "/memory.max");  // "max": none
    if (!limit) return std::nullopt;
    const std::string stat = read_text(dir + "/memory.stat").value_or("");
    return memory_limit{cgroup_what, *limit,
                        unreclaimable(file_number(dir + "/memory.current").value_or(0), field(stat, "file"),
                                      field(stat, "shmem")), true};
}

// `leaf`: the process's own cgroup, whose hierarchical limit also counts its
// ancestors, read where some may be hidden (`hidden`: in a container), with
// `all_seen` then saying it was. memory.stat is read only where it is
// needed: the kernel sums it up on each read.
std::optional<memory_limit> v1_level(const std::string& dir, bool leaf, bool hidden, bool& all_seen) {
    std::optional<std::string> stat;
    auto stat_field = [&](std::string_view name) {
        if (!stat) stat = read_text(dir + "/memory.stat").value_or("");
        return field(*stat, name);
    };
    std::uint64_t limit = file_number(dir + "/memory.limit_in_bytes").value_or(v1_unlimited);
    if (leaf && hidden)
        if (const auto hierarchical = stat_field("hierarchical_memory_limit")) {
            limit = std::min(limit, *hierarchical);
            all_seen = true;
        }
    if (limit >= v1_unlimited) return std::nullopt;
    const auto usage = file_number(dir + "/memory.usage_in_bytes").value_or(0);
    const bool total = stat_field("total_cache").has_value();
    return memory_limit{cgroup_what, limit,
                        total ? unreclaimable(usage, stat_field("total_cache"), stat_field("total_shmem"))
                              : unreclaimable(usage, stat_field("cache"), stat_field("shmem")), true};
}

// The mounts that show this process's cgroup (`cgroups` its lines): where
// systems mount them, when this process's own cgroup is there (which the
// kernel's table of mounts, slow to read, need not then be), else that table's.
std::vector<cgroup_mount> mounts_showing(const std::string& base, std::string_view cgroups) {
    std::vector<cgroup_mount> usual;
    bool unusual = false;
    for (const bool v2 : {true, false}) {
        const auto path = cgroup_path(cgroups, v2);
        if (!path || path->empty() || path->front() != '/') continue;
        // a v2 cgroup's directory holds cgroup.controllers, a v1 memory cgroup's memory.limit_in_bytes
        const char* points[] = {v2 ? "/sys/fs/cgroup" : "/sys/fs/cgroup/memory", v2 ? "/sys/fs/cgroup/unified" : nullptr};
        bool found = false;
        for (const char* point : points)
            if (!found && point != nullptr &&
                exists(base + point + *path + (v2 ? "/cgroup.controllers" : "/memory.limit_in_bytes"))) {
                usual.push_back({v2, "/", base + point});
                found = true;
            }
        unusual |= !found;
    }
    if (!unusual) return usual;
    std::vector<cgroup_mount> mounts = cgroup_mounts(read_text(base + "/proc/self/mountinfo").value_or(""));
    for (cgroup_mount& m : mounts) m.point = base + m.point;
    return mounts;
}

// The level of this process's cgroup, or of an ancestor, with the least room.
std::optional<memory_limit> cgroup_limit(const std::string& base) {
    const auto cgroups = read_text(base + "/proc/self/cgroup");
    if (!cgroups) return std::nullopt;
    std::optional<memory_limit> least;
    for (const cgroup_mount& m : mounts_showing(base, *cgroups)) {
        const auto path = cgroup_path(*cgroups, m.v2);
        if (!path || path->empty() || path->front() != '/') continue;
        const auto rest = below(*path, m.root);
        if (!rest) continue;
        const std::string& top = m.point;
        const std::string own = rest->empty() ? top : top + "/" + *rest;
        const bool hidden = m.root != "/" || *path == "/";  // ancestors above the mount's root
        bool all_seen = false;
        for (std::string dir = own;; dir.erase(dir.rfind('/'))) {
            const auto level = m.v2 ? v2_level(dir) : v1_level(dir, dir == own, hidden, all_seen);
            if (level && (!least || level->room() < least->room())) least = level;
            if (!level && all_seen) break;  // no ancestor has a limit either
            if (dir.size() <= top.size()) break;
        }
    }
    return least;
}

#endif

}  // namespace

#if defined(_WIN32)

std::vector<memory_limit> memory_limits(const std::string&) {
    std::vector<memory_limit> limits;
    PROCESS_MEMORY_COUNTERS_EX counters{};
    counters.cb = sizeof counters;
    if (!K32GetProcessMemoryInfo(GetCurrentProcess(), reinterpret_cast<PROCESS_MEMORY_COUNTERS*>(&counters),
                                 sizeof counters))
        counters = {};
    JOBOBJECT_EXTENDED_LIMIT_INFORMATION job{};
    if (QueryInformationJobObject(nullptr, JobObjectExtendedLimitInformation, &job, sizeof job, nullptr)) {
        // The job's own figure is not to be had: its other processes go uncounted.
        const DWORD flags = job.BasicLimitInformation.LimitFlags;
        if (flags & JOB_OBJECT_LIMIT_PROCESS_MEMORY)
            limits.push_back({"the memory limit of its job for each process", job.ProcessMemoryLimit,
                              counters.PrivateUsage});
        if (flags & JOB_OBJECT_LIMIT_JOB_MEMORY)
            limits.push_back({"the memory limit of its job", job.JobMemoryLimit, counters.PrivateUsage, true});
    }
    MEMORYSTATUSEX status;
    status.dwLength = sizeof status;
    if (GlobalMemoryStatusEx(&status))
        limits.push_back({physical_what, status.ullTotalPhys, counters.WorkingSetSize, true});
    return limits;
}

#else

std::vector<memory_limit> memory_limits(const std::string& root) {
    std::string base = root;
    while (!base.empty() && base.back() == '/') base.pop_back();
    std::vector<memory_limit> limits;
    if (auto cgroup = cgroup_limit(base)) limits.push_back(*cgroup);

    // what counts against each, read only where a limit needs it
    std::optional<std::string> status;
    const auto status_bytes = [&](std::string_view key) {
        if (!status) status = read_text(base + "/proc/self/status").value_or("");
        return field(*status, key).value_or(0) * 1024;
    };
    const auto add_rlimit = [&](auto resource, const char* what, std::string_view counted) {
        rlimit l{};
        if (getrlimit(resource, &l) == 0 && l.rlim_cur != RLIM_INFINITY)
            limits.push_back({what, std::uint64_t(l.rlim_cur), status_bytes(counted)});
    };
#if defined(RLIMIT_AS)
    add_rlimit(RLIMIT_AS, "its address-space limit (ulimit -v)", "VmSize:");
#endif
#if defined(RLIMIT_DATA)
    // Linux counts every private writable mapping against it, anonymous ones included.
    add_rlimit(RLIMIT_DATA, "its data-size limit (ulimit -d)", "VmData:");
#endif

    std::uint64_t physical = 0;
#if defined(_SC_PHYS_PAGES)
    const long pages = sysconf(_SC_PHYS_PAGES), page = sysconf(_SC_PAGESIZE);
    if (pages > 0 && page > 0) physical = std::uint64_t(pages) * std::uint64_t(page);
#endif
    // the most this process has held yet, which the system keeps without a read of /proc
    rusage usage{};
    const std::uint64_t resident = getrusage(RUSAGE_SELF, &usage) == 0 ? std::uint64_t(usage.ru_maxrss) * 1024 : 0;
    if (physical != 0) limits.push_back({physical_what, physical, resident, true});
    return limits;
}

#endif

const memory_limit* tightest(const std::vector<memory_limit>& limits) {
    const memory_limit* least = nullptr;
    for (const memory_limit& l : limits)
        if (least == nullptr || l.room() < least->room()) least = &l;
    return least;
}

std::string about_bytes(std::uint64_t bytes) {
    if (bytes < 1024) return std::to_string(bytes) + (bytes == 1 ? " byte" : " bytes");
    static const char* const units[] = {"KiB", "MiB", "GiB", "TiB", "PiB", "EiB"};
    double value = double(bytes) / 1024;
    std::size_t unit = 0;
    // 1023.5 of a unit would round to 1024 of it
    for (; value >= 1023.5 && unit + 1 < std::size(units); ++unit) value /= 1024;
    if (value >= 9.95) return std::to_string(std::llround(value)) + " " + units[unit];
    const long long tenths = std::llround(value * 10);
    std::string text = std::to_string(tenths / 10);
    if (tenths % 10 != 0) {
        text += '.';
        text += char('0' + tenths % 10);
    }
    return text + " " + units[unit];
}

std::string room_left(const memory_limit& l) {
    return about_bytes(l.room()) + " left of " + about_bytes(l.limit) + ", " + l.what;
}

}  // namespace varnel
