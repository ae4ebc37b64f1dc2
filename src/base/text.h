// Plain ASCII text: what names and fixed words need, apart from any locale.
#pragma once

#include <algorithm>
#include <string_view>

namespace varnel {

// `s` without the blanks (spaces) at its end, as a padded name field reads.
inline std::string_view without_trailing_blanks(std::string_view s) { return s.substr(0, s.find_last_not_of(' ') + 1); }

// Whether `a` and `b` are the same text, letters A-Z taken as a-z.
inline bool equal_ignoring_case(std::string_view a, std::string_view b) {
    auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c; };
    return a.size() == b.size() &&
           std::equal(a.begin(), a.end(), b.begin(), [&](char x, char y) { return lower(x) == lower(y); });
}

}  // namespace varnel
