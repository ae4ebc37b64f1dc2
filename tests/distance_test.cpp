// The measures on known counts, and the exact bytes of the matrix file.
#include <array>
#include <cmath>
#include <iterator>
#include <cstdio>
#include <random>
#include <vector>
#include <string>

#include <gtest/gtest.h>

#include "distance/matrix_file.h"
#include "distance/measures.h"

namespace varnel {
namespace {

// Expected value for cells that have no defined number; checked at 504 by isnan, since NaN never
// compares equal.
constexpr double nan = std::numeric_limits<double>::quiet_NaN();

// Each measure's value, in the table's order: one for every measure, or the
// case does not compile (a plain array would take a value short as 0).
struct per_measure {
    // Sized by the measures table, so adding a measure forces every case to add a value.
    std::array<double, std::size(measures)> d;
    template <class... V>
    constexpr per_measure(V... v) : d{double(v)...} {
        // One value per measure, or the case does not compile.
        static_assert(sizeof...(V) == std::size(measures), "one expected value for each measure of the table");
    }
    double operator[](std::size_t m) const { return d[m]; }
};

struct measure_case {
    const char* what;
    pair_counts counts;
    per_measure d;
};

// Counts are given as pair_counts in its field order. "Two empty sequences" expects 0 from the
// first and third measures and NaN from the others. Swapping the inputs, {3, 4, 6, 5} against {4,
// 3, 5, 6}, changes only the fourth value.
const measure_case measure_cases[] = {
    {"A 3, B 2", {3, 4, 6, 6}, {3, 0.75, 5, 5.0 / 6, 5.0 / 6}},
    {"odd sum halves in floating point", {3, 4, 6, 5}, {3, 0.75, 4, 4.0 / 6, 4 / 5.5}},
    {"reversed input order changes d4 only", {4, 3, 5, 6}, {3, 0.75, 4, 0.8, 4 / 5.5}},
    {"nothing added either way", {3, 4, 3, 4}, {0, 0, 0, 0, 0}},
    {"empty beside a sequence", {0, 2, 2, 2}, {2, 1, 2, 1, 1}},
    {"two empty sequences", {0, 0, 0, 0}, {0, nan, 0, nan, nan}},
};

TEST(measures, values_on_known_counts) {
    for (const measure_case& c : measure_cases) {
        for (std::size_t m = 0; m < std::size(measures); ++m) {
            SCOPED_TRACE(std::string(c.what) + ", " + measures[m].name);
            const double got = measures[m].value(c.counts);
            if (std::isnan(c.d[m])) {
                ASSERT_TRUE(std::isnan(got));
                // A NaN with its sign bit set would be printed "-nan".
                EXPECT_FALSE(std::signbit(got));  // one canonical NaN, printed "nan"
            } else {
                EXPECT_EQ(got, c.d[m]);  // bit-exact: one division of exact operands
            }
        }
    }
}

// `ex` holds one count per record. `cr` holds the pair counts row by row: cell (i, j) at i·num +
// j.
analysis records(std::vector<std::string> names, std::vector<std::int32_t> ex, std::vector<std::int32_t> cr) {
    analysis st;
    st.num = std::int32_t(names.size());
    for (const std::string& n : names) {
        name_field f;
        f.fill(' ');
        // copy writes at most the field's size and no terminator, so a short name stays padded
        // with spaces and a longer one is cut.
        n.copy(f.data(), f.size());
        st.data_name.push_back(f);
    }
    st.ex_com = ex;
    st.cr_ex_com.assign(cr.begin(), cr.end());
    return st;
}

// The position after wo is taken as the byte count, so the read below covers all that was written.
std::string written(const analysis& st, const measure& m) {
    std::FILE* f = std::tmpfile();
    output_stream fo(f, "test");
    wo(st, m, fo, 2);
    std::string bytes(std::size_t(std::ftell(f)), '\0');
    std::rewind(f);
    EXPECT_EQ(std::fread(bytes.data(), 1, bytes.size(), f), bytes.size());
    std::fclose(f);
    return bytes;
}

TEST(matrix_file, exact_bytes) {
    const measure& d1 = measures[0];
    analysis none = records({}, {}, {});
    // No records: just the count "0", with no rows.
    EXPECT_EQ(written(none, d1), "0");

    analysis one = records({"alpha"}, {5}, {0});
    // Each row is '\r', the ten-character name field, then each value as "%f" plus a space. The
    // diagonal is written as 0.000000.
    EXPECT_EQ(written(one, d1), "1\ralpha     0.000000 ");

    analysis two = records({"alpha", "beta"}, {3, 4}, {0, 6, 5, 0});
    const char* const texts[] = {"3.000000", "0.750000", "4.000000", "0.666667", "0.727273"};
    static_assert(std::size(texts) == std::size(measures));
    for (std::size_t m = 0; m < std::size(measures); ++m) {
        const std::string v = texts[m];
        const std::string bytes = written(two, measures[m]);
        EXPECT_EQ(bytes, "2\ralpha     0.000000 " + v + " \rbeta      " + v + " 0.000000 ") << measures[m].name;
        // 59 bytes = 1 for "2" + 2 rows × (1 + 10 + 9 + 9).
        EXPECT_EQ(bytes.size(), 59u);
    }

    analysis three = records({"alpha", "beta", "0123456789"}, {3, 4, 5}, {0, 6, 7, 5, 0, 6, 6, 7, 0});
    EXPECT_EQ(written(three, d1),
              "3\ralpha     0.000000 3.000000 4.000000 "
              "\rbeta      3.000000 0.000000 2.000000 "
              "\r01234567894.000000 2.000000 0.000000 ");

    analysis empty = records({"e1", "e2"}, {0, 0}, {0, 0, 0, 0});
    // The diagonal stays 0.000000 even where the measure gives NaN off it.
    EXPECT_EQ(written(empty, measures[1]), "2\re1        0.000000 nan \re2        nan 0.000000 ");
}

// Rows formatted in pieces on several threads, the cells below the diagonal
// gathered from the counts' columns: the file is the one a plain loop over
// the cells writes, in every measure.
TEST(matrix_file, many_rows_as_a_plain_loop_writes_them) {
    std::mt19937 rng(9);
    const std::int32_t n = 203;  // pieces of rows, the last one short
    std::vector<std::string> names;
    std::vector<std::int32_t> ex(std::size_t{203}), cr(std::size_t{203} * std::size_t{203});
    for (std::int32_t i = 0; i < n; ++i) {
        names.push_back(std::to_string(i));
        ex[std::size_t(i)] = std::int32_t(rng() % 50);
    }
    for (std::int32_t i = 0; i < n; ++i)
        for (std::int32_t j = 0; j < n; ++j) cr[std::size_t(i * n + j)] = ex[std::size_t(i)] + std::int32_t(rng() % 40);
    analysis st = records(names, ex, cr);
    for (const measure& m : measures) {
        std::string expected = std::to_string(n);
        for (std::int32_t r = 0; r < n; ++r) {
            expected += '\r';
            expected.append(st.data_name[std::size_t(r)].data(), 10);
            // The plain loop: append_value on each cell's counts, zero on the diagonal.
            for (std::int32_t c = 0; c < n; ++c) append_value(expected, r == c ? 0.0 : m.value(counts_of(st, r, c)));
        }
        // EXPECT_TRUE keeps a failure from printing two strings of 203 × 203 values.
        EXPECT_TRUE(written(st, m) == expected) << m.name;
    }
}

TEST(matrix_file, value_text_is_printf_f) {
    // Edge values: negative zero, infinity, subnormals such as 4e-320, and values just below a
    // rounding step such as 0.9999995. It also covers integers at the limit of double precision
    // and values near 9.2e18.
    std::vector<double> values = {0, 3, 0.75, 2.0 / 3, 12.5, 1.0 / 128, 3.0 / 128, 5.0 / 6, 1e6 / 7, 123456789.0,
                                  0.0000005, 0.0000015, 1e-300, 4e-320, 9007199254740991.0, 9007199254740992.0,
                                  1e300, -0.0, -2.5, std::numeric_limits<double>::infinity(), 0.9999995, 1 - 1e-9,
                                  7.9999996, 4503599627370495.5, 9.2e18, 9.3e18};
    // For example, 2^-7 = 0.0078125 sits exactly halfway between two six-decimal texts.
    for (int k = 1; k <= 40; ++k) values.push_back(std::ldexp(1.0, -k));  // exact ties at six decimals among them
    std::mt19937_64 rng(3);
    for (int k = 0; k < 200000; ++k) {  // the ratios the measures give
        // Numerators run up to twice the denominator, and denominators up to 100 or up to 200000
        // on alternate rounds. Dividing by half the denominator gives the halved sums the measures
        // use.
        const auto den = std::int32_t(1 + rng() % (k % 2 ? 100 : 200000)), num = std::int32_t(rng() % (2u * std::uint32_t(den) + 1));
        values.push_back(double(num) / double(den));
        values.push_back(double(num) / (double(den) * 0.5));
    }
    for (double v : values) {
        // 400 bytes hold "%f " of 1e300: 301 integer digits, a point, six decimals and the space.
        char expect[400];
        std::snprintf(expect, sizeof expect, "%f ", v);
        std::string got;
        append_value(got, v);
        // ASSERT stops at the first of some 400000 values that differs.
        ASSERT_EQ(got, expect) << v;
    }
}

}  // namespace
}  // namespace varnel
