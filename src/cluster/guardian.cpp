#include "cluster/guardian.h"

#if !defined(_WIN32)
#include <csignal>
#include <fcntl.h>
#include <sys/socket.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>
#endif

#include "base/output.h"
#include "run/run.h"

namespace varnel {

#if defined(_WIN32)

guardian::guardian() = default;
guardian::~guardian() = default;
void guardian::dismiss() noexcept {}

#else

namespace {

// In the process apart: waits for a word or for the pipe to close, then
// removes what a run here left unless dismissed.
[[noreturn]] void watch(int from) {
    // out of the job's process group and deaf to its signals, so that what
    // ends the job leaves this to finish; holding none of the job's streams,
    // so that nothing waits for this to close them
    setsid();
    for (int sig : {SIGINT, SIGTERM, SIGHUP, SIGPIPE}) std::signal(sig, SIG_IGN);
    const int null = open("/dev/null", O_RDWR);
    for (int fd = 0; fd <= 2; ++fd)
        if (null >= 0) dup2(null, fd);
    char word = 0;
    ssize_t got;
    while ((got = read(from, &word, 1)) < 0 && errno == EINTR) {
    }
    if (got == 0) output_files(output_names()).tidy();  // ended without dismissing
    _exit(0);
}

}  // namespace

guardian::guardian() {
    int ends[2];  // a socket pair rather than a pipe: a word to a process apart that died raises no SIGPIPE
    if (socketpair(AF_UNIX, SOCK_STREAM, 0, ends) != 0) return;
    // The process apart is a grandchild, so no one need wait for it: its
    // parent ends at once and init takes it.
    const pid_t child = fork();
    if (child == 0) {
        close(ends[1]);
        if (fork() == 0) watch(ends[0]);
        _exit(0);
    }
    close(ends[0]);
    if (child < 0) {
        close(ends[1]);
        return;
    }
    while (waitpid(child, nullptr, 0) < 0 && errno == EINTR) {
    }
    fcntl(ends[1], F_SETFD, FD_CLOEXEC);
    to_watch_ = ends[1];
}

guardian::~guardian() {
    if (to_watch_ >= 0) close(to_watch_);  // closed without a word: the process apart tidies
}

void guardian::dismiss() noexcept {
    if (to_watch_ < 0) return;
    const char word = 1;
    while (send(to_watch_, &word, 1, MSG_NOSIGNAL) < 0 && errno == EINTR) {
    }
    close(to_watch_);
    to_watch_ = -1;
}

#endif

}  // namespace varnel
