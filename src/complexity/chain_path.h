// The chains path: a record's copies found through its windows chained by
// code; internal to the engine (see engine_internal.h for the encodings).
#pragma once

#include <cstdint>
#include <span>

#include "complexity/engine.h"
#include "complexity/window_table.h"

namespace varnel::chain_path {

// The record's longest previous factors into lpf, its chains and (when kept)
// its heads and prefix bits; false, leaving r's chains null, once comparing
// along the chains would cost more than tuning::chain_budget. r.n, r.text,
// r.key and r.span are set.
bool index(record_index& r, std::int32_t* lpf, const alphabet& abc, workspace& work, arena& mem);

// Bytes of the heads and prefix bits a record of n symbols keeps, if any.
std::size_t kept_bytes(std::int32_t n, const alphabet& abc);

// The loaded record A, through its window table.
class row {
public:
    explicit row(workspace& work) : table_(work) {}
    void load(const record_index& a, const alphabet& abc);
    void resume(std::span<const record_index* const> bs, std::int32_t* counts) const;

    // What pair_parse.h asks of a row (pair_row).
    std::uint32_t aim(const record_index& b, std::int32_t q) const;
    std::int32_t copy(const record_index& b, std::int32_t q, std::uint32_t code) const;
    std::int32_t open_copy(const record_index& b) const;

private:
    window_table table_;
    const record_index* a_ = nullptr;
    const alphabet* abc_ = nullptr;
    divider window_;            // a key's first a.span symbols
    bool masked_ends_ = false;  // see tuning::masked_ends_sigma
};

}  // namespace varnel::chain_path
