// The command line. The program reads input_file in the working directory and
// takes no arguments; it only answers --help and --version. Anything else is
// refused, so that a file named on the command line is never silently passed
// over for another one.
#pragma once

#include <span>
#include <string>
#include <string_view>

namespace varnel {

struct command_line {
    enum { run, show, refuse } action = run;
    std::string text;  // for `show`, the text for standard output; for `refuse`, the line for standard error
};

// `arg` as the user's shell would need it typed (quoted where needed); bytes
// a console would act on (escapes, line ends) are shown as '?'.
std::string typed(std::string_view arg);

// What the arguments after the program's name ask for, of the build that
// folds sequence letters to upper case (`varnel`) or the one that keeps them
// (`varnel_sol`). `outputs` are the files it writes, in order.
command_line read_arguments(std::span<const char* const> args, bool fold, std::span<const char* const> outputs);

}  // namespace varnel
