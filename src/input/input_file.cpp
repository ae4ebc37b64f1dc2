/*
 * Opens "input_file" and records which file it reached (device, file number, size and last-write
 * time), so two opens can be compared for equality. Windows and POSIX each have their own branch.
 * Both branches refuse anything that is not a regular disk file by returning null with `err` set
 * to 0. The file also looks for a similarly named file in the working directory and turns `err`
 * into message text.
 */
#include "input/input_file.h"

#include <cerrno>
#include <algorithm>
#include <cstring>
#include <filesystem>
#include <string_view>
#include <system_error>

#include "base/output.h"
#include "base/text.h"
#include "base/system.h"

namespace varnel {

#if defined(_WIN32)

bool identity_of(std::FILE* f, file_identity& id) {
    BY_HANDLE_FILE_INFORMATION info;
    // The Windows handle behind the C runtime's descriptor for `f`.
    if (!GetFileInformationByHandle(reinterpret_cast<HANDLE>(_get_osfhandle(_fileno(f))), &info)) return false;
    id.device = info.dwVolumeSerialNumber;
    id.file = (std::uint64_t(info.nFileIndexHigh) << 32) | info.nFileIndexLow;
    id.size = (std::uint64_t(info.nFileSizeHigh) << 32) | info.nFileSizeLow;
    // The raw FILETIME tick count; it can only be compared with other identities taken on the same
    // system.
    id.modified = std::int64_t((std::uint64_t(info.ftLastWriteTime.dwHighDateTime) << 32) | info.ftLastWriteTime.dwLowDateTime);
    return true;
}

std::FILE* open_input(file_identity& id, int& err) {
    errno = 0;
    std::FILE* f = std::fopen("input_file", "rb");
    if (f == nullptr) {
        err = open_error("input_file", errno);
        return nullptr;
    }
    // A pipe or a device is closed and reported with `err` 0, the same meaning the POSIX branch
    // gives to a file that is not regular.
    if (GetFileType(reinterpret_cast<HANDLE>(_get_osfhandle(_fileno(f)))) != FILE_TYPE_DISK || !identity_of(f, id)) {
        std::fclose(f);
        err = 0;
        return nullptr;
    }
    return f;
}

#else

namespace {
file_identity identity(const struct stat& info) {
    // Last modification in nanoseconds: seconds times 10^9 plus the nanosecond part.
    return {std::uint64_t(info.st_dev), std::uint64_t(info.st_ino), std::uint64_t(info.st_size),
            std::int64_t(info.st_mtim.tv_sec) * 1000000000 + info.st_mtim.tv_nsec};
}
}  // namespace

bool identity_of(std::FILE* f, file_identity& id) {
    struct stat info;
    if (fstat(fileno(f), &info) != 0) return false;
    id = identity(info);
    return true;
}

std::FILE* open_input(file_identity& id, int& err) {
    // With O_NONBLOCK, opening a FIFO that has no writer returns at once instead of blocking; the
    // flag is cleared below before any read.
    const int fd = ::open("input_file", O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
    if (fd < 0) {
        err = errno;
        return nullptr;
    }
    struct stat info;
    // An fstat failure gives its errno, a directory gives EISDIR, and a regular file gives 0.
    // Anything else gives -1, a marker that later becomes 0.
    err = fstat(fd, &info) != 0 ? errno : S_ISDIR(info.st_mode) ? EISDIR : S_ISREG(info.st_mode) ? 0 : -1;
    std::FILE* f = nullptr;
    if (err == 0 && fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) & ~O_NONBLOCK) != 0) err = errno;
    if (err == 0 && (f = fdopen(fd, "rb")) == nullptr) err = errno;
    if (f == nullptr) {
        ::close(fd);
        // The -1 marker becomes 0, so `open_input_reason` reports "not a regular file".
        if (err < 0) err = 0;
        return nullptr;
    }
    id = identity(info);
    return f;
}

#endif

std::string input_file_lookalike() {
    constexpr std::string_view stem = "input_file.";
    std::string found;
    std::error_code ec;
    // Any iteration error ends the search quietly with whatever name has been found. An error from
    // `is_directory` counts as "not a directory".
    for (std::filesystem::directory_iterator it(".", ec), end; !ec && it != end; it.increment(ec)) {
        if (std::error_code kind; it->is_directory(kind)) continue;
        const std::string name = it->path().filename().string();
        // The name must be longer than "input_file." itself. The smallest such name in std::string
        // comparison is kept.
        if (name.size() > stem.size() && equal_ignoring_case(std::string_view(name).substr(0, stem.size()), stem) &&
            (found.empty() || name < found))
            found = name;
    }
    return found;
}

std::string open_input_reason(int err) { return err == 0 ? "not a regular file" : std::strerror(err); }

}  // namespace varnel
