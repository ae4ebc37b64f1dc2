// Parts finished out of order, on any thread, and written in the order of
// their index: the report's rows, a matrix file's pieces, the outputs put in
// place. The first failure, in making or in writing a part, is kept, wakes
// every waiter and stops all writing after it; `finish` reports it once.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <exception>
#include <mutex>
#include <vector>

namespace varnel {

class ordered_sink {
public:
    explicit ordered_sink(std::int64_t parts) : ready_(std::size_t(parts), 0), parts_(parts) {}

    // Runs make() on this thread, then waits until every part before k is
    // written and runs write(). A failure of either is the sink's when the
    // turn of part k comes, so the failure kept is the first in order. Once
    // the sink has failed, makes and writes nothing; returns whether it wrote.
    template <class Make, class Write>
    bool part(std::int64_t k, Make make, Write write) {
        if (failed()) return false;
        std::exception_ptr failure;
        try {
            make();
        } catch (...) {
            failure = std::current_exception();
        }
        std::unique_lock<std::mutex> hold(lock_);
        turn_changed_.wait(hold, [&] { return next_ == k || failure_; });
        if (failure_) return false;
        try {
            if (failure) std::rethrow_exception(failure);
            write();
        } catch (...) {
            keep(std::current_exception());
            return false;
        }
        ++next_;
        turn_changed_.notify_all();
        return true;
    }

    // Part k is ready: write(j) runs for it and for every ready part after
    // it once the parts before it are written, on whichever thread completes
    // them. Never waits for a turn; a failure of write is thrown on too.
    template <class Write>
    void ready(std::int64_t k, Write write) {
        std::lock_guard<std::mutex> hold(lock_);
        ready_[std::size_t(k)] = 1;
        if (failure_) return;
        try {
            for (; next_ < parts_ && ready_[std::size_t(next_)]; ++next_) write(next_);
        } catch (...) {
            keep(std::current_exception());
            throw;
        }
        turn_changed_.notify_all();
    }

    // Makes `failure` the sink's, unless it has one or every part is written;
    // true if it did. Waits for a part being written: none is written after.
    bool fail(std::exception_ptr failure) noexcept {
        std::lock_guard<std::mutex> hold(lock_);
        if (failure_ || next_ == parts_) return false;
        keep(failure);
        return true;
    }

    bool failed() const { return failed_; }

    // Waits until every part is written, or the sink has failed; throws its failure.
    void finish() {
        std::unique_lock<std::mutex> hold(lock_);
        turn_changed_.wait(hold, [&] { return next_ == parts_ || failure_; });
        if (failure_) std::rethrow_exception(failure_);
    }

    // Waits at most `wait` until every part is written or the sink has failed; true if so.
    bool settled_within(std::chrono::milliseconds wait) {
        std::unique_lock<std::mutex> hold(lock_);
        return turn_changed_.wait_for(hold, wait, [&] { return next_ == parts_ || failure_; });
    }

private:
    void keep(std::exception_ptr failure) {  // lock_ held
        failure_ = failure;
        failed_ = true;
        turn_changed_.notify_all();
    }

    std::mutex lock_;
    std::condition_variable turn_changed_;
    std::vector<char> ready_;  // per part given to ready(): made, waiting for its turn
    std::int64_t parts_;
    std::int64_t next_ = 0;  // the first part not written
    std::exception_ptr failure_;
    std::atomic<bool> failed_{false};
};

}  // namespace varnel
