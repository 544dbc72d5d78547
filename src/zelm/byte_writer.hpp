#pragma once
// The map file built in memory, field by field in little-endian order, so the host's byte order and
// struct padding never matter. Fields whose values are known only later are reserved as zeros and
// patched in place.

#include <algorithm>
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

// Where a streamed file goes: bytes at their offsets, in any order. Bytes never written that lie before
// the last one written read as zeros, as the holes of a file do. Throws (e.g. WriteError) on failure.
class ByteSink {
public:
    virtual ~ByteSink() = default;
    virtual void writeAt(std::uint64_t offset, std::span<const std::uint8_t> bytes) = 0;
};

// The file is held in two parts: the front, which stays in memory to the end (it holds the tables
// patched while later sections are written), and the tail after it. Unless the writer streams, the
// front is the whole file. A streaming writer hands the tail to its sink in large pieces as it grows;
// a patch of bytes already handed over is kept and written at the end. Between the two, a writer may
// leave a stretch of the file to its caller, who fills it in order once the bytes are known (a
// streaming writer then never holds them).
class ByteWriter {
public:
    ByteWriter() = default;
    // Streams into sink once holdFront() has been called; the tail is handed over in pieces of about
    // pieceBytes.
    ByteWriter(ByteSink& sink, std::size_t pieceBytes) : m_sink(&sink), m_piece(pieceBytes) {}

    void u8(std::uint8_t v) { *room(1) = v; }
    void u16(std::uint16_t v) { detail::storeU16(room(2), v); }
    void u32(std::uint32_t v) { detail::storeU32(room(4), v); }
    void i16(std::int16_t v) { u16(std::uint16_t(v)); }
    void i32(std::int32_t v) { u32(std::uint32_t(v)); }
    void f32(float v) { u32(std::bit_cast<std::uint32_t>(v)); }
    void bytes(const void* data, std::size_t n) {
        if (n != 0) std::memcpy(room(n), data, n);
    }

    // bytes() for a long run made elsewhere: a streaming writer hands it to the sink as it is, after
    // the tail before it, instead of copying it.
    void append(std::span<const std::uint8_t> run) {
        if (!m_streaming || run.size() < m_piece / 4) {
            bytes(run.data(), run.size());
            return;
        }
        if (m_tail.used != 0) handOver();
        m_sink->writeAt(m_tailAt + m_handedOver, run);
        m_handedOver += run.size();
    }

    // The bytes written so far stay in memory to the end; later ones may be handed to the sink. The
    // next callersBytes bytes of the file are the caller's: it writes them with fillCallers(), and a
    // streaming writer hands them straight to its sink. Throws MapLimitError when they would take the
    // file to the 2 GiB limit.
    void holdFront(std::size_t callersBytes = 0) {
        assert(!m_streaming && m_callersAt == m_callersEnd);
        const std::size_t at = size();
        if (at >= kFileSizeLimit || callersBytes > kFileSizeLimit - 1 - at) {
            throw MapLimitError{MapLimitError::Kind::fileSize, at + std::uint64_t{callersBytes}};
        }
        m_callersAt = at;
        m_callersEnd = at + callersBytes;
        if (m_sink == nullptr) {
            (void)grow(callersBytes);
            return;
        }
        m_streaming = true;
        m_tailAt = m_callersEnd;
    }
    // Bytes of the stretch left to the caller, at their offset in the file. A byte of the stretch is
    // written once or never: one never written is zero (a writer in memory starts the stretch as zeros,
    // a file leaves a hole), but the stretch's last byte must be written for the file to reach past it.
    void fillCallers(std::size_t at, std::span<const std::uint8_t> bytes) {
        assert(at >= m_callersAt && at + bytes.size() <= m_callersEnd);
        if (bytes.empty()) return;
        if (m_streaming) m_sink->writeAt(at, bytes);
        else std::memcpy(m_front.data + at, bytes.data(), bytes.size());
    }

    // Appends n bytes left as they are and returns where they start, for a caller that sets every one
    // of them. The pointer stays valid until the next append.
    [[nodiscard]] std::uint8_t* room(std::size_t n) {
        Part& part = m_streaming ? m_tail : m_front;
        if (part.used + n > part.limit) [[unlikely]]
            makeRoom(part, n);
        std::uint8_t* p = part.data + part.used;
        part.used += n;
        return p;
    }
    // The same with n zero bytes.
    [[nodiscard]] std::uint8_t* grow(std::size_t n) {
        std::uint8_t* p = room(n);
        if (n != 0) std::memset(p, 0, n);
        return p;
    }

    // grow() for a whole section of count entries of entrySize bytes, checked against the 2 GiB limit
    // before the memory is taken: the file may not reach the limit.
    [[nodiscard]] std::uint8_t* run(std::size_t entrySize, std::size_t count) {
        checkRun(entrySize, count);
        return grow(entrySize * count);
    }
    // The same, left as it is, for a caller that sets every byte.
    [[nodiscard]] std::uint8_t* runRoom(std::size_t entrySize, std::size_t count) {
        checkRun(entrySize, count);
        return room(entrySize * count);
    }

