// The engine against the direct parse, which serves as the definition.
#include <algorithm>
#include <fstream>
#include <functional>
#include <limits>
#include <mutex>
#include <random>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#if defined(__linux__)
#include <sys/mman.h>
#endif

#include "base/parallel.h"
#include "base/state.h"
#include "complexity/divider.h"
#include "complexity/engine.h"
#include "complexity/compare.h"
#include "complexity/engine_internal.h"
#include "complexity/factors.h"
#include "complexity/pass.h"
#include "lz_direct.h"

namespace varnel {
namespace {

std::int32_t direct(const std::string& text) {
    parse_state s;
    lz_steps(reinterpret_cast<const unsigned char*>(text.data()), 0, std::int32_t(text.size()), s);
    return s.count;
}

// Counts of a alone, b alone, a then b and b then a, by the engine.
struct engine_counts {
    std::int32_t a, b, ab, ba;
};

// With `path` automaton, every record is searched through its automaton.
engine_counts engine(const std::string& a, const std::string& b, index_path path) {
    const alphabet abc({a, b});
    workspace work;
    arena mem;
    record_index ia, ib;
    index_record(ia, a, abc, work, mem, path);
    index_record(ib, b, abc, work, mem, path);
    index_starts(ia, mem);
    index_starts(ib, mem);
    first_sequence f(work);
    engine_counts c{ia.count, ib.count, 0, 0};
    f.load(ia, abc);
    c.ab = f.resume(ib);
    f.load(ib, abc);
    c.ba = f.resume(ia);
    return c;
}

// n letters drawn from the first sigma of the alphabet.
std::string random_letters(std::mt19937& rng, int n, int sigma) {
    std::string s;
    for (int i = 0; i < n; ++i) s += char('A' + rng() % sigma);
    return s;
}

void expect_same(const std::string& a, const std::string& b) {
    for (index_path path : {index_path::chains, index_path::automaton}) {
        const bool chains = path == index_path::chains;
        const engine_counts c = engine(a, b, path);
        ASSERT_EQ(c.a, direct(a)) << a << (chains ? "" : " (automaton)");
        ASSERT_EQ(c.b, direct(b)) << b << (chains ? "" : " (automaton)");
        ASSERT_EQ(c.ab, direct(a + b)) << a << " | " << b << (chains ? "" : " (automaton)");
        ASSERT_EQ(c.ba, direct(b + a)) << b << " | " << a << (chains ? "" : " (automaton)");
    }
}

TEST(engine, divider_is_exact) {
    std::mt19937 rng(3);
    // powers of two (shifted) and others (multiplied), up to the largest powers of an alphabet
    for (std::uint32_t d : {1u, 2u, 3u, 4u, 5u, 7u, 20u, 95u, 1u << 30, 1u << 31, 1162261467u, 4294967291u}) {
        const divider div(d);
        for (std::uint32_t x : {0u, 1u, d - 1, d, d + 1, 0xffffffffu}) ASSERT_EQ(div(x), x / d) << x << " / " << d;
        for (int i = 0; i < 10000; ++i) {
            const std::uint32_t x = std::uint32_t(rng());
            ASSERT_EQ(div(x), x / d) << x << " / " << d;
        }
    }
}

#if defined(__linux__)
// A pair may hold 2^31 - 1 symbols: comparing runs that long must end at the
// length asked for, without an index passing the counts' range on the way.
TEST(engine, comparing_stops_at_the_longest_length_a_pair_may_have) {
    const std::int32_t longest = std::numeric_limits<std::int32_t>::max();
    const std::size_t bytes = std::size_t(longest) + 64;  // read, never written: the kernel's zero page
    void* zeros = mmap(nullptr, bytes, PROT_READ, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
    ASSERT_NE(zeros, MAP_FAILED);
    const auto* x = static_cast<const std::uint8_t*>(zeros);
    for (std::int32_t n : {longest, longest - 5, longest - 8, longest - 9})
        EXPECT_EQ(common_prefix(x, n, x + 1, longest), n) << n;
    munmap(zeros, bytes);
}
#endif

TEST(engine, every_binary_text_up_to_twelve_at_every_split) {
    for (int n = 0; n <= 12; ++n) {
        for (std::uint32_t bits = 0; bits < (1u << n); ++bits) {
            std::string text;
            for (int i = 0; i < n; ++i) text += (bits >> i & 1) ? 'B' : 'A';
            for (int split = 0; split <= n; ++split) expect_same(text.substr(0, split), text.substr(split));
        }
    }
}

TEST(engine, random_texts_over_small_and_full_alphabets) {
    std::mt19937 rng(11);
    for (int round = 0; round < 4000; ++round) {
        const int sigma = round % 5 == 4 ? 95 : 1 + round % 4;
        const int longest = round % 10 == 3 ? 600 : 60;  // long enough for every short prefix to occur
        std::string a, b;
        for (int i = 0, n = int(rng() % longest); i < n; ++i) a += char(' ' + rng() % sigma);
        for (int i = 0, n = int(rng() % longest); i < n; ++i) b += char(' ' + rng() % sigma);
        expect_same(a, b);
    }
}

TEST(engine, runs_periods_and_copies_across_the_join) {
    std::mt19937 rng(5);
    auto random_text = [&](int n, int sigma) { return random_letters(rng, n, sigma); };
    const std::string run(300, 'A'), dna = random_text(200, 4);
    const std::pair<std::string, std::string> cases[] = {
        {run, run},
        {run + "C", run},
        {run, "C" + run},
        {std::string(299, 'A') + "C", "AAC"},
        {"ABCABCABCABCABC", "ABCABCABD"},
        {random_text(7, 2) + std::string(50, 'B'), std::string(40, 'B') + "A"},
        {dna, dna},
        {dna, dna.substr(150) + random_text(30, 4)},  // B repeats the end of A
        {dna, dna.substr(190) + dna.substr(0, 40)},   // ... and carries on with A's start
        {dna + dna.substr(0, 37), dna.substr(37, 20)},
        {"GATTACA", "ACATTAG"},
        {run, dna},  // a record searched through its automaton beside one searched through its windows
        {dna + run, dna},
    };
    for (const auto& [a, b] : cases) expect_same(a, b);
    for (int round = 0; round < 500; ++round) {  // B starts inside a repeat of A's tail
        const std::string a = random_text(1 + int(rng() % 80), 2 + round % 3);
        const std::size_t cut = rng() % a.size();
        expect_same(a, a.substr(cut) + a.substr(0, rng() % a.size()) + random_text(int(rng() % 10), 3));
    }
}

// Records long enough to keep their table of windows from indexing, and a
// row resumed over many records at once, against the same pairs one by one.
TEST(engine, long_records_and_rows_resumed_together) {
    std::mt19937 rng(7);
    auto random_text = [&](int n, int sigma) { return random_letters(rng, n, sigma); };
    const std::string a = random_text(6000, 4), b = a.substr(2500, 1500) + random_text(3000, 4);
    expect_same(a, b);
    expect_same(b, a.substr(0, 5000) + b.substr(0, 700));

    std::vector<std::string> texts = {a, b, "", "A", a.substr(5990), std::string(700, 'C'), random_text(40, 2)};
    for (int i = 0; i < 20; ++i) texts.push_back(a.substr(rng() % 6000, rng() % 300) + random_text(int(rng() % 200), 4));
    const alphabet abc(std::vector<std::string_view>(texts.begin(), texts.end()));
    workspace work;
    arena mem;
    std::vector<record_index> records(texts.size());
    for (std::size_t i = 0; i < texts.size(); ++i) index_record(records[i], texts[i], abc, work, mem);
    for (record_index& r : records) index_starts(r, mem);
    std::vector<const record_index*> row;
    for (const record_index& r : records) row.push_back(&r);
    first_sequence first(work);
    for (std::size_t l : {std::size_t(0), std::size_t(1), std::size_t(5)}) {
        first.load(records[l], abc);
        std::vector<std::int32_t> together(row.size());
        first.resume(row, together.data());
        for (std::size_t e = 0; e < row.size(); ++e) {
            ASSERT_EQ(together[e], first.resume(records[e])) << l << " then " << e;
            ASSERT_EQ(together[e], direct(texts[l] + texts[e])) << l << " then " << e;
        }
    }
}

// The schedule of the pass: every record in one tile and one block; a tile
// within its rows and its bytes (a row alone may pass them), ended only when
// the next row would not fit; a block ended as soon as it holds the lanes'
// worth of records and its bytes, only the last short of them.
// Records as users' genomes are: one evolved from the other (substitutions, a
// deletion, an insertion, a moved stretch), each holding a long repeat of its
// own, so their factors run far past a byte and copies between them are long.
TEST(engine, related_records_with_long_repeats_of_their_own) {
    std::mt19937 rng(13);
    auto random_text = [&](int n, int sigma) { return random_letters(rng, n, sigma); };
    const std::string root = random_text(3000, 4);
    std::string a = root.substr(0, 1200) + root.substr(400, 500) + root.substr(1200);  // repeats 500 symbols
    std::string b = root;
    for (std::size_t q = 17; q < b.size(); q += 20 + rng() % 40) b[q] = "ACGT"[(b[q] - 'A' + 1 + rng() % 3) % 4];
    b = b.substr(0, 700) + b.substr(706, 900) + random_text(12, 4) + b.substr(2400) + b.substr(1606, 794);
    b += b.substr(100, 600);  // and a long repeat of its own
    expect_same(a, b);
    expect_same(b, a);
    expect_same(a, a);  // the same record twice: one copy of the whole
}

// A record behind a loaded one, built in another process from its text and
// the factors packed where it was indexed, counts as the record indexed in
// full, behind rows of either path; so does the alphabet rebuilt from its bytes.
TEST(engine, records_behind_built_from_packed_factors_count_as_indexed) {
    std::mt19937 rng(29);
    auto random_text = [&](int n, int sigma) { return random_letters(rng, n, sigma); };
    const std::string root = random_text(5000, 4);
    std::vector<std::string> texts = {root, root.substr(1000) + root.substr(0, 1000), std::string(900, 'A') + "C",
                                      random_text(300, 2), "", "G", root.substr(200, 400) + root.substr(200, 400)};
    const std::vector<std::string_view> views(texts.begin(), texts.end());
    const alphabet all(views);
    const alphabet rebuilt(all.seen, all.total);
    EXPECT_EQ(rebuilt.code, all.code);
    EXPECT_EQ(rebuilt.sigma, all.sigma);
    EXPECT_EQ(rebuilt.k, all.k);
    for (std::int32_t n : {1, 5000, 1 << 20}) EXPECT_EQ(rebuilt.span(n), all.span(n)) << n;

    workspace work;
    arena mem, there;
    for (index_path path : {index_path::chains, index_path::automaton}) {
        std::vector<record_index> full(texts.size()), behind(texts.size());
        for (std::size_t i = 0; i < texts.size(); ++i) {
            index_record(full[i], texts[i], all, work, mem, path);
            index_starts(full[i], mem);
            index_behind(behind[i], texts[i], rebuilt, pack_factors(full[i]), there);
            index_starts(behind[i], there);
            EXPECT_EQ(behind[i].count, full[i].count) << i;
        }
        first_sequence first(work);
        for (std::size_t l = 0; l < texts.size(); ++l) {
            first.load(full[l], all);
            for (std::size_t e = 0; e < texts.size(); ++e)
                ASSERT_EQ(first.resume(behind[e]), first.resume(full[e])) << l << " then " << e;
        }
    }
}

TEST(engine, rows_are_planned_in_tiles_and_blocks_within_their_caps) {
    auto runs = [](std::initializer_list<std::pair<std::int32_t, std::int32_t>> each) {  // (count, length) each
        std::vector<std::int32_t> out;
        for (auto [count, n] : each) out.insert(out.end(), std::size_t(count), n);
        return out;
    };
    const struct {
        const char* what;
        std::vector<std::int32_t> lengths;
        std::int32_t threads, most_rows;
    } cases[] = {
        {"no records", {}, 1, 1},
        {"one record", {5}, 1, 1},
        {"fewer records than lanes", runs({{3, 40}}), 2, 1},
        {"short records, one thread", runs({{600, 150}}), 1, 8},
        {"short records, two threads", runs({{600, 150}}), 2, 4},
        {"short and empty records", runs({{300, 0}, {300, 150}, {100, 1}}), 1, 8},
        {"long records among short ones", runs({{70, 300}, {5, 40000}, {70, 300}, {1, 200000}, {70, 2}}), 1, 3},
        {"long records, each past a block alone", runs({{20, 100000}}), 1, 1},
    };
    for (const auto& c : cases) {
        std::vector<std::string> texts;
        for (std::int32_t n : c.lengths) texts.push_back(std::string(std::size_t(n), "ACGT"[n % 4]));
        texts.push_back("ACGT");  // the alphabet of DNA
        const alphabet abc(std::vector<std::string_view>(texts.begin(), texts.end()));
        const row_schedule s = plan_rows(c.lengths, abc, c.threads);
        const std::int32_t num = std::int32_t(c.lengths.size());
        ASSERT_EQ(s.most_rows, c.most_rows) << c.what;
        auto bytes = [&](auto figure, std::int32_t from, std::int32_t to) {
            std::int64_t sum = 0;
            for (std::int32_t l = from; l < to; ++l) sum += std::int64_t(figure(c.lengths[std::size_t(l)]));
            return sum;
        };
        auto table = [&](std::int32_t n) { return row_table_bytes(n, abc); };
        for (const std::vector<std::int32_t>* starts : {&s.tile_starts, &s.block_starts}) {
            ASSERT_EQ(starts->front(), 0) << c.what;
            ASSERT_EQ(starts->back(), num) << c.what;
            ASSERT_TRUE(std::adjacent_find(starts->begin(), starts->end(), std::greater_equal<>()) == starts->end()) << c.what;
        }
        for (std::size_t t = 0; t + 1 < s.tile_starts.size(); ++t) {
            const std::int32_t l0 = s.tile_starts[t], l1 = s.tile_starts[t + 1], rows = l1 - l0;
            ASSERT_LE(rows, s.most_rows) << c.what << ", tile " << t;
            ASSERT_TRUE(rows == 1 || bytes(table, l0, l1) <= tuning::tile_table_bytes) << c.what << ", tile " << t;
            // ended early only for a row that would pass the bytes
            ASSERT_TRUE(l1 == num || rows == s.most_rows || bytes(table, l0, l1 + 1) > tuning::tile_table_bytes)
                << c.what << ", tile " << t;
        }
        const std::int32_t lanes = std::int32_t(tuning::lanes);
        for (std::size_t b = 0; b + 1 < s.block_starts.size(); ++b) {
            const std::int32_t e0 = s.block_starts[b], e1 = s.block_starts[b + 1];
            const bool full = e1 - e0 >= lanes && bytes(scanned_bytes, e0, e1) >= tuning::block_bytes;
            const bool full_before = e1 - 1 - e0 >= lanes && bytes(scanned_bytes, e0, e1 - 1) >= tuning::block_bytes;
            ASSERT_TRUE(e1 == num || full) << c.what << ", block " << b;
            ASSERT_FALSE(full_before) << c.what << ", block " << b;
        }
    }
}

// The whole pass, its rows in tiles over blocks of the others on every
// thread, against each pair resumed alone: enough records that each thread's
// tiles hold several rows and the others fall in more than one block; copies
// of one text among them, runs that take the automaton, and empty records.
TEST(engine, pass_in_tiles_and_blocks_gives_every_pairs_count) {
    const std::int32_t threads = std::max(1, usable_processors());
    const std::int32_t num = std::max(1000, 3 * tuning::records_per_tile_row * threads);
    std::mt19937 rng(11);
    const std::string shared = random_letters(rng, 2000, 4);
    std::vector<std::string> texts;
    for (std::int32_t i = 0; i < num; ++i) {
        const int kind = int(rng() % 8);
        if (kind == 0) texts.push_back(shared.substr(rng() % 1900, rng() % 100));
        else if (kind == 1) texts.push_back(std::string(rng() % 150, 'T'));
        else if (kind == 2) texts.push_back(i % 16 == 2 ? "" : random_letters(rng, 1 + int(rng() % 10), 4));
        else texts.push_back(random_letters(rng, int(rng() % 300), 4));
    }
    analysis st;
    st.num = num;
    for (const std::string& t : texts) st.S.push_back(t), st.length.push_back(std::int32_t(t.size()));
    allocate_matrices(st);
    const alphabet abc(st.S);
    const row_schedule sched = plan_rows(st.length, abc, thread_count(num, 2));
    ASSERT_GT(sched.most_rows, 1);                 // tiles of several rows
    ASSERT_GT(sched.block_starts.size(), 3u);      // the others in several blocks
    std::vector<int> done(static_cast<std::size_t>(num), 0);
    std::mutex done_lock;
    complexity_pass(st, pass_plan(st), 2, [&](std::int32_t l) {
        std::lock_guard<std::mutex> hold(done_lock);
        ++done[std::size_t(l)];
    });
    ASSERT_EQ(std::count(done.begin(), done.end(), 1), num);  // each row reported once

    workspace work;
    arena mem;
    std::vector<record_index> records(static_cast<std::size_t>(num));
    for (std::int32_t l = 0; l < num; ++l) index_record(records[std::size_t(l)], st.S[std::size_t(l)], abc, work, mem);
    for (record_index& r : records) index_starts(r, mem);
    first_sequence first(work);
    for (std::int32_t l = 0; l < num; ++l) {
        ASSERT_EQ(st.ex_com[std::size_t(l)], records[std::size_t(l)].count) << l;
        first.load(records[std::size_t(l)], abc);
        for (std::int32_t e = 0; e < num; ++e) {
            if (e == l) continue;
            ASSERT_EQ(st.cr(l, e), first.resume(records[std::size_t(e)])) << l << " then " << e;
        }
    }
}

// The sequences of a FASTA file, letters folded to upper case.
std::vector<std::string> fasta(const std::string& path) {
    std::ifstream in(path);
    std::vector<std::string> seqs;
    for (std::string line; std::getline(in, line);) {
        if (line.starts_with(">")) {
            seqs.emplace_back();
        } else if (!seqs.empty()) {
            for (char c : line)
                if (c > ' ' && c <= '~') seqs.back() += char(c >= 'a' && c <= 'z' ? c - 32 : c);
        }
    }
    return seqs;
}

// Which path typical records take, each indexed beside nothing else: the
// chains for the sequences users compare, the automaton for those that repeat
// so much that comparing along the chains would cost more. A change of the
// budget or of the spans that moved ordinary records to the automaton would
// leave every count right and every run slower: it fails here instead.
TEST(engine, ordinary_records_take_the_chains_and_repeats_the_automaton) {
    std::mt19937 rng(3);
    const std::string piece = random_letters(rng, 400, 4);
    std::string period, copies;
    while (period.size() < 5000) period += "ACGTTGCAAT";
    for (int i = 0; i < 25; ++i) copies += piece;
    const std::vector<std::string> paths = fasta(std::string(VARNEL_FIXTURES) + "/paths.fasta");
    const struct {
        const char* what;
        std::string seq;
        index_path path;
    } cases[] = {
        {"orchid ITS region (DNA)", fasta(std::string(VARNEL_EXAMPLES) + "/input_file").at(0), index_path::chains},
        {"fly upstream region (DNA)", fasta(std::string(VARNEL_FIXTURES) + "/mixed/input_file").at(0), index_path::chains},
        {"globin (protein)", paths.at(0), index_path::chains},
        {"16 kb of a bacterial chromosome", paths.at(1), index_path::chains},
        {"100 kb of random DNA", random_letters(rng, 100000, 4), index_path::chains},
        {"a run of one letter", std::string(5000, 'A'), index_path::automaton},
        {"a period of ten letters", period, index_path::automaton},
        {"25 copies of one piece", copies, index_path::automaton},
    };
    for (const auto& c : cases) {
        const alphabet abc({c.seq});
        workspace work;
        arena mem;
        record_index r;
        index_record(r, c.seq, abc, work, mem);
        auto name = [](index_path p) { return p == index_path::chains ? "chains" : "automaton"; };
        EXPECT_STREQ(name(r.path), name(c.path)) << c.what;
    }
}

}  // namespace
}  // namespace varnel
