// Where an output's name leads, and the names of the temporary files written
// beside the file it leads to.
#pragma once

#include <filesystem>

namespace varnel {

// The file `name` leads to, every symbolic link followed, to a path that need
// not exist (a dangling link is written through, as a truncating open would).
// A link in a directory that anyone may write and only owners may remove
// from is followed only if this user or the directory's owner owns it, as the
// system protects such links from other users. 0 or the errno an open would give.
int resolve_output(const char* name, std::filesystem::path& target);

// Temporary files beside `target` are named ".<stem>.<8 letters or digits>.tmp":
// the stem is the file's name, cut where the directory's longest name needs it.
using path_text = std::filesystem::path::string_type;
path_text temp_stem(const std::filesystem::path& target);
// A name for a temporary file of `stem` in `dir`; `attempt` varies it.
std::filesystem::path temp_name(const std::filesystem::path& dir, const path_text& stem, unsigned attempt);
bool is_temp_name(const path_text& name, const path_text& stem);

}  // namespace varnel
