/*
 * Parses a square distance matrix into views of the bytes it now owns. read_count reads the
 * leading record count. Then, for each row, read_matrix takes a fixed ten-byte name field and
 * exactly count values, each classified by kind_of. reader is a cursor that can skip blanks and
 * line ends. Any mismatch throws run_error through refuse, with a message that names the row.
 */
#include "distance/matrix_text.h"

#include <algorithm>
#include <string>
#include <utility>

#include "base/failure.h"
#include "base/text.h"

namespace varnel {
namespace {

bool is_blank(char c) { return c == ' ' || c == '\t'; }
bool is_line_end(char c) { return c == '\n' || c == '\r'; }
bool is_space(char c) { return is_blank(c) || is_line_end(c); }
bool is_digit(char c) { return c >= '0' && c <= '9'; }

// none means the word is not a number and is refused; not_finite values are kept but counted.
enum class number { finite, not_finite, none };

// A decimal number as "%f" or "%e" writes it, or nan or inf in any case.
number kind_of(std::string_view t) {
    std::size_t p = 0;
    if (p < t.size() && (t[p] == '+' || t[p] == '-')) ++p;
    const std::string_view rest = t.substr(p);
    // A sign may precede nan or inf, so "-NaN" and "+Infinity" are both not_finite.
    if (equal_ignoring_case(rest, "nan") || equal_ignoring_case(rest, "inf") || equal_ignoring_case(rest, "infinity"))
        return number::not_finite;
    // Integer and fraction digits are counted together, so ".5" and "5." are finite while "." and
    // "-" are none.
    std::size_t digits = 0;
    for (; p < t.size() && is_digit(t[p]); ++p) ++digits;
    if (p < t.size() && t[p] == '.')
        for (++p; p < t.size() && is_digit(t[p]); ++p) ++digits;
    if (digits == 0) return number::none;
    // An exponent needs at least one digit: "1e" and "1e+" are none.
    if (p < t.size() && (t[p] == 'e' || t[p] == 'E')) {
        ++p;
        if (p < t.size() && (t[p] == '+' || t[p] == '-')) ++p;
        if (p == t.size() || !is_digit(t[p])) return number::none;
        while (p < t.size() && is_digit(t[p])) ++p;
    }
    // Any trailing character, as in "1.0x", makes the word none.
    return p == t.size() ? number::finite : number::none;
}

class reader {
public:
    explicit reader(std::string_view text) : text_(text) {}

    bool at_end() const { return p_ == text_.size(); }
    char next() const { return text_[p_]; }
    void skip_blanks() {
        while (!at_end() && is_blank(next())) ++p_;
    }
    // Line ends and blanks; true if a line end was among them.
    bool skip_spaces() {
        bool line_end = false;
        for (; !at_end() && is_space(next()); ++p_) line_end = line_end || is_line_end(next());
        return line_end;
    }
    void skip_line_ends() {
        while (!at_end() && is_line_end(next())) ++p_;
    }
    std::string_view take(std::size_t bytes) {
        const std::string_view t = text_.substr(p_, bytes);
        p_ += t.size();
        return t;
    }
    // Stops at a blank or line end; the result is empty at the end of the text or on a space.
    std::string_view word() {
        std::size_t end = p_;
        while (end < text_.size() && !is_space(text_[end])) ++end;
        return take(end - p_);
    }
    std::size_t left() const { return text_.size() - p_; }

private:
    std::string_view text_;
    std::size_t p_ = 0;
};

[[noreturn]] void refuse(const std::string& why) { throw run_error(why); }

std::string row_label(std::size_t row, std::string_view name) {
    return "row " + std::to_string(row + 1) + " (" + std::string(name) + ")";
}

// The record count: at most nine digits, so the rows' texts run out long
// before a count could overflow anything.
std::size_t read_count(reader& in) {
    in.skip_spaces();
    const std::string_view digits = in.word();
    // At most nine digits keeps the count below 10^9, so stoul cannot overflow; "1000000000" is
    // refused.
    if (digits.empty() || digits.size() > 9 || !std::all_of(digits.begin(), digits.end(), is_digit))
        refuse("the matrix does not start with its record count" +
               (digits.empty() ? std::string() : ": '" + std::string(digits.substr(0, 20)) + "'"));
    return std::stoul(std::string(digits));
}

}  // namespace

matrix_text read_matrix(std::string bytes) {
    matrix_text m;
    m.text = std::make_unique<const std::string>(std::move(bytes));
    const std::string_view text = *m.text;
    reader in(text);
    const std::size_t n = read_count(in);
    const std::string count_text = std::to_string(n);
    // Both reserves are capped by the text size, so an inflated count cannot allocate more than
    // the text could fill; each value takes at least two bytes, a character and a separator.
    m.names.reserve(std::min(n, text.size()));
    m.values.reserve(std::min(n * n, text.size() / 2));
    // The count's line, or a row, ends here: nothing but blanks before a line end.
    auto line_ends = [&](std::size_t rows) {
        in.skip_blanks();
        if (in.at_end() || is_line_end(in.next())) return;
        if (rows == 0) refuse("text after the record count: '" + std::string(in.word().substr(0, 20)) + "'");
        refuse(row_label(rows - 1, m.names.back()) + " has more than " + count_text + " values");
    };
    for (std::size_t r = 0; r < n; ++r) {
        line_ends(r);
        in.skip_line_ends();
        if (in.at_end()) refuse("the matrix ends after " + std::to_string(r) + " of its " + count_text + " rows");
        if (in.left() < 10) refuse("the matrix ends inside the name of row " + std::to_string(r + 1));
        // Blanks are not skipped first: the name field starts right after the line end, so leading
        // blanks belong to it.
        const std::string_view name = without_trailing_blanks(in.take(10));
        // A line end inside the ten bytes means the name was written shorter than its field.
        if (std::any_of(name.begin(), name.end(), is_line_end))
            refuse("the name of row " + std::to_string(r + 1) + " is cut by a line end: a name field is ten characters");
        // A field of only blanks becomes empty once trailing blanks are dropped.
        if (name.empty()) refuse("row " + std::to_string(r + 1) + " has an empty name");
        m.names.push_back(name);
        for (std::size_t c = 0; c < n; ++c) {
            // Values may cross lines; new_line only adds a hint to the error message.
            const bool new_line = in.skip_spaces();
            if (in.at_end()) refuse(row_label(r, name) + " has " + std::to_string(c) + " values, not " + count_text);
            const std::string_view value = in.word();
            const number kind = kind_of(value);
            if (kind == number::none)
                refuse(row_label(r, name) + ": value " + std::to_string(c + 1) + ", '" +
                       std::string(value.substr(0, 40)) + "', is not a number" +
                       (new_line ? " (does the row have fewer than " + count_text + " values?)" : ""));
            m.not_finite += kind == number::not_finite;
            m.values.push_back(value);
        }
    }
    // After the last row, anything other than spaces is refused.
    line_ends(n);
    in.skip_spaces();
    if (!in.at_end())
        refuse("text after the last of the " + count_text + " rows: '" + std::string(in.word().substr(0, 20)) + "'");
    return m;
}

}  // namespace varnel
