/*
 * Models the reader's rules one byte at a time. It first refuses the input by its first bytes,
 * then drops one leading three-byte mark. It then counts every '>' and the longest span between
 * two of them. Last, it walks the records: a name of at most ten printable bytes, the rest of that
 * header line skipped, and sequence text up to the next '>'. Because counted includes '>' bytes
 * inside headers, the walk can end at the file's end before reaching counted, so fewer records may
 * be stored.
 */
#include "reader_model.h"

#include <algorithm>
#include <cstdio>

namespace varnel {
namespace {

// The file's first bytes name a compressed file, or show UTF-16 text.
bool refused(const std::string& in) {
    const std::string magics[] = {"\x1f\x8b", std::string("\xfd" "7zXZ") + '\0', "\x28\xb5\x2f\xfd", "PK\x03\x04",
                                  "PK\x05\x06", "PK\x07\x08", "\xff\xfe", "\xfe\xff"};
    for (const std::string& magic : magics)
        if (in.starts_with(magic)) return true;
    if (in.size() >= 4 && in.starts_with("BZh") && in[3] >= '1' && in[3] <= '9') return true;
    // Up to four two-byte units are checked, and at least two are needed, so inputs shorter than
    // four bytes are never taken as UTF-16. For example, "A\0C\0" has two (byte, NUL) units and is
    // refused.
    const std::size_t units = std::min<std::size_t>(in.size() / 2, 4);
    if (units < 2) return false;
    int little = 0, big = 0;  // units of the form (byte, NUL) and (NUL, byte)
    for (std::size_t u = 0; u < units; ++u) {
        little += in[2 * u] != '\0' && in[2 * u + 1] == '\0';
        big += in[2 * u] == '\0' && in[2 * u + 1] != '\0';
    }
    return little == int(units) || big == int(units);
}

}  // namespace

model_input model(const std::string& file, bool fold) {
    model_input m;
    if (refused(file)) {
        m.refused = true;
        return m;
    }
    const std::string in = file.starts_with("\xef\xbb\xbf") ? file.substr(3) : file;
    std::int64_t counted = 0, span = 0;
    // Each span runs from one '>' up to the next, counting the first '>' itself. For
    // ">alpha\nACGT\nTTGA\n>beta\n", the second '>' sees 1 + 6 + 5 + 5 = 17. Bytes after the last
    // '>' are never measured.
    for (char c : in) {
        if (c == '>') {
            ++counted;
            m.max_len = std::max(m.max_len, span);
            span = 0;
        }
        ++span;
    }
    auto kept = [](unsigned char c) { return c >= 32 && c <= 126; };
    // A leading '>' is skipped. Otherwise the text before the first '>' is read as a header, which
    // is why it needs the extra record below.
    std::size_t at = !in.empty() && in[0] == '>' ? 1 : 0;
    if (!in.empty() && in[0] != '>' && counted > 0) ++counted;  // text before the first '>': a record
    auto get = [&] { return at < in.size() ? static_cast<unsigned char>(in[at++]) : EOF; };
    // A header line ends at an LF, a CR LF or a lone CR.
    auto line_end = [&](int c) {
        if (c == '\r' && at < in.size() && in[at] == '\n') ++at;
        return c == '\n' || c == '\r';
    };
    bool at_end = counted == 0;
    for (std::int64_t l = 0; l < counted && !at_end; ++l) {
        std::string name, seq;
        int c = 0;
        for (;;) {
            c = get();
            if (c == EOF || line_end(c)) break;
            if (!kept(c)) continue;
            name += char(c);
            // Once ten name bytes are read, the rest of the header line is discarded.
            if (name.size() == 10) {
                do c = get();
                while (c != EOF && !line_end(c));
                break;
            }
        }
        // If the file ends inside a header, the record keeps its name, its sequence stays empty,
        // and the walk stops.
        at_end = c == EOF;
        while (!at_end) {
            c = get();
            if (c == EOF) at_end = true;
            else if (c == '>' && l != counted - 1) break;
            else if (kept(c)) seq += char(fold && c >= 'a' && c <= 'z' ? c - 32 : c);
        }
        name.resize(10, ' ');
        m.names.push_back(name);
        m.seqs.push_back(seq);
    }
    return m;
}

}  // namespace varnel
