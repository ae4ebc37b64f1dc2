// The warnings of a run, written after the INPUT DATA listing: one line each,
// beginning "Warning: ", none of them changing what the run does.
#pragma once

#include <string>

#include "base/state.h"

namespace varnel {

// Every warning line for the records loaded in `st`, each ending in a line
// end; empty when there is nothing to say.
std::string run_warnings(const analysis& st);

}  // namespace varnel
