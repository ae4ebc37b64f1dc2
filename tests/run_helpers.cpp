/*
 * Support for tests that run the built program in scratch directories. A scratch is a fresh
 * directory under the system temporary path. Runs go through /bin/sh with standard output and
 * error redirected to files beside that directory. run_program uses std::system. running forks a
 * shell it can signal, feed through a held pipe or deny an error reader, then reaps it in wait or
 * its destructor. The helpers also make a memory-limited cgroup, check that outputs are all this
 * run's or all the earlier run's, and load bytes through the reader.
 */
#include "run_helpers.h"

#include <atomic>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <fstream>
#include <random>
#include <sstream>
#include <thread>

#include <gtest/gtest.h>
#include "input/reader.h"
#include "run/run.h"
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace varnel::testing {

namespace fs = std::filesystem;

// Computed once at static initialisation. outputs_state relies on this order when it counts this
// run's leading outputs.
const std::vector<std::string> output_names = [] {
    std::vector<std::string> names;
    for (const char* name : ::varnel::output_names()) names.emplace_back(name);
    return names;
}();

// If the file cannot be opened, the stream insertion copies nothing and the result is an empty
// string.
std::string read_file(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

void write_file(const fs::path& p, const std::string& bytes) { std::ofstream(p, std::ios::binary) << bytes; }

// The pid and the serial keep apart the directories of concurrent test processes and of successive
// scratches. remove_all clears anything left by an earlier process that had the same pid.
scratch::scratch() {
    static std::atomic<int> serial{0};
    dir = fs::temp_directory_path() / ("varnel-test-" + std::to_string(::getpid()) + "-" + std::to_string(serial++));
    fs::remove_all(dir);
    fs::create_directories(dir);
}

scratch::~scratch() {
    std::error_code ignored;
    fs::remove_all(dir, ignored);
}

namespace {

// Gives the exit code, or 128 plus the signal number in the shell's manner (a SIGKILL gives 137),
// or -1 for anything else.
int decoded_status(int raw) { return WIFEXITED(raw) ? WEXITSTATUS(raw) : WIFSIGNALED(raw) ? 128 + WTERMSIG(raw) : -1; }

// Where a run's standard output and error go: beside its directory, not in
// it, and apart from those of any other run there.
fs::path beside(const scratch& where, const char* what) {
    // For example, a scratch at /tmp/varnel-test-42-0 asked for ".out" first gives
    // /tmp/varnel-test-42-0.0.out.
    static std::atomic<int> serial{0};
    return where.dir.parent_path() / (where.dir.filename().string() + "." + std::to_string(serial++) + what);
}

// Both files are removed once read, so nothing is left beside the scratch.
outcome collect(int raw, const fs::path& out, const fs::path& err) {
    outcome o;
    o.status = decoded_status(raw);
    o.out = read_file(out);
    o.err = read_file(err);
    fs::remove(out);
    fs::remove(err);
    return o;
}

}  // namespace

// exec makes the status the program's own. The arguments and the redirect are spliced in unquoted,
// so callers pass them as shell syntax.
outcome run_program(const std::string& program, const scratch& where, const std::string& stdin_redirect,
                    const std::string& arguments) {
    const fs::path out = beside(where, ".out"), err = beside(where, ".err");
    const std::string cmd = "cd '" + where.dir.string() + "' && exec '" + program + "' " + arguments + " " +
                            stdin_redirect + " >'" + out.string() + "' 2>'" + err.string() + "'";
    return collect(std::system(cmd.c_str()), out, err);
}

outcome run_after(const std::string& program, const scratch& where, const std::string& setup) {
    running r(program, where, setup);
    return r.wait();
}

// As root, the directory is opened to every user. The returned assignment, when placed in a setup,
// is what ${run_as:-} in the running script expands.
std::string as_unprivileged(const scratch& where) {
    if (::geteuid() != 0) return "";
    fs::permissions(where.dir, fs::perms::all);
    return "run_as='setpriv --reuid=65534 --regid=65534 --clear-groups'";
}

running::running(const std::string& program, const scratch& where, const std::string& setup, streams s)
    : dir_(where.dir), out_(beside(where, ".out")), err_(beside(where, ".err")) {
    // Exit status 99 marks a failed cd. Setup lines run in the same shell before the exec, so
    // their assignments reach it.
    const std::string script = "cd '" + dir_.string() + "' || exit 99\n" + setup + "\nexec ${run_as:-} '" + program +
                               "'" + (s.input_held ? "" : " </dev/null") + " >'" + out_.string() + "'" +
                               (s.error_lost ? "" : " 2>'" + err_.string() + "'") + "\n";
    int input[2] = {-1, -1}, error[2] = {-1, -1};
    if ((s.input_held && ::pipe(input) != 0) || (s.error_lost && ::pipe(error) != 0)) ADD_FAILURE() << "no pipe";
    pid_ = ::fork();
    // In the child, the held pipe's read end becomes standard input. Because the parent keeps the
    // write end, the program sees no end of input until release_input.
    if (pid_ == 0) {
        if (s.input_held) ::dup2(input[0], 0), ::close(input[0]), ::close(input[1]);
        if (s.error_lost) ::dup2(error[1], 2), ::close(error[0]), ::close(error[1]);  // no reader: writes fail
        ::execl("/bin/sh", "sh", "-c", script.c_str(), static_cast<char*>(nullptr));
        ::_exit(127);
    }
    // The parent keeps only the input's write end. Closing both error ends here leaves the child's
    // error pipe with no reader.
    if (s.input_held) ::close(input[0]), input_ = input[1];
    if (s.error_lost) ::close(error[0]), ::close(error[1]);
}

// A running program is killed and reaped so no child outlives the test. wait sets pid_ to -1, so a
// program already collected is left alone.
running::~running() {
    release_input();
    if (pid_ > 0) {
        ::kill(pid_, SIGKILL);
        ::waitpid(pid_, nullptr, 0);
    }
    std::error_code ignored;
    fs::remove(out_, ignored);
    fs::remove(err_, ignored);
}

// WNOWAIT leaves the child waitable so wait can still collect its status. A zero si_pid means it
// is still running, and a waitid error counts as ended.
bool running::ended() const {
    siginfo_t info{};
    return ::waitid(P_PID, id_t(pid_), &info, WEXITED | WNOHANG | WNOWAIT) != 0 || info.si_pid != 0;
}

std::string running::error() const { return read_file(err_); }

bool running::wait_for_error(const std::string& text) {
    return wait_for([&] { return error().find(text) != std::string::npos; });
}

bool running::wait_for_file(const std::string& name, bool present) {
    // symlink_status counts a dangling symbolic link as present.
    return wait_for([&] { return fs::exists(fs::symlink_status(dir_ / name)) == present; });
}

void running::signal(int sig) { ::kill(pid_, sig); }

void running::signal_child(int sig) {
    for (const fs::directory_entry& e : fs::directory_iterator("/proc")) {
        // The name in parentheses may itself contain spaces or ')'. Parsing therefore starts after
        // the last ')', where the state and then the parent pid follow. Only the first child found
        // is signalled.
        const std::string stat = read_file(e.path() / "stat");  // pid (name) state parent ...
        const std::size_t after_name = stat.rfind(')');
        if (after_name == std::string::npos) continue;
        std::istringstream rest(stat.substr(after_name + 1));
        std::string state;
        pid_t parent = 0;
        rest >> state >> parent;
        if (parent == pid_) {
            ::kill(pid_t(std::stol(e.path().filename().string())), sig);
            return;
        }
    }
    ADD_FAILURE() << "no program started by " << pid_;
}

// Safe to call repeatedly, since the descriptor is reset to -1.
void running::release_input() {
    if (input_ >= 0) ::close(input_);
    input_ = -1;
}

outcome running::wait() {
    // The predicate never holds, so any return before a bound comes from wait_for itself. A
    // program still running after that fails the test.
    wait_for([] { return false; });
    if (!ended()) ADD_FAILURE() << "still running after a minute";
    ::kill(pid_, SIGKILL);  // nothing, once it has ended
    int raw = 0;
    ::waitpid(pid_, &raw, 0);
    pid_ = -1;
    release_input();
    outcome o;
    o.status = decoded_status(raw);
    o.out = read_file(out_);
    o.err = read_file(err_);
    return o;
}

// When it cannot be made, why_ holds the reason and dir_ stays empty. The process's own cgroup
// comes from /proc/self/cgroup. For example, "0::/user.slice" gives v2 "/user.slice", which is
// looked for as /sys/fs/cgroup/user.slice/memory.max.
memory_cgroup::memory_cgroup(std::uint64_t limit) {
    if (::geteuid() != 0) {
        why_ = "only root may make a cgroup here";
        return;
    }
    std::string v1, v2;  // this process's cgroup in each hierarchy
    std::istringstream lines(read_file("/proc/self/cgroup"));
    for (std::string line; std::getline(lines, line);) {
        if (line.find(":memory:") != std::string::npos) v1 = line.substr(line.find(":memory:") + 8);
        if (line.starts_with("0::")) v2 = line.substr(3);
    }
    fs::path parent;
    std::string limit_file;
    for (const char* mount : {"/sys/fs/cgroup/unified", "/sys/fs/cgroup"})  // v2, where it controls memory
        if (parent.empty() && !v2.empty() && fs::exists(fs::path(mount) / fs::path(v2).relative_path() / "memory.max"))
            parent = fs::path(mount) / fs::path(v2).relative_path(), limit_file = "memory.max";
    if (parent.empty() && !v1.empty() && fs::exists(fs::path("/sys/fs/cgroup/memory") / fs::path(v1).relative_path()))
        parent = fs::path("/sys/fs/cgroup/memory") / fs::path(v1).relative_path(), limit_file = "memory.limit_in_bytes";
    if (parent.empty()) {
        why_ = "no memory cgroup of this process's to make one under";
        return;
    }
    static std::atomic<int> serial{0};
    const fs::path dir = parent / ("varnel-test-" + std::to_string(::getpid()) + "-" + std::to_string(serial++));
    if (::mkdir(dir.c_str(), 0755) != 0) {
        why_ = "cannot make a cgroup in " + parent.string();
        return;
    }
    dir_ = dir;
    write_file(dir / limit_file, std::to_string(limit));
    // The limit is read back and must match, followed by a newline.
    if (read_file(dir / limit_file) != std::to_string(limit) + "\n") why_ = "the cgroup did not take the limit", dir_.clear();
}

memory_cgroup::~memory_cgroup() {
    // its last process may still be leaving it just after being waited for
    for (int k = 0; k < 100 && !dir_.empty() && ::rmdir(dir_.c_str()) != 0 && errno == EBUSY; ++k) ::usleep(10000);
}

// The program runs on the input in a fresh scratch and must exit with status 0. Each output's
// contents are returned under its name.
std::map<std::string, std::string> complete_outputs(const std::string& program, const std::string& input) {
    scratch dir;
    dir.write("input_file", input);
    const outcome o = run_program(program, dir);
    EXPECT_EQ(o.status, 0) << o.err;
    std::map<std::string, std::string> files;
    for (const std::string& name : output_names) files[name] = dir.read(name);
    return files;
}

// Temporary files are taken to be the entries whose names start with '.'.
std::vector<std::string> temporaries(const scratch& dir) {
    std::vector<std::string> names;
    for (const fs::directory_entry& e : fs::directory_iterator(dir.dir))
        if (e.path().filename().string().front() == '.') names.push_back(e.path().filename().string());
    return names;
}

int outputs_state(const scratch& dir, const std::map<std::string, std::string>& earlier,
                  const std::map<std::string, std::string>& fresh, bool temporaries_allowed) {
    if (!temporaries_allowed && !temporaries(dir).empty()) {
        ADD_FAILURE() << "temporary file left behind: " << temporaries(dir).front();
        return -1;
    }
    // Counts the leading outputs that hold this run's contents. If none do, every output must be
    // as the earlier run left it, or absent where it had none. Otherwise the rest must all be
    // absent. For example, four outputs with the first two fresh and two absent give 2.
    std::size_t done = 0;
    while (done < output_names.size() && fs::exists(dir / output_names[done]) &&
           dir.read(output_names[done]) == fresh.at(output_names[done]))
        ++done;
    std::string mix;
    for (std::size_t k = done; k < output_names.size(); ++k) {
        const std::string& name = output_names[k];
        const bool present = fs::exists(dir / name);
        const auto was = earlier.find(name);
        const bool as_earlier = was == earlier.end() ? !present : present && dir.read(name) == was->second;
        if (done == 0 ? !as_earlier : present) mix += " " + name;
    }
    if (!mix.empty()) {
        ADD_FAILURE() << "after this run's first " << done << " outputs, not "
                      << (done == 0 ? "the earlier run's:" : "absent:") << mix;
        return -1;
    }
    return int(done);
}

analysis load(const std::string& bytes, bool fold) {
    analysis st;
    // get_info and getinput each read the same file from its start, so both rewinds are needed. fi
    // is set to null once the file is closed.
    st.fi = std::tmpfile();
    std::fwrite(bytes.data(), 1, bytes.size(), st.fi);
    std::rewind(st.fi);
    get_info(st);
    std::rewind(st.fi);
    getinput(st, fold);
    std::fclose(st.fi);
    st.fi = nullptr;
    return st;
}

// The same seed always gives the same text, with records named r0, r1, and so on, each holding one
// line of length bases.
std::string random_records(int count, int length, unsigned seed) {
    std::mt19937 rng{seed};
    std::string text;
    for (int r = 0; r < count; ++r) {
        text += ">r" + std::to_string(r) + "\n";
        for (int i = 0; i < length; ++i) text += "ACGT"[rng() % 4];
        text += '\n';
    }
    return text;
}

}  // namespace varnel::testing
