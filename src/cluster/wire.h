// Messages between the processes of a run as bytes: numbers in this
// machine's layout (a run's processes share one architecture), byte strings
// after their length.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <span>
#include <stdexcept>
#include <string_view>
#include <type_traits>
#include <vector>

namespace varnel {

class wire_writer {
public:
    template <class T>
    void put(T value) {
        static_assert(std::is_trivially_copyable_v<T>);
        const auto* first = reinterpret_cast<const std::byte*>(&value);
        bytes_.insert(bytes_.end(), first, first + sizeof(T));
    }
    void put_bytes(std::span<const std::byte> bytes) {
        put<std::uint64_t>(bytes.size());
        bytes_.insert(bytes_.end(), bytes.begin(), bytes.end());
    }
    void put_text(std::string_view text) { put_bytes(std::as_bytes(std::span(text.data(), text.size()))); }
    std::vector<std::byte>& bytes() { return bytes_; }

private:
    std::vector<std::byte> bytes_;
};

// Reads what a wire_writer wrote, in the same order; throws
// std::invalid_argument past the end.
class wire_reader {
public:
    explicit wire_reader(std::span<const std::byte> bytes) : rest_(bytes) {}
    template <class T>
    T get() {
        static_assert(std::is_trivially_copyable_v<T>);
        T value;
        std::memcpy(&value, take(sizeof(T)).data(), sizeof(T));
        return value;
    }
    std::span<const std::byte> get_bytes() { return take(get<std::uint64_t>()); }
    std::string_view get_text() {
        const std::span<const std::byte> b = get_bytes();
        return {reinterpret_cast<const char*>(b.data()), b.size()};
    }
    bool at_end() const { return rest_.empty(); }

private:
    std::span<const std::byte> take(std::uint64_t n) {
        if (n > rest_.size()) throw std::invalid_argument("message cut short");
        const std::span<const std::byte> part = rest_.first(std::size_t(n));
        rest_ = rest_.subspan(std::size_t(n));
        return part;
    }
    std::span<const std::byte> rest_;
};

}  // namespace varnel
