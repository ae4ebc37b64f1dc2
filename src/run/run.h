// The whole run, in the working directory: read "input_file", write the
// complexity report and the distance files. Returns the exit status.
#pragma once

#include <span>
#include <vector>

#include "base/state.h"
#include "complexity/pass.h"

namespace varnel {

// `pass` fills the counts on at most the threads given, telling `row_done`
// of each finished row; the product always uses the complexity pass,
// benchmarks put another in its place.
using pass_function = void (*)(analysis&, const pass_plan&, std::int32_t, const row_sink&);
int run(bool fold, pass_function pass);
int run(bool fold);

// The program: answers --help and --version, refuses any other argument, and
// otherwise runs. `args` are the arguments after the program's name.
int program(bool fold, std::span<const char* const> args);

// The files a complete run writes, in the order it completes them: the
// report, then each measure's file.
std::vector<const char*> output_names();

}  // namespace varnel
