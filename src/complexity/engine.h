// Exact Lempel-Ziv counts of sequences and of ordered pairs, with a cost per
// parsed position that does not grow with the length of the text.
//
// A component starting at p ends at p + L, where L is the longest prefix of the
// text from p that also starts before p (overlap allowed); it is counted only
// when p + L lies inside the text. For the text A followed by B, a copy of a
// component starting in B comes from one of three places: inside B before it
// (B's own longest-previous-factor array), inside A, or from a suffix of A
// running on into B's start.
//
// Two paths find the copies inside A, chosen once per record by index_record:
// - chains (chain_path.cpp): A's windows, its substrings of `span` symbols,
//   chained by code, with a table (window_table.h) per code of A's last
//   window and per shorter prefix of how much of it A holds. The fast path:
//   one table lookup and a comparison or two per component.
// - automaton (automaton_path.cpp): a walk in A's suffix automaton, for records
//   whose windows repeat so much that comparing along the chains would cost
//   more (runs, periodic text, many copies of one piece).
// The parse of a pair is written once, in pair_parse.h, over either path.
// The encodings and tuning constants it keeps to are in engine_internal.h.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <string_view>
#include <vector>

#include "base/memory.h"
#include "complexity/automaton.h"
#include "complexity/divider.h"

namespace varnel {

// Symbol codes 0 .. sigma-1 for the bytes that occur in the sequences, and keys.
struct alphabet {
    std::array<std::uint8_t, 256> code{};
    std::int32_t sigma = 0;
    std::int32_t k = 1;                       // symbols in a key: sigma^k fits in 32 bits
    std::array<std::uint32_t, 17> power{};    // sigma^d
    std::array<divider, 17> cut;              // cut[d](key): the key's first d symbols
    std::int64_t total = 0;                   // symbols in all the sequences
    std::array<bool, 256> seen{};             // the bytes that occur
    explicit alphabet(const std::vector<std::string_view>& sequences);
    // The alphabet of sequences holding the bytes `seen` and `total` symbols
    // in all: the same as theirs (for a process that holds only some of them).
    alphabet(const std::array<bool, 256>& seen, std::int64_t total);
    // Symbols in the windows of a record of n symbols (see tuning::min_codes).
    std::int32_t span(std::int32_t n) const;
};

enum class index_path : std::uint8_t { chains, automaton };

// What every pair needs of one record; computed once per record. The arrays
// live in the arena given to index_record.
struct record_index {
    std::int32_t n = 0;
    index_path path = index_path::automaton;
    const std::uint8_t* text = nullptr;  // the sequence as symbol codes, text_pad zeros after
    // lpf[q], the longest prefix of text[q..] that also starts before q, is
    // read through factor_at (factors.h): a byte a position, with the long
    // ones apart.
    const std::uint8_t* short_lpf = nullptr;
    const std::int32_t* escapes = nullptr;
    std::int32_t escape_count = 0;
    const std::int32_t* wide_lpf = nullptr;
    const std::int32_t* z = nullptr;     // z[x], x <= n: longest common prefix of text and text[x..] (index_starts)
    const std::uint32_t* key = nullptr;  // key[q]: text[q .. q+k), symbols past the end taken as 0
    std::int32_t count = 0;              // complexity of the sequence alone
    std::int32_t open = 0;               // start of the component still under way at its end (n if none)

