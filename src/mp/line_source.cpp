#include "mp/line_source.hpp"

#include "map/stage_context.hpp"

#include <algorithm>
#include <bit>
#include <cerrno>
#include <cstring>
#include <limits>
#include <sys/stat.h>
#include <unistd.h>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "map/warnings.hpp"

namespace zelm::mp {

namespace {

constexpr std::size_t kNone = std::size_t(-1);

// Offset of the first '\n' in [from, to) of p, or `to` when there is none. When nul is still kNone,
// it becomes the offset of the first NUL byte before that (if any), found in the same pass. The bytes
// [to, to + 16) must be readable.
std::size_t findLineEnd(const char* p, std::size_t from, std::size_t to, std::size_t& nul) {
#if defined(__SSE2__)
    const __m128i newline = _mm_set1_epi8('\n');
    const __m128i zero = _mm_setzero_si128();
    for (std::size_t i = from; i < to; i += 16) {
        const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + i));
        auto lineEnds = unsigned(_mm_movemask_epi8(_mm_cmpeq_epi8(bytes, newline)));
        auto nuls = unsigned(_mm_movemask_epi8(_mm_cmpeq_epi8(bytes, zero)));
        if ((lineEnds | nuls) == 0) continue;
        if (to - i < 16) {  // bytes from `to` on are no data
            const unsigned valid = (1u << (to - i)) - 1;
            lineEnds &= valid;
            nuls &= valid;
        }
        if (nuls != 0 && nul == kNone) {
            const unsigned before = lineEnds != 0 ? nuls & ((lineEnds & (0u - lineEnds)) - 1) : nuls;
            if (before != 0) nul = i + std::size_t(std::countr_zero(before));
        }
        if (lineEnds != 0) return i + std::size_t(std::countr_zero(lineEnds));
    }
    return to;
#else
    for (std::size_t i = from; i < to; ++i) {
        if (p[i] == '\n') return i;
        if (p[i] == '\0' && nul == kNone) nul = i;
    }
    return to;
#endif
}

}  // namespace

FileSource::FileSource(int fd) : m_fd(fd) {
    struct stat st {};
    if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode)) {
        m_size = std::uint64_t(st.st_size);
        m_regular = true;
        m_modifiedSeconds = st.st_mtim.tv_sec;
        m_modifiedNanoseconds = st.st_mtim.tv_nsec;
    }
}

bool FileSource::changedSinceOpened() const {
    if (!m_regular) return false;
    struct stat st {};
    if (::fstat(m_fd, &st) != 0) return true;
    return std::uint64_t(st.st_size) != m_size || st.st_mtim.tv_sec != m_modifiedSeconds ||
           st.st_mtim.tv_nsec != m_modifiedNanoseconds;
}

std::size_t FileSource::readAt(std::uint64_t offset, char* into, std::size_t capacity) const {
    for (;;) {
        const ssize_t n = ::pread(m_fd, into, capacity, off_t(offset));
        if (n >= 0) return std::size_t(n);
        if (errno != EINTR) return 0;
    }
}

std::size_t FileSource::read(char* into, std::size_t capacity) {
    for (;;) {
        const ssize_t n = ::read(m_fd, into, capacity);
        if (n >= 0) return std::size_t(n);
        if (errno != EINTR) return 0;  // a read error ends the input
    }
}

std::size_t MemorySource::read(char* into, std::size_t capacity) {
    const std::size_t n = std::min({capacity, m_block, m_bytes.size() - m_at});
    std::memcpy(into, m_bytes.data() + m_at, n);
    m_at += n;
    return n;
}

std::size_t MemorySource::readAt(std::uint64_t offset, char* into, std::size_t capacity) const {
    if (offset >= m_bytes.size()) return 0;
    const std::size_t n = std::min({capacity, m_block, std::size_t(m_bytes.size() - offset)});
    std::memcpy(into, m_bytes.data() + offset, n);
    return n;
}

std::size_t RangeSource::read(char* into, std::size_t capacity) {
    if (m_at >= m_to) return 0;
    const std::size_t n = m_source.readAt(m_at, into, std::size_t(std::min<std::uint64_t>(capacity, m_to - m_at)));
    m_at += n;
    return n;
}

LineSource::LineSource(ByteSource& source, std::size_t blockSize)
    : m_source(source), m_block(std::max<std::size_t>(blockSize, 1)) {
    m_buffer.resize(m_block + kScanPad);
}

