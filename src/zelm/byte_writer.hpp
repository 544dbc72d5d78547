#pragma once
// The map file built in memory, field by field in little-endian order, so the host's byte order and
// struct padding never matter. Fields whose values are known only later are reserved as zeros and
// patched in place.

#include <bit>
#include <cassert>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <span>
#include <utility>
#include <vector>

#include "map/errors.hpp"
#include "zelm/layout.hpp"

namespace zelm {

namespace detail {
inline void storeU16(std::uint8_t* p, std::uint16_t v) {
    p[0] = std::uint8_t(v);
    p[1] = std::uint8_t(v >> 8);
}
inline void storeU32(std::uint8_t* p, std::uint32_t v) {
    p[0] = std::uint8_t(v);
    p[1] = std::uint8_t(v >> 8);
    p[2] = std::uint8_t(v >> 16);
    p[3] = std::uint8_t(v >> 24);
}
}  // namespace detail

class ByteWriter {
public:
    void u8(std::uint8_t v) { m_bytes.push_back(v); }
    void u16(std::uint16_t v) { detail::storeU16(grow(2), v); }
    void u32(std::uint32_t v) { detail::storeU32(grow(4), v); }
    void i16(std::int16_t v) { u16(std::uint16_t(v)); }
    void i32(std::int32_t v) { u32(std::uint32_t(v)); }
    void f32(float v) { u32(std::bit_cast<std::uint32_t>(v)); }
    void bytes(const void* data, std::size_t n) {
        if (n != 0) std::memcpy(grow(n), data, n);
    }

    // Appends n zero bytes and returns where they start, for a caller that fills a long run directly.
    // The pointer stays valid until the next append.
    [[nodiscard]] std::uint8_t* grow(std::size_t n) {
        const std::size_t at = m_bytes.size();
        m_bytes.resize(at + n);
        return m_bytes.data() + at;
    }

    // grow() for a whole section of count entries of entrySize bytes, checked against the 2 GiB limit
    // before the memory is taken: the file may not reach the limit.
    [[nodiscard]] std::uint8_t* run(std::size_t entrySize, std::size_t count) {
        if (m_bytes.size() >= kFileSizeLimit || count > (kFileSizeLimit - 1 - m_bytes.size()) / entrySize) {
            throw MapLimitError{MapLimitError::Kind::fileSize, m_bytes.size() + entrySize * std::uint64_t{count}};
        }
        return grow(entrySize * count);
    }

    // A u32 whose value is known only later. Every slot must be patched before finish().
    struct Slot {
        std::size_t at;
    };
    [[nodiscard]] Slot reserveU32() {
        ++m_open;
        const Slot s{m_bytes.size()};
        u32(0);
        return s;
    }
    void patch(Slot s, std::uint32_t v) {
        assert(m_open > 0 && s.at + 4 <= m_bytes.size());
        detail::storeU32(m_bytes.data() + s.at, v);
        --m_open;
    }

    // A table of count u32 entries, all 0 until patched. Entries that are never patched stay 0, which
    // the tables of the format read as "nothing here" (an empty cell).
    struct Table {
        std::size_t at;
        std::size_t count;
    };
    [[nodiscard]] Table reserveTable(std::size_t count) {
        const Table t{m_bytes.size(), count};
        (void)run(4, count);
        return t;
    }
    void patch(Table t, std::size_t i, std::uint32_t v) {
        assert(i < t.count && t.at + 4 * t.count <= m_bytes.size());
        detail::storeU32(m_bytes.data() + t.at + 4 * i, v);
    }

    // The current position, which is where the next field goes. Throws once the file has reached the
    // 2 GiB limit: no offset past it can be written, and the file must stay below it.
    [[nodiscard]] std::uint32_t offset() const {
        if (m_bytes.size() >= kFileSizeLimit) throw MapLimitError{MapLimitError::Kind::fileSize, m_bytes.size()};
        return std::uint32_t(m_bytes.size());
    }
    [[nodiscard]] std::size_t size() const { return m_bytes.size(); }
    // Room for n bytes in all, taken at once (a caller that can estimate the file's size saves the
    // copies of a growing buffer).
    void reserve(std::size_t n) { m_bytes.reserve(n); }
    [[nodiscard]] std::span<const std::uint8_t> view() const { return m_bytes; }

    [[nodiscard]] std::vector<std::uint8_t> finish() && {
        assert(m_open == 0 && "unpatched slot");
        return std::move(m_bytes);
    }

private:
    std::vector<std::uint8_t> m_bytes;
    int m_open = 0;  // reserved slots not yet patched
};

}  // namespace zelm
