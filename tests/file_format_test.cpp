// The first bytes of input_file: which are refused with which line, and how
// many are an encoding mark to skip.
#include <span>
#include <string>

#include <gtest/gtest.h>

#include "base/failure.h"
#include "input/file_format.h"

namespace varnel {
namespace {

using namespace std::string_literals;

const std::string gzip = "input_file is gzip-compressed: decompress it first, e.g. gunzip -c FILE.gz > input_file";
const std::string bzip2 = "input_file is bzip2-compressed: decompress it first, e.g. bunzip2 -c FILE.bz2 > input_file";
const std::string xz = "input_file is xz-compressed: decompress it first, e.g. unxz -c FILE.xz > input_file";
const std::string zstd = "input_file is zstd-compressed: decompress it first, e.g. unzstd -c FILE.zst > input_file";
const std::string zip = "input_file is a zip archive: extract the file, e.g. unzip -p FILE.zip > input_file";
const std::string utf16 = "input_file is UTF-16 text: save it as ASCII or UTF-8";

struct first_bytes_case {
    const char* what;
    std::string first;
    std::string refusal;  // empty: read, after `skipped` bytes
    std::size_t skipped;
};

const first_bytes_case first_bytes_cases[] = {
    {"gzip", "\x1f\x8b\x08\x00\x00\x00\x00\x00"s, gzip, 0},
    {"gzip signature alone", "\x1f\x8b"s, gzip, 0},
    {"half a gzip signature", "\x1f"s, "", 0},
    {"bzip2", "BZh91AY&SY"s, bzip2, 0},
    {"bzip2 signature without its block size", "BZh"s, "", 0},
    {"'BZh' and a letter: text", "BZhx\n>a\nAC\n"s, "", 0},
    {"xz", "\xfd" "7zXZ\0\0\x04"s, xz, 0},
    {"xz signature short of its NUL", "\xfd" "7zXZ\n"s, "", 0},
    {"zstd", "\x28\xb5\x2f\xfd\x24\x00"s, zstd, 0},
    {"zip of a file", "PK\x03\x04\x14\x00"s, zip, 0},
    {"empty zip", "PK\x05\x06\0\0\0\0"s, zip, 0},
    {"spanned zip", "PK\x07\x08PK\x03\x04"s, zip, 0},
    {"'PK' and text", "PK\n>a\nAC\n"s, "", 0},
    {"UTF-16 little-endian with mark", "\xff\xfe>\0a\0"s, utf16, 0},
    {"UTF-16 big-endian with mark", "\xfe\xff\0>\0a"s, utf16, 0},
    {"UTF-16 little-endian", ">\0a\0\n\0A\0C\0"s, utf16, 0},
    {"UTF-16 big-endian", "\0>\0a\0\n\0A\0C"s, utf16, 0},
    {"UTF-16, two letters", ">\0a\0"s, utf16, 0},
    {"one letter and a NUL", ">\0"s, "", 0},
    {"NUL bytes not every other", ">\0ab\n\0C\0"s, "", 0},
    {"NUL bytes on both sides", ">\0\0a\n\0A\0"s, "", 0},
    {"NUL bytes after the first bytes", ">abcdefg\0a\0b\0"s, "", 0},
    {"UTF-8 mark", "\xef\xbb\xbf>a\nAC\n"s, "", 3},
    {"UTF-8 mark alone", "\xef\xbb\xbf"s, "", 3},
    {"part of a UTF-8 mark", "\xef\xbb>a\n"s, "", 0},
    {"a signature after the mark is text", "\xef\xbb\xbf\x1f\x8b\x08"s, "", 3},
    {"a signature after the start is text", ">a\n\x1f\x8b\x08"s, "", 0},
    {"empty file", ""s, "", 0},
};

void PrintTo(const first_bytes_case& c, std::ostream* os) { *os << c.what; }

class first_bytes : public ::testing::TestWithParam<first_bytes_case> {};

TEST_P(first_bytes, refuse_with_their_line_or_give_the_mark_to_skip) {
    const first_bytes_case& c = GetParam();
    const std::span<const unsigned char> first(reinterpret_cast<const unsigned char*>(c.first.data()), c.first.size());
    if (c.refusal.empty()) {
        EXPECT_EQ(text_start(first), c.skipped);
        return;
    }
    try {
        text_start(first);
        ADD_FAILURE() << "read, not refused";
    } catch (const run_error& e) {
        EXPECT_EQ(e.what(), c.refusal);
    }
}

INSTANTIATE_TEST_SUITE_P(table, first_bytes, ::testing::ValuesIn(first_bytes_cases),
                         [](const auto& info) { return "case" + std::to_string(info.index); });

}  // namespace
}  // namespace varnel
