/*
 * Resolves an output's name to the file it leads to, then names and recognises the temporary files
 * written beside it. `resolve_output` follows links one hop at a time, refusing those the system
 * would refuse to follow. `temp_stem` cuts the file name so a temporary name built from it still
 * fits the directory. `temp_name` builds `.stem.XXXXXXXX.tmp` with a suffix mixed from the clock,
 * the attempt and the process. `is_temp_name` accepts exactly that shape, so a killed run's
 * leftovers can be found again.
 */
#include "base/output_paths.h"

#include <cerrno>
#include <chrono>
#include <cstdint>
#include <system_error>

#include "base/file_calls.h"
#include "base/system.h"

namespace varnel {

namespace fs = std::filesystem;

namespace {

// The suffix letters; `is_letter` checks the same set, so a name `temp_name` made always passes
// `is_temp_name`.
constexpr char letters[] = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
constexpr std::size_t suffix_length = 8;
// 14 characters around the stem: a stem of 241 characters gives a name of exactly 255.
constexpr std::size_t added = 1 + 1 + suffix_length + 4;  // ".", ".", the suffix, ".tmp"

bool is_letter(path_text::value_type c) {
    for (const char* l = letters; *l != '\0'; ++l)
        if (c == path_text::value_type(*l)) return true;
    return false;
}

path_text text_of(const char* ascii) {
    path_text t;
    for (; *ascii != '\0'; ++ascii) t += path_text::value_type(*ascii);
    return t;
}

#if !defined(_WIN32)
// As the system decides whether a link may be followed (its protection of
// links in world-writable sticky directories, which it applies to root too).
bool may_follow(const fs::path& link, const struct stat& info) {
    if (info.st_uid == geteuid()) return true;
    struct stat dir;
    if (::stat(directory_of(link).c_str(), &dir) != 0) return true;  // the open fails on its own
    // Only a directory both sticky and world-writable restricts links, so both bits must be set.
    if ((dir.st_mode & (S_ISVTX | S_IWOTH)) != (S_ISVTX | S_IWOTH)) return true;
    return dir.st_uid == info.st_uid;
}
#endif

}  // namespace

int resolve_output(const char* name, fs::path& target) {
    fs::path p = name;
    for (int hops = 0;; ++hops) {
        std::error_code ec;
#if defined(_WIN32)
        if (!fs::is_symlink(fs::symlink_status(p, ec))) break;
#else
        struct stat info;
        if (::lstat(p.c_str(), &info) != 0 || !S_ISLNK(info.st_mode)) break;
        if (!may_follow(p, info)) return EACCES;
#endif
        // A loop, such as a link to itself, stops after 40 hops with ELOOP.
        if (hops == 40) return ELOOP;
        const fs::path next = fs::read_symlink(p, ec);
        if (ec) return ec.value();
        // A relative link target is read from the link's own directory, not the current one.
        p = next.is_absolute() ? next : p.parent_path() / next;
    }
    target = p;
    return 0;
}

path_text temp_stem(const fs::path& target) {
    path_text stem = target.filename().native();
    if (stem.size() + added <= 255) return stem;  // a name every system takes; else the directory says
    const std::size_t most = name_max(directory_of(target));
    // When the directory allows no more than the 14 added characters, the stem keeps one
    // character.
    const std::size_t room = most > added ? most - added : 1;
    if (stem.size() > room) stem.resize(room);
    return stem;
}

fs::path temp_name(const fs::path& dir, const path_text& stem, unsigned attempt) {
    // The attempt, an address and the process id are mixed in, so retries, and runs started at the
    // same tick, draw different names.
    std::uint64_t x = std::uint64_t(std::chrono::steady_clock::now().time_since_epoch().count()) ^
                      (std::uint64_t(attempt) << 40) ^ std::uint64_t(reinterpret_cast<std::uintptr_t>(&x));
#if defined(_WIN32)
    x ^= std::uint64_t(GetCurrentProcessId()) << 20;
#else
    x ^= std::uint64_t(getpid()) << 20;
#endif
    path_text name = text_of(".");  // hidden where a leading dot hides a file
    name += stem;
    name += text_of(".");
    for (std::size_t k = 0; k < suffix_length; ++k) {
        x = (x ^ (x >> 31)) * 0x9e3779b97f4a7c15u;  // mixes the bits before each letter
        // The length of `letters` less its terminating NUL: 62 choices per letter.
        name += path_text::value_type(letters[(x >> 32) % (sizeof letters - 1)]);
    }
    name += text_of(".tmp");
    return dir / name;
}

bool is_temp_name(const path_text& name, const path_text& stem) {
    const path_text head = text_of(".") + stem + text_of("."), tail = text_of(".tmp");
    // The length must be exact, so a longer name that merely starts with the stem is never taken
    // for a temporary file.
    if (name.size() != head.size() + suffix_length + tail.size() || name.compare(0, head.size(), head) != 0 ||
        name.compare(name.size() - tail.size(), tail.size(), tail) != 0)
        return false;
    for (std::size_t k = head.size(); k < head.size() + suffix_length; ++k)
        if (!is_letter(name[k])) return false;
    return true;
}

}  // namespace varnel
