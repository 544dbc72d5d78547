#pragma once
// A bounded, non-owning view of map file bytes that cannot read past its end: every read checks its
// range first and throws FormatError otherwise. All pointer arithmetic of the reader lives here.

#include <bit>
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "zelm/format_error.hpp"

namespace zelm {

class ByteView {
public:
    ByteView() = default;
    // base is the file offset of data[0], used for messages and for offset().
    ByteView(const std::uint8_t* data, std::size_t size, std::size_t base = 0)
        : m_data(data), m_size(size), m_base(base) {}

    [[nodiscard]] std::size_t size() const { return m_size; }
    [[nodiscard]] std::size_t base() const { return m_base; }
    [[nodiscard]] bool empty() const { return m_size == 0; }

    [[nodiscard]] std::uint8_t u8(std::size_t at) const {
        need(at, 1);
        return m_data[at];
    }
    [[nodiscard]] std::uint16_t u16(std::size_t at) const {
        need(at, 2);
        return std::uint16_t(m_data[at] | m_data[at + 1] << 8);
    }
    [[nodiscard]] std::uint32_t u32(std::size_t at) const {
        need(at, 4);
        const auto b = [&](std::size_t i) { return std::uint32_t{m_data[at + i]}; };
        return b(0) | b(1) << 8 | b(2) << 16 | b(3) << 24;
    }
    [[nodiscard]] std::int16_t i16(std::size_t at) const { return std::int16_t(u16(at)); }
    [[nodiscard]] std::int32_t i32(std::size_t at) const { return std::int32_t(u32(at)); }
    [[nodiscard]] float f32(std::size_t at) const { return std::bit_cast<float>(u32(at)); }

    // n bytes at at, as characters (texts keep their bytes: raw, or UTF-16LE).
    [[nodiscard]] std::string_view chars(std::size_t at, std::size_t n) const {
        need(at, n);
        return {reinterpret_cast<const char*>(m_data) + at, n};
    }
    [[nodiscard]] ByteView sub(std::size_t at, std::size_t n) const {
        need(at, n);
        return {m_data + at, n, m_base + at};
    }

private:
    // Written so that at + len cannot overflow.
    void need(std::size_t at, std::size_t len) const {
        if (at > m_size || len > m_size - at) throw FormatError{m_base + at, len, m_base + m_size};
    }

    const std::uint8_t* m_data = nullptr;
    std::size_t m_size = 0;
    std::size_t m_base = 0;
};

}  // namespace zelm
