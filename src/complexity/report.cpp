/*
 * Writes the "LZ_comp" report. The constructor opens the file and writes the record count.
 * row_done passes each finished row to the ordered sink, which calls write for the rows in record
 * order. close finishes the sink and completes the file. write formats one line per record and
 * prints a progress paragraph to standard error.
 */
#include "complexity/report.h"

#include <charconv>
#include <cstdio>

#include "base/output.h"

namespace varnel {
namespace {

void append_count(std::string& line, std::int32_t count) {
    char digits[16];
    // An int32 needs at most 11 characters, so 16 bytes always hold it; the returned ptr marks the
    // end of the digits.
    line.append(digits, std::to_chars(digits, digits + sizeof digits, count).ptr);
    line += '\t';
}

}  // namespace

complexity_report::complexity_report(const analysis& st, output_files& files)
    : st_(st), files_(files), fo_(files.open(report_file)), rows_(st.num) {
    fo_.put(std::to_string(st_.num) + "\n");
}

void complexity_report::row_done(std::int32_t l) {
    rows_.ready(l, [this](std::int64_t r) { write(std::int32_t(r)); });
}

void complexity_report::close() {
    rows_.finish();
    files_.complete(fo_);
}

void complexity_report::write(std::int32_t l) {
    const std::string_view name(st_.data_name[std::size_t(l)].data(), st_.data_name[std::size_t(l)].size());
    line_.assign(name);
    line_ += '\t';
    append_count(line_, st_.ex_com[std::size_t(l)]);
    for (std::int32_t e = 0; e < st_.num; ++e)
        if (e != l) append_count(line_, st_.cr(l, e));
    line_ += '\n';
    fo_.put(line_);

    progress_ = "\n\nCALCULATING COMPLEXITIES REGARDING ";
    progress_.append(name);
    progress_ += " .";
    progress_.append(std::size_t(st_.num - 1), '.');
    progress_ += "\n\n\n\n";
    std::fwrite(progress_.data(), 1, progress_.size(), stderr);
}

}  // namespace varnel
