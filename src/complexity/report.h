// The complexity report "LZ_comp" and the progress text on standard error: a
// line and a paragraph per record, in record order, each written as soon as
// its row and every row before it are finished, so both read as a one-thread
// run writes them whatever order the rows finish in.
#pragma once

#include <algorithm>
#include <cstdint>
#include <string>

#include "base/ordered.h"
#include "base/output.h"
#include "base/state.h"

namespace varnel {

inline constexpr char report_file[] = "LZ_comp";

// The most memory the report takes for `num` records: a line and a paragraph of progress.
inline std::uint64_t report_bytes(std::int32_t num) { return 16 * std::uint64_t(std::max(num, 0)) + 4096; }

// Roughly the size of "LZ_comp" for `num` records, for counts of five digits.
inline std::uint64_t about_report_file_bytes(std::int32_t num) {
    const std::uint64_t n = std::uint64_t(std::max(num, 0));
    return 12 + n * (12 + 6 * n);
}

class complexity_report {
public:
    // Opens "LZ_comp" among `files` and writes its first line, the record count.
    complexity_report(const analysis& st, output_files& files);
    // Row l is final: ex_com[l] and row l of cr_ex_com hold their counts.
    // Writes every finished row not yet written, in order. From any thread.
    void row_done(std::int32_t l);
    // Completes "LZ_comp", once every row is done.
    void close();

private:
    void write(std::int32_t l);

    const analysis& st_;
    output_files& files_;
    output_stream fo_;
    ordered_sink rows_;
    std::string line_, progress_;
};

}  // namespace varnel
