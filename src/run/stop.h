// The signals that stop a run: the run ends as a reported failure does, with
// its temporary files removed and a line naming the signal, and never pauses.
#pragma once

#include <atomic>
#include <thread>

#if !defined(_WIN32)
#include <csignal>
#endif

#include "base/output.h"

namespace varnel {

#if !defined(_WIN32)
// The signals that stop a run, but those ignored when the program started
// (nohup's), which stay ignored.
sigset_t stopping_signals();
#endif

// From its making to its end, SIGINT, SIGTERM and SIGHUP (on Windows Ctrl-C,
// Ctrl-Break and closing the console) end the run through `files.stop`; once
// the run is over they act as they would have without it. A signal ignored
// when the program started stays ignored. SIGPIPE and SIGXFSZ are ignored, so
// a write to a closed pipe or past the file-size limit fails with its reason
// instead of killing the run; a console write that fails so is harmless.
// Make it before any other thread starts: later threads inherit the blocked
// signals.
class stop_watch {
public:
    explicit stop_watch(output_files& files);
    ~stop_watch();
    stop_watch(const stop_watch&) = delete;
    stop_watch& operator=(const stop_watch&) = delete;

    // The prompt is on the console: a user may take it for the end and close
    // the console. From here a hang-up (closing the console) no longer stops
    // the run: its outputs are finished first.
    void prompt_shown();
    // A hang-up came after the prompt: the console is gone.
    bool hung_up() const { return hung_up_; }
    // Ends the process as the hang-up would have, the outputs being finished.
    [[noreturn]] void end_hung_up();

private:
    output_files& files_;
    std::atomic<bool> prompt_shown_{false}, hung_up_{false};
#if defined(_WIN32)
    static int __stdcall on_console_event(unsigned long event);
#else
    void watch();
    void end_watch();
    sigset_t signals_;  // the ones watched
    std::thread thread_;
    int wake_ = 0;  // one of them, to end the watch with
    std::atomic<bool> quitting_{false};
#endif
};

}  // namespace varnel
