// The Lempel-Ziv (1976) complexity of one sequence by the suffix-array
// pipeline, as a yardstick for the engine on long records: the suffix array
// (libdivsufsort), Kasai's LCP array, the previous and next smaller values
// over the suffix array, which give the longest previous factor at every
// position, then the factorisation. Each component is the longest prefix of
// the rest that starts at an earlier position (the copy may overlap) plus one
// symbol. As in varnel's count (docs/measures.md), a last stretch that is a
// pure copy, reaching the end with no new symbol, is not a component.
//
//   sa_reference [--keep-case] [FILE]
//
// FILE (default input_file): its first record's sequence, the bytes 32 to 126
// after the first line up to the next '>', letters folded to upper case as
// varnel folds them (--keep-case: as varnel_sol keeps them). Prints the
// complexity and the seconds of each stage.
#include <divsufsort.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <limits>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace {

using clock_type = std::chrono::steady_clock;

std::string first_record(const std::string& file, bool fold) {
    std::string seq;
    std::size_t i = file.find_first_of("\r\n");  // the header line
    if (i == std::string::npos) return seq;
    for (; i < file.size() && file[i] != '>'; ++i) {
        char c = file[i];
        if (c < 32 || c > 126) continue;
        if (fold && c >= 'a' && c <= 'z') c = char(c - 'a' + 'A');
        seq.push_back(c);
    }
    return seq;
}

// lcp[r]: the longest common prefix of the suffixes at ranks r - 1 and r
// (lcp[0] = 0), from the text and its suffix array in linear time.
std::vector<std::int32_t> kasai_lcp(std::string_view text, const std::vector<std::int32_t>& sa) {
    const std::int32_t n = std::int32_t(text.size());
    std::vector<std::int32_t> rank(std::size_t(n), 0), lcp(std::size_t(n), 0);
    for (std::int32_t r = 0; r < n; ++r) rank[std::size_t(sa[std::size_t(r)])] = r;
    std::int32_t h = 0;
    for (std::int32_t i = 0; i < n; ++i) {
        const std::int32_t r = rank[std::size_t(i)];
        if (r == 0) {
            h = 0;
            continue;
        }
        const std::int32_t j = sa[std::size_t(r - 1)];
        while (i + h < n && j + h < n && text[std::size_t(i + h)] == text[std::size_t(j + h)]) ++h;
        lcp[std::size_t(r)] = h;
        if (h > 0) --h;
    }
    return lcp;
}

// lpf[i]: the longest prefix of the suffix at i that also starts at an earlier
// position. Of the suffixes starting before i, the one sharing the longest
// prefix with i's is next to it in suffix order among them: its previous
// smaller value (the nearest lower rank with a smaller position) or its next
// smaller value. One pass over the ranks with a stack finds both: the stack
// holds ranks of increasing position, each with its LCP to the one below it
// (its previous smaller value); a rank is popped when its next smaller value
// comes, and the minimum of the LCP array between them is carried along.
std::vector<std::int32_t> longest_previous_factors(const std::vector<std::int32_t>& sa,
                                                   const std::vector<std::int32_t>& lcp) {
    const std::size_t n = sa.size();
    std::vector<std::int32_t> lpf(n, 0);
    struct entry {
        std::int32_t pos, lcp_below;
    };
    std::vector<entry> stack;
    for (std::size_t r = 0; r <= n; ++r) {
        // past the last rank, position -1 pops every entry with an LCP of 0
        const std::int32_t pos = r < n ? sa[r] : -1;
        std::int32_t carried = r < n ? lcp[r] : 0;  // LCP from the top entry to rank r
        while (!stack.empty() && stack.back().pos > pos) {
            const entry top = stack.back();
            stack.pop_back();
            lpf[std::size_t(top.pos)] = std::max(top.lcp_below, carried);
            carried = std::min(carried, top.lcp_below);
        }
        if (r < n) stack.push_back({pos, stack.empty() ? 0 : carried});
    }
    return lpf;
}

std::int64_t factorise(const std::vector<std::int32_t>& lpf) {
    const std::size_t n = lpf.size();
    std::int64_t count = 0;
    for (std::size_t i = 0; i < n; i += std::size_t(lpf[i]) + 1)
        if (i + std::size_t(lpf[i]) < n) ++count;  // else a copy up to the end
    return count;
}

}  // namespace

int main(int argc, char** argv) {
    bool fold = true;
    std::string path = "input_file";
    for (int a = 1; a < argc; ++a) {
        const std::string_view arg = argv[a];
        if (arg == "--keep-case") fold = false;
        else if (arg.starts_with("-")) return std::fprintf(stderr, "usage: sa_reference [--keep-case] [FILE]\n"), 1;
        else path = arg;
    }
    const auto start = clock_type::now();
    auto last = start;
    std::vector<std::pair<const char*, double>> stages;
    const auto stage = [&](const char* name) {
        const auto now = clock_type::now();
        stages.emplace_back(name, std::chrono::duration<double>(now - last).count());
        last = now;
    };

    std::ifstream in(path, std::ios::binary);
    if (!in) return std::fprintf(stderr, "Cannot open %s\n", path.c_str()), 1;
    const std::string text = first_record(std::string(std::istreambuf_iterator<char>(in), {}), fold);
    if (text.size() > std::size_t(std::numeric_limits<std::int32_t>::max()))
        return std::fprintf(stderr, "The record is too long: %zu symbols, at most 2^31 - 1\n", text.size()), 1;
    stage("read");

    std::vector<std::int32_t> sa(text.size());
    if (!text.empty() &&
        divsufsort(reinterpret_cast<const sauchar_t*>(text.data()), sa.data(), saidx_t(text.size())) != 0)
        return std::fprintf(stderr, "divsufsort failed\n"), 1;
    stage("suffix array");
    const std::vector<std::int32_t> lcp = kasai_lcp(text, sa);
    stage("LCP (Kasai)");
    const std::vector<std::int32_t> lpf = longest_previous_factors(sa, lcp);
    stage("previous/next smaller values");
    const std::int64_t complexity = factorise(lpf);
    stage("factorisation");

    std::printf("symbols: %zu\ncomplexity: %lld\n", text.size(), static_cast<long long>(complexity));
    for (const auto& [name, secs] : stages) std::printf("%s: %.4f s\n", name, secs);
    std::printf("total: %.4f s\n", std::chrono::duration<double>(last - start).count());
    return 0;
}
