/*
 * Turns each message of a spread run into bytes and back through wire_writer and wire_reader. Each
 * write_ function puts its fields in one order and the matching read_ function takes them in that
 * same order, then calls at_end, so a message with bytes left over is rejected as surely as one
 * cut short. Every reader throws std::invalid_argument on a malformed message. The spans and
 * string_views a reader returns point into the bytes passed in.
 */
#include "cluster/protocol.h"

#include <array>
#include <cstring>
#include <stdexcept>
#include <utility>

#include "cluster/wire.h"

namespace varnel {
namespace {

// The counts go as one byte string of their raw int32 layout, so the reader learns how many there
// are from the length alone.
void put_counts(wire_writer& w, const std::vector<std::int32_t>& counts) {
    w.put_bytes(std::as_bytes(std::span(counts)));
}

std::vector<std::int32_t> get_counts(wire_reader& r) {
    const std::span<const std::byte> b = r.get_bytes();
    // A length that is not a whole number of counts (10 bytes, say) cannot have come from
    // put_counts.
    if (b.size() % sizeof(std::int32_t) != 0) throw std::invalid_argument("counts cut short");
    std::vector<std::int32_t> counts(b.size() / sizeof(std::int32_t));
    // Copied rather than viewed in place, since the message bytes at this offset need not be
    // aligned for int32; an empty vector has nothing to copy.
    if (!counts.empty()) std::memcpy(counts.data(), b.data(), b.size());
    return counts;
}

void at_end(const wire_reader& r) {
    if (!r.at_end()) throw std::invalid_argument("message longer than its contents");
}

}  // namespace

std::vector<std::byte> write_start(const alphabet& abc) {
    wire_writer w;
    w.put(abc.seen);
    w.put(abc.total);
    return std::move(w.bytes());
}

alphabet read_start(std::span<const std::byte> bytes) {
    wire_reader r(bytes);
    // The 256-entry table travels whole, one byte per entry.
    const auto seen = r.get<std::array<bool, 256>>();
    const auto total = r.get<std::int64_t>();
    at_end(r);
    return alphabet(seen, total);
}

std::vector<std::byte> write_ready(const ready_message& m) {
    wire_writer w;
    w.put(m.room);
    w.put(m.threads);
    return std::move(w.bytes());
}

ready_message read_ready(std::span<const std::byte> bytes) {
    wire_reader r(bytes);
    ready_message m;
    m.room = r.get<std::uint64_t>();
    m.threads = r.get<std::int32_t>();
    at_end(r);
    // A worker computes on one workspace per thread, so it needs at least one.
    if (m.threads < 1) throw std::invalid_argument("a worker of no thread");
    return m;
}

std::vector<std::byte> write_task(const task_message& m) {
    wire_writer w;
    w.put(m.task.rows);
    w.put(m.task.cols);
    // Each flag goes as one byte, so the layout does not depend on the size of bool.
    w.put<std::uint8_t>(m.task.new_rows);
    w.put<std::uint8_t>(m.task.new_cols);
    w.put<std::uint8_t>(m.task.report);
    for (std::int32_t v : {m.row_first, m.row_count, m.col_first, m.col_count}) w.put(v);
    // The reader reads row_count texts, so row_texts must hold exactly row_count entries whenever
    // new_rows is set.
    if (m.task.new_rows)
        for (std::string_view t : m.row_texts) w.put_text(t);
    if (m.task.new_cols)
        for (std::size_t i = 0; i < m.col_texts.size(); ++i) {
            w.put_text(m.col_texts[i]);
            w.put_bytes(m.col_factors[i]);
        }
    return std::move(w.bytes());
}

task_message read_task(std::span<const std::byte> bytes) {
    wire_reader r(bytes);
    task_message m;
    m.task.rows = r.get<std::int32_t>();
    m.task.cols = r.get<std::int32_t>();
    m.task.new_rows = r.get<std::uint8_t>() != 0;
    m.task.new_cols = r.get<std::uint8_t>() != 0;
    m.task.report = r.get<std::uint8_t>() != 0;
    for (std::int32_t* v : {&m.row_first, &m.row_count, &m.col_first, &m.col_count}) *v = r.get<std::int32_t>();
    // Rejected here, so the loops below never run on a negative count.
    if (m.row_count < 0 || m.col_count < 0) throw std::invalid_argument("a block of fewer than no records");
    if (m.task.new_rows)
        for (std::int32_t i = 0; i < m.row_count; ++i) m.row_texts.push_back(r.get_text());
    if (m.task.new_cols)
        for (std::int32_t i = 0; i < m.col_count; ++i) {
            m.col_texts.push_back(r.get_text());
            m.col_factors.push_back(r.get_bytes());
        }
    at_end(r);
    return m;
}

std::vector<std::byte> write_done(const done_message& m) {
    wire_writer w;
    w.put(m.rows);
    w.put(m.cols);
    put_counts(w, m.pair_counts);
    put_counts(w, m.row_counts);
    return std::move(w.bytes());
}

done_message read_done(std::span<const std::byte> bytes) {
    wire_reader r(bytes);
    done_message m;
    m.rows = r.get<std::int32_t>();
    m.cols = r.get<std::int32_t>();
    m.pair_counts = get_counts(r);
    m.row_counts = get_counts(r);
    at_end(r);
    return m;
}

std::vector<std::byte> write_factors(const factors_message& m) {
    wire_writer w;
    w.put(m.block);
    w.put<std::uint64_t>(m.factors.size());
    for (std::span<const std::byte> f : m.factors) w.put_bytes(f);
    return std::move(w.bytes());
}

factors_message read_factors(std::span<const std::byte> bytes) {
    wire_reader r(bytes);
    factors_message m;
    m.block = r.get<std::int32_t>();
    const auto records = r.get<std::uint64_t>();
    // Each factor takes at least its 8-byte length, so a count above the message's size cannot be
    // genuine; checking it stops a corrupt count from driving a long loop first.
    if (records > bytes.size()) throw std::invalid_argument("message cut short");
    for (std::uint64_t i = 0; i < records; ++i) m.factors.push_back(r.get_bytes());
    at_end(r);
    return m;
}

std::vector<std::byte> write_failed(std::string_view line) {
    wire_writer w;
    w.put_text(line);
    return std::move(w.bytes());
}

std::string_view read_failed(std::span<const std::byte> bytes) {
    wire_reader r(bytes);
    const std::string_view line = r.get_text();
    at_end(r);
    return line;
}

}  // namespace varnel
