// The engine's internals, shared by its own files (engine.cpp, the two paths,
// pair_parse.h): the encodings its arrays keep and the constants it is tuned
// by. The interface is engine.h.
//
// ---- Encodings and rules that hold between calls ---------------------------
//
// Symbols. The bytes that occur in any sequence get codes 0 .. sigma-1 in
// byte order. A key is k symbols as a number in base sigma, the first
// weighing most, k the most for which sigma^k fits in 32 bits; key[q] holds
// text[q .. q+k), and the symbols past the end of the text count as code 0,
// so a key near the end is not a string of the text: every use clamps to the
// room left (`min(.., n - q)`). A key's first d symbols are cut[d](key).
//
// Texts. Each record's text of codes has text_pad readable bytes after it,
// zeros (arena memory is zeroed): a word compared from anywhere up to the end,
// or a key built up to span symbols past it, stays inside.
//
// Windows (chains). Window i is text[i .. i+span), i <= n - span; its code is
// cut[span](key[i]). prev[i] is the last window before i with the same code,
// -1 if none (and for i > n - span).
// Prefix levels: the codes of d symbols, d < span, are level d, at offset
// off[d] = sigma^0 + .. + sigma^(d-1) (level_offsets); a bit or byte at
// off[d] + c stands for the d symbols of code c.
// A row's table (window_table.h) holds a head per window code (push_window)
// and a prefix entry per code of span - 1 symbols (fill_prefixes), built from
// a held bit or byte per prefix: a kept record's `held` bits (record_lpf), or
// bytes rebuilt from its keys. Each layout is described where it is packed.
// workspace::last is all zero between records: index_record clears the heads
// it wrote there when the record does not keep them.
//
// Automaton. After mark_targets each state says whether its strings are
// suffixes of A and whether they occur once in A (automaton.h).
// B's Z-array (index_starts) is needed only by rows on this path.
//
// ---- Tuning constants ------------------------------------------------------
// Each is named in `tuning` below, with what moving it did: whole runs of the
// benchmark sets (bench/run.sh), one processor, a variant against the default
// in alternating pairs (wall time; about 3% is noise there).
#pragma once

#include <cstddef>
#include <cstdint>

#include "complexity/engine.h"

namespace varnel {

namespace tuning {
// The chains give way to the automaton once comparing windows past their
// span would cost more than chain_budget(n) steps of 8 bytes. Ordinary records
// spend 0.02 to 0.3 steps a symbol (2.6 the most, on the benchmark sets); a
// run, a period or many copies of one piece spend hundreds. At 0 the fly sets
// took 1.55 times as long (many of their records move to the automaton) and
// the 64 kb windows 3.8 times; anywhere from 1 to 8 no ordinary record moves;
// at 32 a run of 1 MiB took 1.14 times as long, spending more before giving
// up. The floor moved nothing.
constexpr std::int64_t chain_steps_per_symbol = 8, chain_steps_floor = 64;
constexpr std::int64_t chain_budget(std::int32_t n) { return chain_steps_per_symbol * std::int64_t(n) + chain_steps_floor; }

// Window codes (sigma^span) of a record of n symbols: at least one per window
// and up to codes_per_symbol per symbol, more while the components the other
// records parse against its row (about one in every others_per_component of
// their symbols) outnumber the codes, up to max_codes_per_symbol and
// max_codes, or past it up to long_codes_per_symbol; never below min_codes. Every change of span these moved was
// slower: codes_per_symbol 1 or 16, 1.16 and 1.52 times on the 64 kb windows;
// others_per_component 16, 1.5 times on the globins (span 3 to 2);
// max_codes_per_symbol 32 or 512, 1.07 and 1.12 times on fly1000 (with 20,000
// records of 100 bytes, each row's table had grown to a megabyte before the
// cap). min_codes bounds no set of the benchmark. Past max_codes, records of
// tens of megabases index along ever longer chains (a window of 64 Mb of random
// DNA had 1.9 earlier windows like it, each compared at a random place):
// long_codes_per_symbol 2 gave that record 13 symbols a window instead of 12,
// 0.43 times as long, for a table of 4 bytes a symbol instead of 1.
constexpr std::int64_t min_codes = 4096, codes_per_symbol = 4, others_per_component = 4;
constexpr std::int64_t max_codes_per_symbol = 128, max_codes = std::int64_t(1) << 24, long_codes_per_symbol = 2;

// A record keeps its heads and prefix bits from indexing, instead of its row
// rebuilding them, when they take no more room than this many codes a symbol:
// at 1 the 64 kb windows took 1.05 times as long, at 64 fly200 1.2 times (every
// record's table kept, and out of the caches).
constexpr std::int64_t kept_codes_per_symbol = 4;

// Rows resume this many pairs at once, one component each in turn, so the
// table entry each needs next is fetched while the others take theirs. 2 lanes
// took 1.12 times as long on the 16 kb windows; 16 changed nothing.
constexpr std::size_t lanes = 8;
// A parse fetches its record's key, lpf and text this many symbols ahead:
// anything from 12 to 96 measured the same, 192 cost fly200 3%.
constexpr std::int32_t fetch_ahead = 48;

// Rows go in tiles (plan_rows) of at most tile_rows first records whose
// tables (row_table_bytes) take at most tile_table_bytes together (a record of
// a few hundred symbols has a table of about 80 KiB; one of a few thousand
// goes alone); each is resumed over blocks of the other records, each block at
// least `lanes` records and about block_bytes of their arrays (scanned_bytes),
// so a block stays in the caches while every row of the tile is resumed over
// it. On one processor, tiles of 8 took 0.96 times as long as rows one at a
// time on 3,000 records of 150 bp and on the globins; on two processors, with
// a cache of 480 MiB shared, they made no difference on 10,000 records of 150 bp.
constexpr std::int32_t tile_rows = 8;
// A tile holds one row for every records_per_tile_row records a thread has,
// up to tile_rows: each row beyond the first loads its table into a workspace
// of its own, whose first touch 94 records of 740 bp did not win back (tiles
// of 8 took them 1.05 times as long as rows one at a time, and at 32, tiles of
// 2, 1.04 times; 630 globins keep tiles of 8, 0.95 times).
constexpr std::int32_t records_per_tile_row = 64;
constexpr std::int64_t tile_table_bytes = 1 << 19, block_bytes = 1 << 18;

// The automaton path's first steps come from a table of at most max_jumps
// walks from the root: with 1024, 200 records of ten copies each took 1.12
// times as long; 16384 gained nothing.
constexpr std::uint32_t max_jumps = 4096;

// A copy off A's end into B needs B to go on at q + d as it starts: where the
// alphabet has at most this many symbols that is a coin toss, so the places
// where it holds are found at once as a mask, without a branch each (fly
// records of 150 bp: 0.79 times as long); with more symbols each test is
// predictable and the mask cost the globins 1.11 times as long.
constexpr std::int32_t masked_ends_sigma = 8;
}  // namespace tuning

}  // namespace varnel
