/*
 * Builds the text shown before the computing starts: each input finding on a line of its own, then
 * a warning about disk space when the estimated size of the report plus one matrix file per
 * measure is over one billion bytes.
 */
#include "run/warnings.h"

#include <iterator>

#include "base/limits.h"
#include "complexity/report.h"
#include "distance/matrix_file.h"
#include "distance/measures.h"
#include "input/findings.h"

namespace varnel {
namespace {

// Outputs above this size are worth a word before the disk fills.
constexpr std::uint64_t large_outputs = 1000000000;

}  // namespace

std::string run_warnings(const analysis& st) {
    std::string text;
    for (const std::string& line : input_findings(st)) text += line + "\n";
    const std::uint64_t outputs =
        about_report_file_bytes(st.num) + std::size(measures) * about_matrix_file_bytes(st.num);
    // Only a total above the threshold warns, and an empty result means there is nothing to say.
    if (outputs > large_outputs)
        text += "Warning: the outputs will take about " + about_bytes(outputs) + " (" + std::to_string(std::size(measures)) +
                " matrices of " + std::to_string(st.num) + " x " + std::to_string(st.num) +
                " values and the counts): check the room on the disk\n";
    return text;
}

}  // namespace varnel
