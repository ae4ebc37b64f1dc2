// What the records read from input_file suggest the user did not mean: no
// record, empty sequences, names a tree cannot tell apart, symbols that are
// not letters, a file that is not FASTA. Each finding is one line beginning
// "Warning: "; none changes the run.
#pragma once

#include <string>
#include <vector>

#include "base/state.h"

namespace varnel {

// The findings about the records `getinput` loaded into `st`, in a fixed order.
std::vector<std::string> input_findings(const analysis& st);

}  // namespace varnel
