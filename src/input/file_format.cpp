#include "input/file_format.h"

#include <algorithm>
#include <string_view>

#include "base/failure.h"

namespace varnel {
namespace {

using namespace std::string_view_literals;

constexpr const char* zip = "input_file is a zip archive: extract the file, e.g. unzip -p FILE.zip > input_file";
constexpr const char* utf16 = "input_file is UTF-16 text: save it as ASCII or UTF-8";

struct signature {
    std::string_view bytes;
    const char* line;
};

const signature refused[] = {
    {"\x1f\x8b"sv, "input_file is gzip-compressed: decompress it first, e.g. gunzip -c FILE.gz > input_file"},
    {"\xfd\x37\x7a\x58\x5a\x00"sv, "input_file is xz-compressed: decompress it first, e.g. unxz -c FILE.xz > input_file"},
    {"\x28\xb5\x2f\xfd"sv, "input_file is zstd-compressed: decompress it first, e.g. unzstd -c FILE.zst > input_file"},
    {"PK\x03\x04"sv, zip},  // the zip forms: a file, an empty archive, a spanned one
    {"PK\x05\x06"sv, zip},
    {"PK\x07\x08"sv, zip},
    {"\xff\xfe"sv, utf16},  // byte-order marks, little- and big-endian
    {"\xfe\xff"sv, utf16},
};

bool starts_with(std::span<const unsigned char> first, std::string_view bytes) {
    return first.size() >= bytes.size() &&
           std::equal(bytes.begin(), bytes.end(), first.begin(), [](char a, unsigned char b) { return static_cast<unsigned char>(a) == b; });
}

// UTF-16 without a mark: among the first code units, each has one NUL byte,
// always on the same side (a text file otherwise holds no NUL).
bool nul_every_other(std::span<const unsigned char> first) {
    const std::size_t n = std::min<std::size_t>(first.size(), 8) & ~std::size_t(1);
    if (n < 4) return false;
    bool little = true, big = true;  // every unit (letter, NUL) / every unit (NUL, letter)
    for (std::size_t i = 0; i < n; i += 2) {
        little = little && first[i] != 0 && first[i + 1] == 0;
        big = big && first[i] == 0 && first[i + 1] != 0;
    }
    return little || big;
}

}  // namespace

std::size_t text_start(std::span<const unsigned char> first) {
    for (const signature& s : refused)
        if (starts_with(first, s.bytes)) throw run_error(s.line);
    // bzip2: "BZh" and the block size, a digit 1-9
    if (starts_with(first, "BZh"sv) && first.size() > 3 && first[3] >= '1' && first[3] <= '9')
        throw run_error("input_file is bzip2-compressed: decompress it first, e.g. bunzip2 -c FILE.bz2 > input_file");
    if (nul_every_other(first)) throw run_error(utf16);
    return starts_with(first, "\xef\xbb\xbf"sv) ? 3 : 0;
}

}  // namespace varnel