    // Chains only (see engine_internal.h).
    std::int32_t span = 0;
    const std::int32_t* prev = nullptr;
    const std::int32_t* heads = nullptr;  // null unless kept
    const std::uint64_t* held = nullptr;  // kept with the heads
};

// Scratch space of one thread, reused from record to record.
struct workspace {
    automaton sam;
    page_array<std::int32_t> last;     // per window code: a head, 0 between records
    page_array<std::uint64_t> seen;    // per prefix of a window, a bit: whether it started yet
    page_array<std::uint8_t> depth;    // per prefix of a window: the most of its symbols the loaded record holds
    page_array<std::int32_t> heads;    // the loaded record's heads when it keeps none
    page_array<std::uint32_t> prefixes;  // the loaded record's prefix entries
    page_array<std::int32_t> factors;    // a record's lpf while it is indexed
};

// What a record is indexed for: the pairs it is in, or its count alone (a
// lone record: its longest previous factors are not kept).
enum class record_use : std::uint8_t { pairs, alone };

// Fills `r` for `seq`, its arrays taken from `mem`, choosing its path. With
// `prefer` automaton the record takes that path whatever it holds (for tests).
void index_record(record_index& r, std::string_view seq, const alphabet& abc, workspace& work, arena& mem,
                  index_path prefer = index_path::chains, record_use use = record_use::pairs);

// Fills `r` for `seq` as the record behind a loaded one, from its factors
// packed by pack_factors (factors.h) where it was indexed: the arrays a
// resumed parse reads of it, not a row's tables. A fraction of index_record's
// time (no parse of the record).
void index_behind(record_index& r, std::string_view seq, const alphabet& abc, std::span<const std::byte> factors,
                  arena& mem);

// Fills r.z, which a row on the automaton path needs of every other record.
void index_starts(record_index& r, arena& mem);

// Bytes index_record, and index_starts, take from the arena for a record of n symbols.
std::size_t index_bytes(std::int32_t n, const alphabet& abc);
std::size_t starts_bytes(std::int32_t n);
std::size_t behind_bytes(std::int32_t n);
// The most a workspace holds once it has indexed or loaded any of the
// records of these lengths, on either path, with the row that loads them.
std::size_t workspace_bytes(std::span<const std::int32_t> lengths, const alphabet& abc);
// The bytes a loaded row of n symbols reads at random on the chains path: its
// heads, 4 a window code, and about one more a code in prefix entries and
// depths. (On the automaton path a row reads its transitions instead.)
std::size_t row_table_bytes(std::int32_t n, const alphabet& abc);
// The bytes of a record's arrays that a resumed parse reads from start to
// end: key 4, lpf 1 and text 1 a symbol, and a line's worth for their ends.
std::size_t scanned_bytes(std::int32_t n);

// How the rows of all the pairs are spread over threads. Rows go in tiles: a
// thread loads a few first records at once and resumes each over a block of
// the others in turn, so a block's arrays are read from memory once for the
// tile rather than once for each row.
struct row_schedule {
    std::int32_t most_rows = 1;              // in a tile
    std::vector<std::int32_t> tile_starts;   // the first row of each tile, then the number of records
    std::vector<std::int32_t> block_starts;  // the first record of each block of others, then the number
};
// The schedule of records of these lengths on `threads` threads: tiles of at
// most most_rows rows whose row_table_bytes stay within a cap (a row alone may
// pass it); blocks of others that end once their scanned_bytes reach a cap,
// each but the last at least as many records as a resume parses at once.
// Every record is in one tile and one block.
// It is made from the lengths alone, before any record is indexed, so before
// its path is known: every row is taken to be on the chains path, as ordinary
// records are. A row on the automaton path (runs, periods, many copies of one
// piece) reads its automaton instead, which the tile's cap does not count:
// that tile may be slower, but the memory stays within its figure, which
// counts an automaton for every record (workspace_bytes), and no count changes.
row_schedule plan_rows(std::span<const std::int32_t> lengths, const alphabet& abc, std::int32_t threads);

// The parse of one record, saved at its end, resumed over any record behind it.
class first_sequence {
public:
    // `work` holds the loaded record's automaton or window table; it is the caller's, for reuse.
    explicit first_sequence(workspace& work);
    first_sequence(first_sequence&&) noexcept;
    ~first_sequence();
    void load(const record_index& a, const alphabet& abc);
    // Complexity of the loaded record followed by each of `bs`, into `counts`.
    void resume(std::span<const record_index* const> bs, std::int32_t* counts) const;
    std::int32_t resume(const record_index& b) const {
        const record_index* one = &b;
        std::int32_t count;
        resume({&one, 1}, &count);
        return count;
    }

private:
    struct rows;  // a row of each path
    std::unique_ptr<rows> rows_;
    const record_index* a_ = nullptr;
};

}  // namespace varnel
