#include "base/output.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <system_error>
#include <utility>

#include "base/failure.h"
#include "base/file_calls.h"

namespace varnel {
namespace {

namespace fs = std::filesystem;

const char another_run[] = "Cannot write the outputs: another run is writing them in ";

constexpr std::size_t writeback_step = std::size_t(1) << 20;

// The run's last line on the console, set apart as a failure's is.
void write_console_line(std::string_view text) {
    std::string line = "\n";
    line.append(text);
    line += "\n\n";
    write_error(line);
}

bool is_regular(const fs::path& p) {
    std::error_code ec;
    return fs::is_regular_file(p, ec);
}

}  // namespace

void output_stream::put(std::string_view bytes) {
    errno = 0;
    if (std::fwrite(bytes.data(), 1, bytes.size(), f_) != bytes.size()) fail_io("write", name_, errno);
    // The disk takes what is written while the rest is made, so the flush
    // that puts the file in place finds little left to wait for.
    if ((unflushed_ += bytes.size()) >= writeback_step) {
        unflushed_ = 0;
        start_writeback(f_);
    }
}

output_files::output_files(std::vector<const char*> names) : placed_(std::int64_t(names.size())) {
    for (const char* name : names) outputs_.emplace_back().name = name;
}

output_files::~output_files() { abandon(); }

void output_files::prepare() {
    for (output& o : outputs_) check(o);
    lock_directories();
    // Only once every output has passed: a failure above leaves nothing behind.
    for (output& o : outputs_) {
        if (o.direct) continue;
        int err = EEXIST;
        for (unsigned attempt = 0; o.stream == nullptr && err == EEXIST && attempt < 100; ++attempt) {
            const fs::path temp = temp_name(directory_of(o.target), o.stem, attempt);
            std::lock_guard<std::mutex> hold(lock_);
            o.stream = create_exclusive(temp, err);
            if (o.stream != nullptr) o.temp = temp;
        }
        if (o.stream == nullptr) fail_io("create", o.name, err);
        keep_mode(o.stream, o.target);
    }
}

void output_files::check(output& o) {
    if (const int err = resolve_output(o.name, o.target)) fail_io("create", o.name, err);
    std::error_code ec;
    const fs::file_status s = fs::status(o.target, ec);
    if (fs::is_directory(s)) fail_io("create", o.name, EISDIR);
    if (fs::is_socket(s)) fail_io("create", o.name, ENXIO);  // as an open of it
    o.direct = fs::exists(s) && !fs::is_regular_file(s);
    if (fs::exists(s))  // a file the user may not write is never replaced, nor a device written
        if (const int err = check_writable(o.target)) fail_io("create", o.name, err);
    if (o.direct) return;
    // An earlier run's output here is replaced, or removed when the first output takes its place.
    if (fs::is_regular_file(s))
        if (const int err = check_replaceable(o.target)) fail_io("create", o.name, err);
    o.stem = temp_stem(o.target);
    o.dir = directory_of(o.target);
}

void output_files::lock_directories() {
    std::vector<std::pair<std::string, const output*>> dirs;  // each directory once, by identity
    for (output& o : outputs_) {
        if (o.direct) continue;
        int err = 0;
        const auto same = std::find_if(outputs_.data(), &o, [&](const output& p) { return !p.direct && p.dir == o.dir; });
        o.dir_id = same != &o ? same->dir_id : directory_identity(o.dir, err);  // a path's text once
        if (o.dir_id.empty()) fail_io("create", o.name, err);
        if (std::none_of(dirs.begin(), dirs.end(), [&](const auto& d) { return d.first == o.dir_id; }))
            dirs.emplace_back(o.dir_id, &o);
    }
    // in one order for every run, so two runs that want the same ones cannot each hold one the other waits for
    std::sort(dirs.begin(), dirs.end());
    for (const auto& [id, o] : dirs) {
        directory_lock lock;
        const std::string where = o->dir == "." ? std::string("this directory") : o->dir.string();
        if (const int err = lock.take(o->dir, id))
            throw run_error(err == EWOULDBLOCK ? another_run + where
                                               : "Cannot lock " + where + " for the outputs: " + std::strerror(err));
        {
            std::lock_guard<std::mutex> hold(lock_);
            locks_.push_back(std::move(lock));
        }
        remove_stale(*o);
    }
}

// With the lock, a temporary file of an output in this directory is one a killed run left.
void output_files::remove_stale(const output& in) {
    std::error_code ec;
    for (fs::directory_iterator it(in.dir, ec), end; !ec && it != end; it.increment(ec)) {
        const path_text name = it->path().filename().native();
        for (const output& o : outputs_)
            if (!o.direct && o.dir_id == in.dir_id && is_temp_name(name, o.stem)) {
                std::error_code ignored;
                fs::remove(it->path(), ignored);
                break;
            }
    }
}

output_files::output& output_files::find(const char* name) {
    for (output& o : outputs_)
        if (std::strcmp(o.name, name) == 0) return o;
    throw run_error(std::string("No output named ") + name);
}

output_stream output_files::open(const char* name) {
    output& o = find(name);
    if (o.direct) {
        errno = 0;
        o.stream = std::fopen(name, "wb");
        if (o.stream == nullptr) fail_io("create", name, open_error(name, errno));
    }
    return output_stream(o.stream, o.name);
}

void output_files::complete(output_stream& out) {
    output& o = find(out.name());
    const std::size_t k = std::size_t(&o - outputs_.data());
    errno = 0;
    // fclose would flush what is still buffered too, but its failure could not
    // be told from one to close; a full disk often shows only here
    if (std::fflush(o.stream) != 0) {
        const int err = errno;
        std::fclose(o.stream);
        o.stream = nullptr;
        fail_io("write", o.name, err);
    }
    if (placed_.failed()) placed_.finish();  // throws why an earlier output could not be put in place
    // Flushes to disk take a fraction of a millisecond each, mostly waiting:
    // those of several outputs overlap, and with the work still to do.
    auto place = [this, k] {
        placed_.part(std::int64_t(k), [&] { flush_to_disk(outputs_[k]); }, [&] { put_in_place(k); });
    };
    try {
        placing_.emplace_back([place] {
            try {
                place();
            } catch (...) {  // the sink keeps the failure, for finish()
            }
        });
    } catch (const std::system_error&) {
        place();  // no thread to be had
    }
}

void output_files::flush_to_disk(output& o) {
    int err = o.direct ? 0 : sync_to_disk(o.stream);  // on disk before its name is
    errno = 0;
    if (std::fclose(o.stream) != 0 && err == 0) err = errno;
    o.stream = nullptr;
    if (err != 0) fail_io("write", o.name, err);
}

void output_files::put_in_place(std::size_t k) {
    output& o = outputs_[k];
    // The earlier run's later outputs go aside, each renamed beside itself,
    // so that if the first output cannot take its place they are put back.
    std::vector<std::pair<fs::path, fs::path>> aside;  // an earlier output, and where it went
    auto put_back = [&] {
        for (const auto& [was, moved] : aside) replace_file(moved, was);
    };
    for (std::size_t j = 1; k == 0 && j < outputs_.size(); ++j) {
        const output& later = outputs_[j];
        if (later.direct || !is_regular(later.target)) continue;
        // a file that has the name already is a killed run's temporary file, this run's to remove
        const fs::path moved = temp_name(later.dir, later.stem, unsigned(j));
        if (const int err = replace_file(later.target, moved); err != 0 && err != ENOENT) {
            put_back();
            fail_io("remove", later.name, err);
        } else if (err == 0) {
            aside.emplace_back(later.target, moved);
        }
    }
    if (!o.direct) {
        if (const int err = replace_file(o.temp, o.target)) {
            put_back();
            fail_io("create", o.name, err);
        }
        std::lock_guard<std::mutex> hold(lock_);
        o.temp.clear();
    }
    for (const auto& [was, moved] : aside) remove_file(moved);  // one that stays is removed by the next run
    if (k + 1 == outputs_.size()) {
        std::lock_guard<std::mutex> hold(lock_);
        over_ = true;
    }
}

void output_files::finish() {
    for (std::thread& t : placing_) t.join();
    placing_.clear();
    placed_.finish();
    std::lock_guard<std::mutex> hold(lock_);
    release_directories();
}

void output_files::tidy() noexcept {
    try {
        for (output& o : outputs_) {
            try {
                check(o);
            } catch (const run_error&) {
                o.direct = true;  // no run can have written it: nothing of it to look for
            }
        }
        lock_directories();
    } catch (...) {
        // another run holds a directory: what is there is its own
    }
    std::lock_guard<std::mutex> hold(lock_);
    release_directories();
}

bool output_files::over_within(std::chrono::milliseconds wait) { return placed_.settled_within(wait); }

void output_files::abandon() noexcept {
    for (std::thread& t : placing_) t.join();  // the outputs completed so far go in place
    placing_.clear();
    placed_.fail(std::make_exception_ptr(run_error("the run was abandoned")));
    std::lock_guard<std::mutex> hold(lock_);
    for (output& o : outputs_) {
        if (o.stream != nullptr) std::fclose(o.stream);
        o.stream = nullptr;
        if (!o.temp.empty()) remove_file(o.temp);
        o.temp.clear();
    }
    over_ = true;
    release_directories();
}

void output_files::stop(std::string_view message) noexcept {
    placed_.fail(std::make_exception_ptr(run_error(std::string(message))));  // no output is put in place after this
    lock_.lock();  // held to the end
    if (over_) {
        lock_.unlock();
        return;
    }
    for (const output& o : outputs_)
        if (!o.temp.empty()) remove_file(o.temp);
    release_directories();
    write_console_line(message);
    end_process(1);
}

void output_files::release_directories() noexcept { locks_.clear(); }  // lock_ held

int open_error([[maybe_unused]] const char* name, int err) {
#if defined(_WIN32)
    std::error_code ec;
    if (err == EACCES && std::filesystem::is_directory(name, ec)) return EISDIR;
#endif
    return err;
}

}  // namespace varnel
