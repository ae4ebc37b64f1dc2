/*
 * Puts the POSIX and Windows file calls needed for writing outputs behind one set of functions.
 * Most of them return 0 or an errno value. On Windows, last_error_errno turns system errors into
 * errno codes, so callers test the same values on both systems. The checks ask ahead of time what
 * an open or rename would refuse. The remaining calls create, sync, replace and remove files, and
 * end the process.
 */
#include "base/file_calls.h"

#include <cerrno>

#include "base/system.h"


namespace varnel {

namespace fs = std::filesystem;

// A bare name such as "out.txt" has no parent, so "." is used to give stat and pathconf a real
// directory.
fs::path directory_of(const fs::path& file) { return file.has_parent_path() ? file.parent_path() : fs::path("."); }

#if defined(_WIN32)

namespace {

// Any error not listed here becomes EIO; a sharing violation is reported as EACCES.
int last_error_errno() {
    switch (GetLastError()) {
    case ERROR_FILE_NOT_FOUND:
    case ERROR_PATH_NOT_FOUND: return ENOENT;
    case ERROR_ACCESS_DENIED:
    case ERROR_SHARING_VIOLATION: return EACCES;
    case ERROR_FILE_EXISTS:
    case ERROR_ALREADY_EXISTS: return EEXIST;
    case ERROR_DISK_FULL:
    case ERROR_HANDLE_DISK_FULL: return ENOSPC;
    case ERROR_WRITE_PROTECT: return EROFS;
    default: return EIO;
    }
}

}  // namespace

// Mode 2 asks only for write access.
int check_writable(const fs::path& file) { return _waccess(file.c_str(), 2) == 0 ? 0 : errno; }

// A read-only file is refused by check_writable; Windows has no sticky directories.
int check_replaceable(const fs::path&) { return 0; }

// Shared for deletion, so that a stopped run can remove it while it is open.
std::FILE* create_exclusive(const fs::path& file, int& err) {
    // CREATE_NEW fails when the file exists, as O_EXCL does.
    HANDLE h = CreateFileW(file.c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                           nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (h == INVALID_HANDLE_VALUE) {
        err = last_error_errno();
        return nullptr;
    }
    // Once the handle becomes a descriptor, closing the descriptor closes the handle; only when
    // that conversion fails is the handle closed directly. Either way the new file is deleted, so
    // its name is free again.
    const int fd = _open_osfhandle(reinterpret_cast<intptr_t>(h), _O_WRONLY | _O_BINARY);
    std::FILE* f = fd < 0 ? nullptr : _fdopen(fd, "wb");
    if (f == nullptr) {
        err = errno;
        if (fd >= 0) _close(fd);
        else CloseHandle(h);
        DeleteFileW(file.c_str());
    }
    return f;
}

void keep_mode(std::FILE*, const fs::path&) {}

void start_writeback(std::FILE*) {}

int sync_to_disk(std::FILE* f) {
    return FlushFileBuffers(reinterpret_cast<HANDLE>(_get_osfhandle(_fileno(f)))) ? 0 : last_error_errno();
}

int replace_file(const fs::path& from, const fs::path& to) {
    return MoveFileExW(from.c_str(), to.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH) ? 0
                                                                                                    : last_error_errno();
}

int remove_file(const fs::path& file) { return DeleteFileW(file.c_str()) ? 0 : last_error_errno(); }

std::size_t name_max(const fs::path&) { return 255; }

void write_error(std::string_view text) { _write(2, text.data(), unsigned(text.size())); }

[[noreturn]] void end_process(int status) {
    // TerminateProcess ends the process without running exit handlers; _exit is reached only if
    // that call returns.
    TerminateProcess(GetCurrentProcess(), UINT(status));
    _exit(status);
}

#else

int check_writable(const fs::path& file) { return faccessat(AT_FDCWD, file.c_str(), W_OK, AT_EACCESS) == 0 ? 0 : errno; }

int check_replaceable(const fs::path& file) {
    struct stat f, dir;
    // A missing file has nothing to replace, so it passes.
    if (::lstat(file.c_str(), &f) != 0) return errno == ENOENT ? 0 : errno;
    if (::stat(directory_of(file).c_str(), &dir) != 0) return errno;
    const uid_t me = geteuid();
    // In a sticky directory only the file's owner, the directory's owner or root may rename over
    // or remove the file.
    if ((dir.st_mode & S_ISVTX) != 0 && me != 0 && f.st_uid != me && dir.st_uid != me) return EPERM;
#if defined(STATX_ATTR_APPEND) && defined(STATX_ATTR_IMMUTABLE)
    struct statx x;
    const auto fixed = STATX_ATTR_APPEND | STATX_ATTR_IMMUTABLE;
    // The attributes count only when the mask shows that the filesystem reports both of them.
    if (statx(AT_FDCWD, file.c_str(), AT_SYMLINK_NOFOLLOW, 0, &x) == 0 && (x.stx_attributes_mask & fixed) == fixed &&
        (x.stx_attributes & fixed) != 0)
        return EPERM;
#endif
    return 0;
}

std::FILE* create_exclusive(const fs::path& file, int& err) {
    // Mode 0666, reduced by the umask, is what fopen gives a new file.
    const int fd = ::open(file.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOCTTY, 0666);
    if (fd < 0) {
        err = errno;
        return nullptr;
    }
    std::FILE* f = fdopen(fd, "wb");
    // The descriptor is closed and the name unlinked, so the exclusive name can be created again.
    if (f == nullptr) {
        err = errno;
        ::close(fd);
        ::unlink(file.c_str());
    }
    return f;
}

void keep_mode(std::FILE* f, const fs::path& target) {
    struct stat was, now;
    // Only the permission bits are copied, and only when the target is a regular file whose bits
    // differ.
    if (::stat(target.c_str(), &was) == 0 && S_ISREG(was.st_mode) && fstat(fileno(f), &now) == 0 &&
        (was.st_mode & 07777) != (now.st_mode & 07777))
        fchmod(fileno(f), was.st_mode & 07777);
}

void start_writeback([[maybe_unused]] std::FILE* f) {
#if defined(SYNC_FILE_RANGE_WRITE)
    // Without sync_file_range this call does nothing.
    sync_file_range(fileno(f), 0, 0, SYNC_FILE_RANGE_WRITE);
#endif
}

int sync_to_disk(std::FILE* f) {
#if defined(_POSIX_SYNCHRONIZED_IO) && _POSIX_SYNCHRONIZED_IO > 0
    return fdatasync(fileno(f)) == 0 ? 0 : errno;
#else
    return fsync(fileno(f)) == 0 ? 0 : errno;
#endif
}

int replace_file(const fs::path& from, const fs::path& to) {
    return ::renameat(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str()) == 0 ? 0 : errno;
}

int remove_file(const fs::path& file) { return ::unlink(file.c_str()) == 0 ? 0 : errno; }

std::size_t name_max(const fs::path& dir) {
    // When pathconf fails or reports no limit, 255 is used.
    const long most = pathconf(dir.empty() ? "." : dir.c_str(), _PC_NAME_MAX);
    return most > 0 ? std::size_t(most) : 255;
}

void write_error(std::string_view text) { [[maybe_unused]] const ssize_t ignored = ::write(2, text.data(), text.size()); }

// _exit skips destructors, exit handlers and the flushing of stdio buffers.
[[noreturn]] void end_process(int status) { _exit(status); }

#endif

}  // namespace varnel
