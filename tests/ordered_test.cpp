// Parts finished out of order and written in order: every part in its place,
// and a failure anywhere ends every waiter with the first failure in order,
// never a wait for a turn that cannot come.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <future>
#include <new>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "base/ordered.h"
#include "base/output.h"
#include "base/parallel.h"
#include "distance/matrix_file.h"

namespace varnel {
namespace {

// Runs `body` and fails the test program at once if it has not returned in 30 s: a waiter that was never woken.
template <class Body>
void within_bound(Body body) {
    auto done = std::async(std::launch::async, body);
    if (done.wait_for(std::chrono::seconds(30)) != std::future_status::ready) {
        std::fprintf(stderr, "still waiting after 30 s\n");
        std::_Exit(1);  // the waiting threads cannot be joined
    }
    done.get();
}

// Later parts finish first: each waits a little less the later it is.
void finish_out_of_order(std::int64_t k, std::int64_t parts) {
    std::this_thread::sleep_for(std::chrono::microseconds(200 * (parts - k)));
}

TEST(ordered_sink, parts_finished_out_of_order_are_written_in_order) {
    constexpr std::int64_t parts = 40;
    for (const bool in_turn : {true, false}) {
        SCOPED_TRACE(in_turn ? "each waits for its turn" : "each handed over when ready");
        ordered_sink sink(parts);
        std::string written;
        within_bound([&] {
            each_job(4, parts, [&](std::int32_t, std::int64_t k) {
                const char mark = char('A' + k);
                if (in_turn) {
                    sink.part(k, [&] { finish_out_of_order(k, parts); }, [&] { written += mark; });
                } else {
                    finish_out_of_order(k, parts);
                    sink.ready(k, [&](std::int64_t j) { written += char('A' + j); });
                }
            });
            sink.finish();
        });
        std::string expected;
        for (std::int64_t k = 0; k < parts; ++k) expected += char('A' + k);
        EXPECT_EQ(written, expected);
    }
}

struct failure_case {
    const char* what;
    std::int64_t failing;  // the part whose making fails
    bool in_write;         // its writing fails instead
};

// With parts waiting for their turn behind it, on threads of their own.
TEST(ordered_sink, a_failed_part_ends_every_waiter_with_the_first_failure_in_order) {
    constexpr std::int64_t parts = 12;
    const failure_case cases[] = {
        {"the first part's making", 0, false},
        {"a middle part's making", 5, false},
        {"a middle part's writing", 5, true},
        {"the last part's making", parts - 1, false},
    };
    for (const failure_case& c : cases) {
        SCOPED_TRACE(c.what);
        ordered_sink sink(parts);
        std::vector<std::int64_t> written;
        std::string failure;
        within_bound([&] {
            each_job(4, parts, [&](std::int32_t, std::int64_t k) {
                sink.part(
                    k,
                    [&] {
                        finish_out_of_order(k, parts);
                        if (k == c.failing && !c.in_write) throw std::runtime_error("part " + std::to_string(k));
                        // a later part failing first in time is not the one reported
                        if (k == parts - 1 && c.failing < parts - 1) throw std::runtime_error("a later part");
                    },
                    [&] {
                        if (k == c.failing) throw std::runtime_error("part " + std::to_string(k));
                        written.push_back(k);
                    });
            });
            try {
                sink.finish();
            } catch (const std::runtime_error& e) {
                failure = e.what();
            }
        });
        EXPECT_EQ(failure, "part " + std::to_string(c.failing));
        std::vector<std::int64_t> before;
        for (std::int64_t k = 0; k < c.failing; ++k) before.push_back(k);
        EXPECT_EQ(written, before);  // every part before the failure, none after
    }
}

TEST(ordered_sink, once_every_part_is_written_a_failure_is_not_taken) {
    ordered_sink sink(2);
    for (std::int64_t k = 0; k < 2; ++k) sink.part(k, [] {}, [] {});
    EXPECT_FALSE(sink.fail(std::make_exception_ptr(std::runtime_error("late"))));
    EXPECT_NO_THROW(sink.finish());
}

// A matrix file's piece that cannot be made (memory running out while its
// rows are formatted) while pieces after it wait for their turn: the writer
// throws that failure; no thread waits for ever.
TEST(matrix_file, a_piece_that_cannot_be_made_fails_the_file) {
    analysis st;
    st.num = 200;  // 13 pieces of rows
    st.ex_com.assign(200, 1);
    st.cr_ex_com.assign(200 * 200, 2);
    st.data_name.assign(200, name_field{});
    // not a measure of the table: formatted through its function, which fails on one row's cells
    const measure failing{"dx", "dx.dst", [](pair_counts p) -> double {
                              if (p.cij == 3) throw std::bad_alloc();
                              return 0.5;
                          }};
    for (std::int32_t c = 0; c < 200; ++c) st.cr(100, c) = 3;  // row 100's own counts
    std::FILE* f = std::tmpfile();
    output_stream fo(f, "dx.dst");
    bool thrown = false;
    within_bound([&] {
        try {
            wo(st, failing, fo, 4);
        } catch (const std::bad_alloc&) {
            thrown = true;
        }
    });
    std::fclose(f);
    EXPECT_TRUE(thrown);
}

}  // namespace
}  // namespace varnel
