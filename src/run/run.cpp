#include "run/run.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <exception>
#include <new>
#include <string>
#include <utility>
#include <vector>

#include "base/failure.h"
#include "base/output.h"
#include "base/parallel.h"
#include "base/state.h"
#include "complexity/pass.h"
#include "complexity/report.h"
#include "distance/matrix_file.h"
#include "distance/measures.h"
#include "input/input_file.h"
#include "input/reader.h"
#include "run/arguments.h"
#include "run/memory_plan.h"
#include "run/stop.h"
#include "run/warnings.h"

#if defined(__unix__) || defined(__APPLE__)
#include <fcntl.h>
#include <unistd.h>
#endif

namespace varnel {
namespace {

// A standard stream closed by the caller leaves its descriptor free, and the
// next file opened takes it: the console text would then land in an output.
// Each closed one is held on /dev/null (open takes the lowest free descriptor).
void hold_standard_streams() {
#if defined(__unix__) || defined(__APPLE__)
    for (int fd = 0; fd <= 2; ++fd)
        if (fcntl(fd, F_GETFD) == -1 && errno == EBADF) open("/dev/null", O_RDWR);
#endif
}

// When input_file is missing, a line about a file whose name only adds an
// extension to it (Windows hides known extensions by default); else nothing.
std::string lookalike_hint() {
    const std::string name = input_file_lookalike();
    if (name.empty()) return {};
#if defined(_WIN32)
    const std::string rename = "ren ";
#else
    const std::string rename = "mv ";
#endif
    return "There is " + typed(name) + " here, which Windows may show as input_file as it hides known extensions: "
           "rename it (" + rename + typed(name) + " input_file)\n";
}

// Waits for one character (or the end of standard input).
void pause() { std::getchar(); }

void write_console(const std::string& text) { std::fwrite(text.data(), 1, text.size(), stderr); }

[[noreturn]] void input_changed() { throw run_error("input_file changed while it was being read"); }

// The second pass must read the file the first pass read, as it was then: a
// file replaced or rewritten in between would give counts of neither.
void reopen_input(analysis& st, const file_identity& first) {
    std::fclose(st.fi);
    file_identity again;
    int err = 0;
    st.fi = open_input(again, err);
    if (st.fi == nullptr) throw run_error("Cannot open input_file: " + open_input_reason(err));
    if (again != first) input_changed();
}

void analyse(analysis& st, output_files& files, stop_watch& watch, const file_identity& input, bool fold,
             const pass_kind& pass, std::string& step) {
    step = "reading input_file";
    get_info(st);
    const std::vector<memory_limit> limits = memory_limits();
    check_reading(input.size, st.num, limits);
    reopen_input(st, input);
    getinput(st, fold);
    file_identity now;
    if (!identity_of(st.fi, now) || now != input) input_changed();
    std::fclose(st.fi);
    st.fi = nullptr;
    const pass_plan plan(st);
    const std::int32_t threads = threads_within(
        st, [&](std::int32_t t) { return pass.bytes(plan, t); }, limits, input.size, usable_processors());
    allocate_matrices(st);
    write_console(input_listing(st) + run_warnings(st));

    step = std::string("computing ") + report_file;
    complexity_report report(st, files);
    pass.pass(st, plan, threads, [&report](std::int32_t l) { report.row_done(l); });
    report.close();
    watch.prompt_shown();
    write_console("Press Enter to continue\n");

    for (const measure& m : measures) {
        step = std::string("writing ") + m.file;
        output_stream fo = files.open(m.file);
        wo(st, m, fo, threads);
        files.complete(fo);
    }
    step = "putting the outputs in place";
    files.finish();
}

}  // namespace

pass_kind local_pass() {
    return {complexity_pass, [](const pass_plan& plan, std::int32_t threads) { return plan.bytes(threads); }};
}

int run(bool fold) { return run(fold, local_pass()); }

int run(bool fold, pass_function pass) { return run(fold, pass_kind{std::move(pass), local_pass().bytes}); }

std::vector<const char*> output_names() {
    std::vector<const char*> names = {report_file};
    for (const measure& m : measures) names.push_back(m.file);
    return names;
}

int program(bool fold, std::span<const char* const> args, const pass_kind& pass) {
    const std::vector<const char*> outputs = output_names();
    const command_line asked = read_arguments(args, fold, outputs);
    switch (asked.action) {
    case command_line::run:
        return run(fold, pass);
    case command_line::show:
        std::fwrite(asked.text.data(), 1, asked.text.size(), stdout);
        return std::fflush(stdout) == 0 && !std::ferror(stdout) ? 0 : 1;
    case command_line::refuse:
        break;
    }
    write_console("\n" + asked.text + "\n\n");
    pause();
    return 1;
}

int run(bool fold, const pass_kind& pass) {
    hold_standard_streams();
    output_files files(output_names());
    stop_watch watch(files);
    analysis st;
    file_identity input;
    int err = 0;
    st.fi = open_input(input, err);
    if (st.fi == nullptr) {
        write_console(err == ENOENT ? "\nInput file not found.\n" + lookalike_hint() + "\n"
                                    : "\nCannot open input_file: " + open_input_reason(err) + "\n\n");
        pause();
        return 1;
    }
    std::string failure;
    std::string step = "preparing the outputs";
    try {
        files.prepare();
        analyse(st, files, watch, input, fold, pass, step);
    } catch (const run_error& e) {
        failure = e.what();
    } catch (const std::bad_alloc&) {
        failure = "Cannot allocate memory while " + step;
    } catch (const std::exception& e) {
        failure = "Failure while " + step + ": " + e.what();
    }
    if (!failure.empty()) {
        if (st.fi != nullptr) std::fclose(st.fi);
        files.abandon();
        write_console("\n" + failure + "\n\n");
        if (!watch.hung_up()) pause();  // no one is there to answer
        return 1;
    }
    if (watch.hung_up()) watch.end_hung_up();
    pause();
    return 0;
}

}  // namespace varnel