    // A u32 whose value is known only later. Every slot must be patched before finish().
    struct Slot {
        std::size_t at;
    };
    [[nodiscard]] Slot reserveU32() {
        ++m_open;
        const Slot s{size()};
        u32(0);
        return s;
    }
    void patch(Slot s, std::uint32_t v) {
        assert(m_open > 0 && s.at + 4 <= size());
        store(s.at, v);
        --m_open;
    }

    // A table of count u32 entries, all 0 until patched. Entries that are never patched stay 0, which
    // the tables of the format read as "nothing here" (an empty cell).
    struct Table {
        std::size_t at;
        std::size_t count;
    };
    [[nodiscard]] Table reserveTable(std::size_t count) {
        const Table t{size(), count};
        (void)run(4, count);
        return t;
    }
    void patch(Table t, std::size_t i, std::uint32_t v) {
        assert(i < t.count && t.at + 4 * t.count <= size());
        store(t.at + 4 * i, v);
    }

    // The current position, which is where the next field goes. Throws once the file has reached the
    // 2 GiB limit: no offset past it can be written, and the file must stay below it.
    [[nodiscard]] std::uint32_t offset() const {
        const std::size_t size = this->size();
        if (size >= kFileSizeLimit) throw MapLimitError{MapLimitError::Kind::fileSize, size};
        return std::uint32_t(size);
    }
    [[nodiscard]] std::size_t size() const {
        return m_streaming ? m_tailAt + m_handedOver + m_tail.used : m_front.used;
    }
    // Room for n bytes in all, taken at once (a caller that can estimate the file's size saves the
    // copies of a growing buffer). A streaming writer takes room for one piece only.
    void reserve(std::size_t n) {
        if (m_sink == nullptr) m_front.bytes.reserve(n);
        m_front.data = m_front.bytes.data();
    }
    // Whether reserve() takes anything: a streaming writer holds one piece at a time.
    [[nodiscard]] bool reservesWhole() const { return m_sink == nullptr; }
    // The whole file; only for a writer that does not stream.
    [[nodiscard]] std::span<const std::uint8_t> view() const {
        assert(m_sink == nullptr);
        return {m_front.data, m_front.used};
    }

    // Empties a writer that does not stream, keeping its room: a writer of runs made one after the
    // other takes its memory, and zeroes and copies it, once, not once per run.
    void clear() {
        assert(m_sink == nullptr && m_open == 0);
        m_front.used = 0;
    }

    [[nodiscard]] std::vector<std::uint8_t> finish() && {
        assert(m_open == 0 && "unpatched slot");
        assert(m_sink == nullptr);
        m_front.bytes.resize(m_front.used);
        return std::move(m_front.bytes);
    }

    // For a streaming writer: hands over the rest of the tail, the front, then the patches of bytes
    // handed over before.
    void finishStream();

private:
    // Bytes of the file in bytes[0, used); the vector's size beyond them is room already made, so that
    // appending a field costs no call. Room is made in steps of kStep within the capacity reserved.
    struct Part {
        static constexpr std::size_t kStep = std::size_t{64} << 10;
        std::vector<std::uint8_t> bytes;
        std::uint8_t* data = nullptr;
        std::size_t used = 0;
        // Appends that keep used at or below this need nothing done first: the room made, and for a
        // streaming tail no more than a piece (makeRoom keeps it so).
        std::size_t limit = 0;

        void expand(std::size_t n) {
            const std::size_t need = used + n;
            bytes.resize(std::max(need, std::min(need + kStep, std::max(bytes.capacity(), 2 * bytes.size()))));
            data = bytes.data();
        }
    };

    void checkRun(std::size_t entrySize, std::size_t count) const {
        const std::size_t size = this->size();
        if (size >= kFileSizeLimit || count > (kFileSizeLimit - 1 - size) / entrySize) {
            throw MapLimitError{MapLimitError::Kind::fileSize, size + entrySize * std::uint64_t{count}};
        }
    }
    void store(std::size_t at, std::uint32_t v) {
        assert(!m_streaming || at + 4 <= m_callersAt || at >= m_callersEnd);
        if (!m_streaming || at + 4 <= m_tailAt) {
            detail::storeU32(m_front.data + at, v);
        } else if (at >= m_tailAt + m_handedOver) {
            detail::storeU32(m_tail.data + (at - m_tailAt - m_handedOver), v);
        } else {
            m_late.emplace_back(at, v);
        }
    }
    void handOver();
    // What room() needs done before n more bytes go into part: the tail handed over once it would
    // pass a piece, the part grown.
    void makeRoom(Part& part, std::size_t n);

    ByteSink* m_sink = nullptr;
    std::size_t m_piece = 0;
    bool m_streaming = false;
    Part m_front;
    Part m_tail;
    std::size_t m_callersAt = 0;  // the stretch of the file left to the caller
    std::size_t m_callersEnd = 0;
    std::size_t m_tailAt = 0;                                   // offset of the tail's first byte in the file
    std::size_t m_handedOver = 0;                               // bytes of the tail handed to the sink
    std::vector<std::pair<std::size_t, std::uint32_t>> m_late;  // patches of bytes handed over
    int m_open = 0;                                             // reserved slots not yet patched
};

}  // namespace zelm
