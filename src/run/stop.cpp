#include "run/stop.h"

#include <chrono>
#include <csignal>
#include <mutex>
#include <string>
#include <system_error>

#include "base/file_calls.h"
#include "base/system.h"

namespace varnel {
namespace {

#if defined(_WIN32)

// The console handler runs on a thread of the system's, with nothing but the
// event: the watch of this process's one run is where it finds it, while it lives.
std::mutex watched_lock;
stop_watch* watched = nullptr;

#else

const char* signal_name(int sig) {
    switch (sig) {
    case SIGINT: return "SIGINT";
    case SIGTERM: return "SIGTERM";
    default: return "SIGHUP";
    }
}

// Ends the process as `sig` does by default, from a thread that had it blocked.
[[noreturn]] void raise_as_default(int sig) {
    std::signal(sig, SIG_DFL);
    sigset_t one;
    sigemptyset(&one);
    sigaddset(&one, sig);
    pthread_sigmask(SIG_UNBLOCK, &one, nullptr);
    raise(sig);
    end_process(128 + sig);  // in case it was not delivered
}

#endif

}  // namespace

#if !defined(_WIN32)
sigset_t stopping_signals() {
    sigset_t set;
    sigemptyset(&set);
    for (int sig : {SIGINT, SIGTERM, SIGHUP}) {
        struct sigaction was;
        if (sigaction(sig, nullptr, &was) == 0 && was.sa_handler != SIG_IGN) sigaddset(&set, sig);
    }
    return set;
}
#endif

void stop_watch::prompt_shown() { prompt_shown_ = true; }

#if defined(_WIN32)

int __stdcall stop_watch::on_console_event(unsigned long event) {
    const char* what = event == CTRL_C_EVENT       ? "Ctrl-C"
                       : event == CTRL_BREAK_EVENT ? "Ctrl-Break"
                       : event == CTRL_CLOSE_EVENT ? "closing the console"
                                                   : nullptr;
    std::lock_guard<std::mutex> hold(watched_lock);
    if (what == nullptr || watched == nullptr) return FALSE;
    stop_watch& w = *watched;
    // The system ends the process about five seconds after the console is
    // closed: the outputs are finished if they can be by then.
    if (event == CTRL_CLOSE_EVENT && w.prompt_shown_) {
        w.hung_up_ = true;
        if (w.files_.over_within(std::chrono::milliseconds(4500))) return FALSE;
    }
    w.files_.stop(std::string("Stopped by ") + what);
    return FALSE;  // the run is over: the default handler ends the process
}

stop_watch::stop_watch(output_files& files) : files_(files) {
    std::lock_guard<std::mutex> hold(watched_lock);
    watched = this;
    SetConsoleCtrlHandler(on_console_event, TRUE);
}

stop_watch::~stop_watch() {
    SetConsoleCtrlHandler(on_console_event, FALSE);
    std::lock_guard<std::mutex> hold(watched_lock);  // a handler under way ends first
    watched = nullptr;
}

void stop_watch::end_hung_up() { end_process(1); }

#else

stop_watch::stop_watch(output_files& files) : files_(files) {
    std::signal(SIGPIPE, SIG_IGN);
    std::signal(SIGXFSZ, SIG_IGN);
    signals_ = stopping_signals();
    for (int sig : {SIGINT, SIGTERM, SIGHUP})
        if (sigismember(&signals_, sig) == 1) wake_ = sig;
    if (wake_ == 0) return;
    // Blocked in every thread, the signals wait for one thread that takes them
    // with sigwait and may then do what no signal handler can: take a lock.
    pthread_sigmask(SIG_BLOCK, &signals_, nullptr);
    try {
        thread_ = std::thread(&stop_watch::watch, this);
    } catch (const std::system_error&) {
        pthread_sigmask(SIG_UNBLOCK, &signals_, nullptr);  // no thread to be had: the signals act as by default
    }
}

void stop_watch::watch() {
    for (;;) {
        int sig = 0;
        if (sigwait(&signals_, &sig) != 0) continue;
        if (quitting_) return;
        if (sig == SIGHUP && prompt_shown_ && !files_.over_within(std::chrono::milliseconds(0))) {
            hung_up_ = true;  // the run ends once its outputs are in place
            continue;
        }
        files_.stop(std::string("Stopped by ") + signal_name(sig));
        raise_as_default(sig);  // the run is over: the signal acts as it would without the watch
    }
}

void stop_watch::end_watch() {
    if (!thread_.joinable()) return;
    quitting_ = true;
    pthread_kill(thread_.native_handle(), wake_);
    thread_.join();
}

stop_watch::~stop_watch() {
    end_watch();
    pthread_sigmask(SIG_UNBLOCK, &signals_, nullptr);  // one that came meanwhile acts now, as by default
}

void stop_watch::end_hung_up() {
    end_watch();
    raise_as_default(SIGHUP);
}

#endif

}  // namespace varnel
