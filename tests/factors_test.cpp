// A record's longest previous factors, kept a byte a position with the long
// ones apart: every value reads back, whatever the mix of long ones.
#include <cstdint>
#include <span>
#include <stdexcept>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "base/memory.h"
#include "complexity/factors.h"

namespace varnel {
namespace {

enum class kept { narrow, wide };

struct factors_case {
    std::string name;
    std::vector<std::int32_t> lpf;
    kept as;
    std::int32_t escapes;  // long values kept apart, when narrow
};

// A copy of `length` symbols starting at q, going on: length, length - 1, ...
void copy_going_on(std::vector<std::int32_t>& lpf, std::int32_t length, std::int32_t steps) {
    for (std::int32_t i = 0; i < steps; ++i) lpf.push_back(length - i);
}

std::vector<factors_case> cases() {
    std::vector<factors_case> c;
    c.push_back({"none", {}, kept::narrow, 0});
    c.push_back({"short_ones_and_the_edge", {0, 1, 12, 254, 3, 254, 0}, kept::narrow, 0});
    {
        std::vector<std::int32_t> run{0};  // a run of 2000 symbols: one long copy going on to the end
        copy_going_on(run, 1998, 1999);
        c.push_back({"a_run", run, kept::narrow, 1});
    }
    {
        std::vector<std::int32_t> v(100, 5);  // two long copies, the second starting afresh inside the first
        copy_going_on(v, 400, 50);
        copy_going_on(v, 600, 300);
        v.push_back(255);  // exactly the byte's top, fresh
        v.push_back(254);
        copy_going_on(v, 256, 3);  // 256, 255, 254: the copy goes on below the top
        v.resize(v.size() + 500, 7);
        c.push_back({"fresh_and_going_on", v, kept::narrow, 4});
    }
    {
        std::vector<std::int32_t> v(1000, 9);  // long values that each start afresh, a few
        for (std::size_t q = 0; q < v.size(); q += 4) v[q] = 300;
        c.push_back({"fresh_ones_within_the_share", v, kept::narrow, 250});
    }
    {
        std::vector<std::int32_t> v(1000, 9);  // too many to keep apart
        for (std::size_t q = 0; q < v.size(); q += 2) v[q] = 1000 + std::int32_t(q);
        c.push_back({"fresh_ones_beyond_the_share", v, kept::wide, 0});
    }
    return c;
}

class factors : public testing::TestWithParam<factors_case> {};

TEST_P(factors, every_value_reads_back) {
    const factors_case& c = GetParam();
    arena mem;
    record_index r;
    r.n = std::int32_t(c.lpf.size());
    keep_factors(r, c.lpf, mem);
    EXPECT_EQ(r.wide_lpf != nullptr, c.as == kept::wide);
    if (c.as == kept::narrow) {
        EXPECT_EQ(r.escape_count, c.escapes);
    }
    EXPECT_LE(std::size_t(r.n) + 8 * std::size_t(r.escape_count), 4 * c.lpf.size());  // when narrow
    for (std::size_t q = 0; q < c.lpf.size(); ++q) ASSERT_EQ(factor_at(r, std::int32_t(q)), c.lpf[q]) << q;

    // packed for another process and unpacked there, as they were
    r.count = 17;
    r.open = r.n;
    const std::vector<std::byte> packed = pack_factors(r);
    record_index there;
    there.n = r.n;
    unpack_factors(there, packed, mem);
    EXPECT_EQ(there.count, 17);
    EXPECT_EQ(there.open, r.n);
    EXPECT_EQ(there.wide_lpf != nullptr, c.as == kept::wide);
    for (std::size_t q = 0; q < c.lpf.size(); ++q) ASSERT_EQ(factor_at(there, std::int32_t(q)), c.lpf[q]) << q;
    // bytes of another record, or cut short, are refused
    record_index longer;
    longer.n = r.n + 1;
    EXPECT_THROW(unpack_factors(longer, packed, mem), std::invalid_argument);
    EXPECT_THROW(unpack_factors(there, std::span(packed).first(packed.size() - 1), mem), std::invalid_argument);
}

INSTANTIATE_TEST_SUITE_P(table, factors, testing::ValuesIn(cases()),
                         [](const testing::TestParamInfo<factors_case>& i) { return i.param.name; });

}  // namespace
}  // namespace varnel
