// The output files of a run. Each is written under a temporary name beside the
// file it replaces and, once complete and on disk, renamed over it, in order,
// so no output is ever half-written under its name. The first output takes its
// place only after the earlier run's later outputs are moved aside, and those
// are removed only once it has: the outputs present are either all an earlier
// run's or each this run's complete one. Everything a replacement or removal
// needs is checked before any work, so a run that cannot finish changes
// nothing. An output that is a device or a pipe is written directly: a rename
// would replace the device itself.
#pragma once

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "base/dir_lock.h"
#include "base/ordered.h"
#include "base/output_paths.h"

namespace varnel {

// One output file being written.
class output_stream {
public:
    // Writes to `f`, naming `name` when a write fails.
    output_stream(std::FILE* f, const char* name) : f_(f), name_(name) {}
    // Throws run_error naming the file when the write fails.
    void put(std::string_view bytes);
    const char* name() const { return name_; }

private:
    std::FILE* f_;
    const char* name_;
    std::size_t unflushed_ = 0;  // bytes written since the system was asked to start writing them
};

class output_files {
public:
    // `names` in the order the run completes them.
    explicit output_files(std::vector<const char*> names);
    ~output_files();
    output_files(const output_files&) = delete;
    output_files& operator=(const output_files&) = delete;

    // Takes the lock of every directory the outputs go to (a second run there
    // fails here), removes the temporary files a killed run left there,
    // checks each output as opening it for writing and replacing it would,
    // and creates the temporary files. Nothing the user sees is changed.
    // Throws run_error naming the output and the reason.
    void prepare();
    // Output `name`, written to its temporary file, or to the device opened now.
    output_stream open(const char* name);
    // Takes back `out`, now complete: it is flushed to disk and put in its
    // place, in the background, after the outputs before it. Throws
    // run_error when a write failed, here or in putting an earlier one in place.
    void complete(output_stream& out);
    // Waits until every output is in place and releases the directories; throws the first failure.
    void finish();
    // The run has failed: puts in place the outputs completed so far, then
    // closes and removes every temporary file.
    void abandon() noexcept;
    // Called on another thread when a signal ends the run: removes the
    // temporary files, writes `message` as the last line on standard error and
    // ends the process with status 1. Returns only if the run is over already.
    void stop(std::string_view message) noexcept;
    // Waits until every output is in place or the run has failed, at most `wait`; true if so.
    bool over_within(std::chrono::milliseconds wait);
    // Instead of a run: removes the temporary files a run ended without a
    // word (killed) left beside these outputs, as the next run would, under
    // the directories' locks; nothing where another run holds one.
    void tidy() noexcept;

private:
    struct output {
        const char* name = "";
        std::filesystem::path target;  // the file the name leads to, links followed
        std::filesystem::path dir;     // the directory it is in
        std::string dir_id;            // that directory's identity
        path_text stem;                // of its temporary files' names
        std::filesystem::path temp;    // the temporary file while it exists
        std::FILE* stream = nullptr;   // open on the temporary or the device
        bool direct = false;           // a device or pipe, written through its name
    };
    void check(output& o);
    void lock_directories();
    void remove_stale(const output& in);  // the temporary files a killed run left in its directory
    output& find(const char* name);
    void flush_to_disk(output& o);     // and close it
    void put_in_place(std::size_t k);  // in its turn
    void release_directories() noexcept;  // lock_ held

    std::vector<output> outputs_;
    std::mutex lock_;  // the names of the temporary files and the directories' locks, against stop()
    ordered_sink placed_;
    std::vector<std::thread> placing_;  // one a completed output, while it is flushed and put in place
    std::vector<directory_lock> locks_;
    bool over_ = false;  // every output in place, or the run abandoned; under lock_
};

// The errno to report for a failed fopen of `name`. Windows refuses to open a
// directory, with EACCES; POSIX systems say EISDIR, and so does this everywhere.
int open_error(const char* name, int err);

}  // namespace varnel
