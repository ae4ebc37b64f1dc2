// Rank 0's side of a spread run: the complexity pass handed out to the
// workers in block tasks (schedule.h), its counts gathered as the local pass
// gathers its threads', so the run around it is the same as ever.
#pragma once

#include <cstdint>
#include <vector>

#include "run/run.h"

namespace varnel {

// The workers (ranks 1 .. workers), as rank 0 knows them: which owe it a
// message, which have been told to stop.
class crew {
public:
    explicit crew(std::int32_t workers);
    std::int32_t size() const { return std::int32_t(owes_.size()); }
    void owes(std::int32_t w, bool owing) { owes_[std::size_t(w)] = owing; }
    // Tells each worker that has not been told to stop, first taking any
    // message it owes (a task it is finishing): none is left waiting. For any
    // end of the run, once.
    void release() noexcept;

private:
    std::vector<bool> owes_, stopped_;
};

// The pass over the crew, for run(); on an empty crew, the local pass.
pass_kind spread_pass(crew& workers);

}  // namespace varnel
