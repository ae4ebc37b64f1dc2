#include "base/dir_lock.h"

#include <cerrno>
#include <utility>

#include "base/system.h"

namespace varnel {

namespace fs = std::filesystem;

#if defined(_WIN32)

std::string directory_identity(const fs::path& dir, int& err) {
    HANDLE h = CreateFileW(dir.c_str(), FILE_READ_ATTRIBUTES, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                           nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    BY_HANDLE_FILE_INFORMATION info;
    const bool known = h != INVALID_HANDLE_VALUE && GetFileInformationByHandle(h, &info);
    if (h != INVALID_HANDLE_VALUE) CloseHandle(h);
    if (!known) {
        err = GetLastError() == ERROR_ACCESS_DENIED ? EACCES : ENOENT;
        return {};
    }
    return std::to_string(info.dwVolumeSerialNumber) + "-" +
           std::to_string((std::uint64_t(info.nFileIndexHigh) << 32) | info.nFileIndexLow);
}

directory_lock::directory_lock(directory_lock&& other) noexcept : mutex_(std::exchange(other.mutex_, nullptr)) {}

// A mutex in the namespace of every session, so runs of other users and
// sessions see it; one that exists, or that another user made, is another run's.
int directory_lock::take(const fs::path&, const std::string& id) {
    const std::string name = "Global\\varnel-outputs-" + id;
    SetLastError(0);  // a new mutex need not clear an earlier error
    mutex_ = CreateMutexA(nullptr, FALSE, name.c_str());
    const DWORD error = GetLastError();
    if (mutex_ != nullptr && error != ERROR_ALREADY_EXISTS) return 0;
    if (mutex_ != nullptr) CloseHandle(mutex_);
    mutex_ = nullptr;
    return error == ERROR_ALREADY_EXISTS || error == ERROR_ACCESS_DENIED ? EWOULDBLOCK : EACCES;
}

void directory_lock::release() noexcept {
    if (mutex_ != nullptr) CloseHandle(mutex_);
    mutex_ = nullptr;
}

#else

std::string directory_identity(const fs::path& dir, int& err) {
    struct stat info;
    if (::stat(dir.c_str(), &info) != 0) {
        err = errno;
        return {};
    }
    return std::to_string(std::uint64_t(info.st_dev)) + "-" + std::to_string(std::uint64_t(info.st_ino));
}

directory_lock::directory_lock(directory_lock&& other) noexcept
    : fd_(std::exchange(other.fd_, -1)), file_(std::move(other.file_)) {}

// A lock file in the directory, locked while it is open: the directory
// itself cannot always be opened (one the user may write but not read). It
// is removed on release, so a run may find the file it opened removed by the
// run before, and a new one made: it holds the lock only on the file that
// has the name once it is locked.
int directory_lock::take(const fs::path& dir, const std::string&) {
    file_ = dir / ".varnel.lock";
    for (int attempt = 0; attempt < 100; ++attempt) {
        fd_ = ::open(file_.c_str(), O_RDONLY | O_CREAT | O_NOFOLLOW | O_CLOEXEC | O_NOCTTY, 0644);
        // another user's, which the system may not let this one create over (a sticky directory)
        if (fd_ < 0 && errno == EACCES) fd_ = ::open(file_.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NOCTTY);
        if (fd_ < 0) return errno;
        if (flock(fd_, LOCK_EX | LOCK_NB) != 0) {
            const int err = errno == EAGAIN ? EWOULDBLOCK : errno;
            ::close(fd_);
            fd_ = -1;
            return err;
        }
        struct stat held, named;
        if (fstat(fd_, &held) == 0 && ::lstat(file_.c_str(), &named) == 0 && held.st_dev == named.st_dev &&
            held.st_ino == named.st_ino)
            return 0;
        ::close(fd_);
        fd_ = -1;
    }
    return EWOULDBLOCK;
}

void directory_lock::release() noexcept {
    if (fd_ < 0) return;
    ::unlink(file_.c_str());  // while locked: no other run holds this file; one left by a kill is harmless
    ::close(fd_);
    fd_ = -1;
}

#endif

}  // namespace varnel