LineSource::LineSource(ByteSource& source, Warnings& warnings, std::size_t blockSize) : LineSource(source, blockSize) {
    if (warnings.wanted(Warning::longLine)) m_warnings = &warnings;
}

void LineSource::noteCut(std::size_t maxBytes) {
    if (m_longBytes == 0) m_longLimit = maxBytes;
    m_longBytes += maxBytes;
}

void LineSource::endLongLine(std::size_t lastBytes) {
    constexpr std::uint64_t kMost = std::numeric_limits<std::int32_t>::max();
    const std::uint64_t bytes = m_longBytes + lastBytes;
    m_longBytes = 0;
    if (m_warnings == nullptr) return;
    // No line end has been consumed since the line's first piece: it is still the current line.
    m_warnings->add(Warning::longLine, m_lineEnds + 1, std::int32_t(std::min<std::uint64_t>(m_longLimit, kMost)),
                    std::int32_t(std::min(bytes, kMost)));
}

bool LineSource::fill() {
    if (m_eof) return false;
    if (m_context != nullptr && m_context->abortRequested()) {
        m_stoppedByAbort = true;
        m_eof = true;
        return false;
    }
    if (m_pos > 0) {
        std::memmove(m_buffer.data(), m_buffer.data() + m_pos, m_end - m_pos);
        m_end -= m_pos;
        m_consumed += m_pos;
        m_pos = 0;
        m_buffer[m_end] = '\0';
    }
    if (m_buffer.size() - kScanPad - m_end < m_block) m_buffer.resize(m_end + m_block + kScanPad);
    const std::size_t n = m_source.read(m_buffer.data() + m_end, m_buffer.size() - kScanPad - m_end);
    if (n == 0) {
        m_eof = true;
        return false;
    }
    m_end += n;
    m_buffer[m_end] = '\0';  // where next() stops looking
    return true;
}

bool LineSource::nextPart(std::size_t maxBytes, std::string_view& line) {
    if (maxBytes == 0) maxBytes = 1;
    // Both count from m_pos, so they survive a refill that moves the bytes to the buffer's front.
    std::size_t searched = 0;  // bytes known to hold no '\n'
    std::size_t nul = kNone;   // the first NUL among them
    for (;;) {
        char* const base = m_buffer.data() + m_pos;
        const std::size_t avail = m_end - m_pos;
        // A line end behind maxBytes + 1 raw bytes cannot end this part (a CR LF there still leaves
        // more than maxBytes bytes), so the search stops there.
        const std::size_t limit = avail > maxBytes ? maxBytes + 1 : avail;
        const std::size_t at = findLineEnd(base, searched, limit, nul);
        std::size_t take = 0;     // logical bytes handed out
        std::size_t advance = 0;  // raw bytes consumed
        bool endsLine = false;
        if (at < limit) {
            const std::size_t rawLen = at + 1;
            const bool crlf = at >= 1 && base[at - 1] == '\r';
            const std::size_t logical = crlf ? rawLen - 1 : rawLen;
            if (logical <= maxBytes) {
                if (crlf) base[at - 1] = '\n';  // the part ends with the translated line end
                take = logical;
                advance = rawLen;
                endsLine = true;
                if (m_longBytes != 0) [[unlikely]]
                    endLongLine(take);
            } else {
                // No line end among the first maxBytes bytes (a CR there is followed by no LF).
                take = advance = maxBytes;
                noteCut(maxBytes);
            }
        } else if (avail > maxBytes) {
            // The byte after the part exists and is no LF, so no CR in the part pairs with one.
            take = advance = maxBytes;
            noteCut(maxBytes);
        } else {
            searched = avail;
            if (fill()) continue;
            if (avail == 0) {
                m_exhausted = true;
                return false;
            }
            take = advance = avail;  // last line of the input, without a line end
            if (m_longBytes != 0) [[unlikely]]
                endLongLine(take);
        }
        // Every byte of the part has been searched, so `nul` is its first NUL if it holds one.
        line = std::string_view(m_buffer.data() + m_pos, nul < take ? nul : take);
        m_pos += advance;
        m_lineEnds += endsLine ? 1 : 0;
        m_open = endsLine ? 0 : 1;
        return true;
    }
}

}  // namespace zelm::mp
