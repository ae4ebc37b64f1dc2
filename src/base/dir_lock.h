// A run's lock on a directory it writes outputs in: one run at a time puts
// outputs in place there, so a temporary file there of one of its outputs is
// its own or one a killed run left. Released when the process ends, however.
#pragma once

#include <filesystem>
#include <string>

namespace varnel {

// The directory's identity (its device and file number, not its path's
// text: a link or another spelling reaches the same one); empty if the
// system does not say, with `err` its errno.
std::string directory_identity(const std::filesystem::path& dir, int& err);

class directory_lock {
public:
    directory_lock() = default;
    directory_lock(directory_lock&& other) noexcept;
    directory_lock& operator=(directory_lock&&) = delete;
    ~directory_lock() { release(); }

    // Takes the lock of `dir`, whose identity is `id`: 0, EWOULDBLOCK when
    // another run holds it, or the errno of why it cannot be taken.
    int take(const std::filesystem::path& dir, const std::string& id);
    void release() noexcept;

private:
#if defined(_WIN32)
    void* mutex_ = nullptr;  // named from the directory's identity
#else
    int fd_ = -1;  // open on the lock file, locked
    std::filesystem::path file_;
#endif
};

}  // namespace varnel
