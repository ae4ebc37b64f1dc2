// The input reader on arbitrary bytes: both passes, for the plain and the
// folding load. Any crash, sanitizer report or broken invariant aborts.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

#include "input/reader.h"
#include "reader_model.h"
#include "base/failure.h"

namespace {

// Prints which invariant failed and aborts, so the fuzzer records the input as a crash rather than
// letting it pass.
void check(bool ok, const char* what) {
    if (!ok) {
        std::fprintf(stderr, "reader invariant broken: %s\n", what);
        std::abort();
    }
}

// Names and sequences may hold only these printable bytes; check_loaded tests every byte of both
// against this range.
bool kept(unsigned char c) { return c >= 32 && c <= 126; }

// Loads `bytes` as "input_file" would be read; false if the reader refused it.
bool load(std::FILE* f, bool fold, varnel::analysis& st) {
    // Both loads share one temporary file and each pass moves its position, so every pass must
    // start again from byte 0.
    std::rewind(f);
    st.fi = f;
    try {
        varnel::get_info(st);
        std::rewind(f);
        varnel::getinput(st, fold);
    } catch (const varnel::run_error&) {
        return false;
    }
    return true;
}

// `part` occurs in `input` as a subsequence starting at or after `at`; moves `at` past it.
bool take_subsequence(std::string_view input, std::size_t& at, std::string_view part) {
    // Each byte of `part` is matched at its first occurrence at or after `at`; for input "a>bc"
    // and part "bc" from 0, b is found at 2 and c at 3, leaving `at` at 4.
    for (char c : part) {
        while (at < input.size() && input[at] != c) ++at;
        if (at == input.size()) return false;
        ++at;
    }
    return true;
}

void check_loaded(const varnel::analysis& st, std::string_view file, bool fold) {
    const std::string_view input = file.starts_with("\xef\xbb\xbf") ? file.substr(3) : file;  // a UTF-8 mark is no text
    std::size_t openers = 0;
    for (char c : input) openers += c == '>';
    const std::size_t n = std::size_t(st.num);
    check(st.num >= 0, "negative count");
    check(n == st.data_name.size() && n == st.length.size() && n == st.S.size(), "count differs from records read");
    // Text before the first '>' may form one record more than the '>' count; a file with no '>' at
    // all allows no record.
    const std::size_t leading = !input.empty() && input[0] != '>' && openers > 0;  // text before the first '>'
    check(n <= openers + leading, "more records than '>' bytes and leading text");
    check((n > 0) == (openers > 0), "a '>' but no record, or a record without '>'");
    std::size_t at = 0;  // names (without padding) and sequences appear in the input in order
    for (std::size_t l = 0; l < n; ++l) {
        const auto& name = st.data_name[l];
        check(name.size() == 10, "name not ten bytes");
        for (char c : name) check(kept(static_cast<unsigned char>(c)), "name byte outside 32..126");
        const std::string_view s = st.S[l];
        check(st.length[l] >= 0 && std::size_t(st.length[l]) == s.size(), "length differs from the sequence");
        for (char c : s) {
            check(kept(static_cast<unsigned char>(c)), "sequence byte outside 32..126");
            check(c != '>', "a '>' inside a sequence: a record swallowed the next");
            check(!fold || !(c >= 'a' && c <= 'z'), "folding load left a lower-case letter");
        }
        // Names are padded with spaces to ten bytes, and the padding is not in the input, so it is
        // trimmed before the search.
        std::string_view shown(name.data(), name.size());
        while (!shown.empty() && shown.back() == ' ') shown.remove_suffix(1);
        check(take_subsequence(input, at, shown), "name not found in order in the input");
        // Only the plain load is searched for its sequence, because folded letters need not match
        // the input's bytes.
        if (!fold) check(take_subsequence(input, at, s), "sequence not found in order in the input");
    }
    check(st.fi != nullptr, "input stream lost");
}

}  // namespace

// Writes the bytes to a temporary file, loads them plain and folded, and checks both against each
// other and the byte-rule model.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view input(reinterpret_cast<const char*>(data), size);
    std::FILE* f = std::tmpfile();
    if (f == nullptr) std::abort();
    if (std::fwrite(data, 1, size, f) != size) std::abort();

    varnel::analysis plain, folded;
    const bool plain_ok = load(f, false, plain);
    const bool folded_ok = load(f, true, folded);
    std::fclose(f);
    // Folding changes only sequence letters, so it cannot change whether the input is refused.
    check(plain_ok == folded_ok, "one load refused what the other took");
    const bool refused = varnel::model(std::string(input), false).refused;
    // The model's verdict must match the reader in both directions: the reader refuses exactly
    // what the model refuses.
    check(plain_ok || refused, "refused, though its first bytes show no compressed file or UTF-16 text");
    check(!plain_ok || !refused, "a compressed file or UTF-16 text read as records");
    if (!plain_ok) return 0;
    check_loaded(plain, input, false);
    check_loaded(folded, input, true);
    // Each load is compared with the model run using the same fold setting.
    for (const varnel::analysis* st : {&plain, &folded}) {  // and exactly as the byte rules read it
        const varnel::model_input m = varnel::model(std::string(input), st == &folded);
        check(st->max_len == m.max_len && std::size_t(st->num) == m.names.size(), "count differs from the byte rules");
        for (std::size_t l = 0; l < m.names.size(); ++l) {
            // The full ten bytes are compared, padding included.
            check(std::string(st->data_name[l].data(), 10) == m.names[l], "name differs from the byte rules");
            check(st->S[l] == m.seqs[l], "sequence differs from the byte rules");
        }
    }

    // Folding changes the letters a-z of sequences and nothing else.
    check(plain.num == folded.num && plain.max_len == folded.max_len, "count differs between the loads");
    // Names must be identical, and the plain sequence upper-cased byte by byte must equal the
    // folded one.
    for (std::size_t l = 0; l < std::size_t(plain.num); ++l) {
        check(plain.data_name[l] == folded.data_name[l], "names differ between the loads");
        std::string upper(plain.S[l]);
        for (char& c : upper)
            if (c >= 'a' && c <= 'z') c = char(c - 'a' + 'A');
        check(upper == folded.S[l], "folded sequence is not the plain one in upper case");
    }
    return 0;
}
