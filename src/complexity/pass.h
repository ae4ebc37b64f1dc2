// The complexity pass: the counts of every sequence alone and of every ordered
// pair, into `ex_com` and `cr_ex_com`, the rows on all the processors the
// program may use.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>

#include "base/state.h"

namespace varnel {

// Called once per record l, on the thread that finished its row, when
// ex_com[l] and row l of cr_ex_com hold their counts.
using row_sink = std::function<void(std::int32_t)>;

struct alphabet;

// What the pass needs to know of the records before it starts: their
// alphabet, found once, and with it the memory the pass takes.
class pass_plan {
public:
    explicit pass_plan(const analysis& st);
    ~pass_plan();
    // The most memory the pass takes on at most `threads` threads, beside the analysis state.
    std::uint64_t bytes(std::int32_t threads) const;
    const alphabet& symbols() const { return *abc_; }
    const analysis& state() const { return st_; }

private:
    const analysis& st_;
    std::unique_ptr<const alphabet> abc_;
};

// On at most `threads` threads.
void complexity_pass(analysis& st, const pass_plan& plan, std::int32_t threads, const row_sink& row_done);

}  // namespace varnel
