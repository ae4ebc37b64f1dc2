// The whole run, in the working directory: read "input_file", write the
// complexity report and the distance files. Returns the exit status.
#pragma once

#include <cstdint>
#include <functional>
#include <span>
#include <vector>

#include "base/state.h"
#include "complexity/pass.h"

namespace varnel {

// `pass` fills the counts on at most the threads given, telling `row_done`
// of each finished row; `bytes` is the most memory it takes in this process
// on that many threads, beside the analysis state. The programs use the
// complexity pass on this machine's threads, or spread over processes;
// benchmarks put another in its place.
using pass_function = std::function<void(analysis&, const pass_plan&, std::int32_t, const row_sink&)>;
using pass_bytes = std::function<std::uint64_t(const pass_plan&, std::int32_t)>;
struct pass_kind {
    pass_function pass;
    pass_bytes bytes;
};
// The complexity pass on this process's threads.
pass_kind local_pass();
int run(bool fold, const pass_kind& pass);
int run(bool fold, pass_function pass);  // with the local pass's memory
int run(bool fold);

// The program: answers --help and --version, refuses any other argument, and
// otherwise runs `pass`. `args` are the arguments after the program's name.
int program(bool fold, std::span<const char* const> args, const pass_kind& pass = local_pass());

// The files a complete run writes, in the order it completes them: the
// report, then each measure's file.
std::vector<const char*> output_names();

}  // namespace varnel
