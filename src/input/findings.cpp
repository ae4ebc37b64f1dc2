/*
 * Turns the records that `getinput` loaded into warning lines about input the user likely did not
 * mean. When there is no record at all it returns that one warning and stops. Otherwise it makes
 * one check after another: a first line without '>', empty sequences, names shared by several
 * records, and sequence bytes that are not letters. Each check adds at most one line. The helpers
 * write a record as its 1-based number and quoted name, and cut long lists down to their first few
 * items plus a count of the rest.
 */
#include "input/findings.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <numeric>
#include <string_view>

#include "base/text.h"

namespace varnel {
namespace {

// A list names this many items, then says how many more there are.
constexpr std::size_t shown_items = 5;

// The count always comes first, and only 1 takes the singular: 1 gives "1 record has", while 0 and
// 3 give "0 records have" and "3 records have".
std::string plural(std::int64_t n, std::string_view one, std::string_view many) {
    return std::to_string(n) + " " + std::string(n == 1 ? one : many);
}

// A record's name in quotes, trailing blanks dropped.
std::string quoted_name(const analysis& st, std::size_t l) {
    // The name field has a fixed size and is padded with blanks, so the trailing blanks are
    // dropped before quoting.
    const name_field& name = st.data_name[l];
    std::string quoted(1, '"');
    quoted += without_trailing_blanks({name.data(), name.size()});
    quoted += '"';
    return quoted;
}

// A record as a list shows it: its number from 1 and its name.
std::string record(const analysis& st, std::size_t l) { return std::to_string(l + 1) + " " + quoted_name(st, l); }

// "a, b, c, and 4 more" from the first items of `items`.
template <class Show>
std::string first_few(std::size_t count, Show show, std::size_t shown = shown_items) {
    std::string text;
    // With count 7 and shown 5 this gives "a, b, c, d, e, and 2 more"; with count 0 it gives the
    // empty string.
    for (std::size_t i = 0; i < std::min(count, shown); ++i) text += (i ? ", " : "") + show(i);
    if (count > shown) text += ", and " + std::to_string(count - shown) + " more";
    return text;
}

// What the first bytes of a file that does not open with '>' say it is.
std::string_view kind_of(std::string_view opening) {
    struct kind {
        std::string_view start, what;
    };
    // Checked in order, and the first prefix that matches wins; an empty result means no guess,
    // and the caller then adds nothing to its message.
    static constexpr kind kinds[] = {
        {"@", "it looks like FASTQ: convert it to FASTA first"},
        {"LOCUS ", "it looks like a GenBank file: convert it to FASTA first"},
        {"{\\rtf", "it looks like a word processor's RTF file: save it as plain text"},
        {"%PDF", "it looks like a PDF document"},
        {"<", "it looks like HTML or XML"},
    };
    for (const kind& k : kinds)
        if (opening.starts_with(k.start)) return k.what;
    return {};
}

// OR-ing 0x20 turns 'A'..'Z' into 'a'..'z'. Bytes below 'a' wrap to huge values in the unsigned
// subtraction, so a single comparison covers the whole range.
bool is_letter(unsigned char c) { return unsigned((c | 0x20) - 'a') < 26; }

// Counts of each byte that is not a letter, over every sequence.
struct symbol_counts {
    // `of` is indexed by byte value and `total` is its sum. `records` counts the records holding
    // any such byte, and `first_record` means something only when `records` is above 0.
    std::array<std::uint64_t, 256> of{};
    std::uint64_t total = 0;
    std::int64_t records = 0;
    std::size_t first_record = 0;
};

symbol_counts other_symbols(const analysis& st) {
    symbol_counts found;
    constexpr std::size_t block = 64;
    for (std::size_t l = 0; l < st.S.size(); ++l) {
        const auto* p = reinterpret_cast<const unsigned char*>(st.S[l].data());
        const std::size_t n = st.S[l].size();
        std::uint64_t in_record = 0;
        for (std::size_t at = 0; at < n; at += block) {
            const std::size_t end = std::min(n, at + block);
            // a block at a time, on bytes (which vectorises): sequences are nearly all letters
            unsigned char other = 0;
            // The same test as `is_letter`, OR-ed over the block with no branch. The cast to
            // unsigned char wraps negative differences above 25, so both tests agree on every
            // byte.
            for (std::size_t i = at; i < end; ++i) other |= (unsigned char)((p[i] | 0x20) - 'a') > 25;
            // A block that is all letters is passed over, so only blocks holding something else
            // are counted byte by byte.
            if (other == 0) continue;
            for (std::size_t i = at; i < end; ++i)
                if (!is_letter(p[i])) ++found.of[p[i]], ++in_record;
        }
        // The post-increment sees 0 only for the first record that holds a hit, so `first_record`
        // is set exactly once.
        if (in_record != 0 && found.records++ == 0) found.first_record = l;
        found.total += in_record;
    }
    return found;
}

std::string symbol_name(unsigned char c) {
    if (c == ' ') return "space";
    // The byte between single quotes, as in '-'; a blank is written as the word "space" instead.
    std::string quoted(3, '\'');
    quoted[1] = char(c);
    return quoted;
}

}  // namespace

std::vector<std::string> input_findings(const analysis& st) {
    std::vector<std::string> lines;
    // The first bytes of the file after any byte-order mark, as kept by `getinput`.
    const std::string_view opening = st.opening;
    const std::string_view kind = kind_of(opening);
    const std::string kind_text = kind.empty() ? "" : "; " + std::string(kind);
    const std::size_t num = st.data_name.size();
    if (num == 0) {
        lines.push_back("Warning: input_file holds no record (a record begins with a line that starts with '>')" +
                        kind_text);
        return lines;
    }
    // Record 1 here is the text before the first '>', and its name comes from the file's first
    // line.
    if (!opening.empty() && opening[0] != '>')
        lines.push_back("Warning: input_file does not begin with '>': its first line is read as the header of record " +
                        record(st, 0) + kind_text);

    std::vector<std::size_t> empty;
    for (std::size_t l = 0; l < num; ++l)
        if (st.length[l] == 0) empty.push_back(l);
    if (!empty.empty())
        lines.push_back("Warning: " + plural(std::int64_t(empty.size()), "record has", "records have") +
                        " an empty sequence: " +
                        first_few(empty.size(), [&](std::size_t i) { return record(st, empty[i]); }));

    // records of one name, in groups in the order of each name's first record
    std::vector<std::size_t> order(num);
    // A stable sort by name keeps equal names in record order, so each group's first index is the
    // first record holding that name.
    std::iota(order.begin(), order.end(), std::size_t(0));
    std::stable_sort(order.begin(), order.end(),
                     [&](std::size_t a, std::size_t b) { return st.data_name[a] < st.data_name[b]; });
    std::vector<std::vector<std::size_t>> groups;
    std::size_t named_alike = 0;
    // Only runs of two or more equal names form a group. For names A, B, A, A the group is {0, 2,
    // 3} and `named_alike` is 3.
    for (std::size_t i = 0; i < num;) {
        std::size_t j = i + 1;
        while (j < num && st.data_name[order[j]] == st.data_name[order[i]]) ++j;
        if (j - i > 1) {
            groups.emplace_back(order.begin() + std::ptrdiff_t(i), order.begin() + std::ptrdiff_t(j));
            named_alike += j - i;
        }
        i = j;
    }
    // Groups are put back in the order of their first record, so the warning follows the file.
    std::sort(groups.begin(), groups.end(), [](const auto& a, const auto& b) { return a.front() < b.front(); });
    if (!groups.empty())
        lines.push_back("Warning: " + std::to_string(named_alike) +
                        " records share their name (its first ten characters) with another, so a tree cannot tell "
                        "them apart: " +
                        first_few(groups.size(), [&](std::size_t g) {
                            const std::vector<std::size_t>& group = groups[g];
                            return quoted_name(st, group[0]) + " (records " +
                                   first_few(group.size(), [&](std::size_t k) { return std::to_string(group[k] + 1); }) +
                                   ")";
                        }));

    const symbol_counts symbols = other_symbols(st);
    if (symbols.total != 0) {
        std::vector<unsigned char> seen;
        for (unsigned c = 0; c < 256; ++c)
            if (symbols.of[c] != 0) seen.push_back((unsigned char)c);
        // Most frequent byte first; the stable sort keeps byte-value order among equal counts.
        std::stable_sort(seen.begin(), seen.end(),
                         [&](unsigned char a, unsigned char b) { return symbols.of[a] > symbols.of[b]; });
        // For example: 12 sequence bytes in 2 records are not letters, and are compared like
        // letters: '-' 10, '*' 2 (first in record 3 "x"). Up to eight symbols are listed.
        lines.push_back("Warning: " + plural(std::int64_t(symbols.total), "sequence byte", "sequence bytes") + " in " +
                        plural(symbols.records, "record", "records") +
                        (symbols.total == 1 ? " is not a letter, and is compared" : " are not letters, and are compared") +
                        " like letters: " +
                        first_few(seen.size(),
                                  [&](std::size_t i) {
                                      return symbol_name(seen[i]) + " " + std::to_string(symbols.of[seen[i]]);
                                  },
                                  8) +
                        " (first in record " + record(st, symbols.first_record) + ")");
    }
    return lines;
}

}  // namespace varnel
