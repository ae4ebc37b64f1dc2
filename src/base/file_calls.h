// The system's calls on files that the outputs need and the standard library
// lacks: exclusive creation, flushing to disk, replacing, and what an open or
// a rename would refuse, asked before any of them is made. Each gives 0 or
// the errno of the failure.
#pragma once

#include <cstdio>
#include <filesystem>
#include <string_view>

namespace varnel {

// As an open for writing would find it: a read-only file, or one the user may not write, fails.
int check_writable(const std::filesystem::path& file);
// As a rename over it or its removal would find it: in a directory where
// only owners may remove files (the sticky bit), one of another user's
// fails, and so does an immutable or append-only file.
int check_replaceable(const std::filesystem::path& file);
// A new file, created exclusively, with the permissions fopen gives a new file.
std::FILE* create_exclusive(const std::filesystem::path& file, int& err);
// A file that replaces `target` keeps its permission bits, as one truncated in place would.
void keep_mode(std::FILE* f, const std::filesystem::path& target);
// Asks the system to start writing what `f` holds so far; no wait, no failure.
void start_writeback(std::FILE* f);
int sync_to_disk(std::FILE* f);
int replace_file(const std::filesystem::path& from, const std::filesystem::path& to);
int remove_file(const std::filesystem::path& file);
// The longest file name the directory takes.
std::size_t name_max(const std::filesystem::path& dir);
// The directory a path's file is in, "." for a bare name.
std::filesystem::path directory_of(const std::filesystem::path& file);

// Writes to standard error's descriptor, past the stream and its lock.
void write_error(std::string_view text);
[[noreturn]] void end_process(int status);

}  // namespace varnel
