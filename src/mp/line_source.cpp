#include "mp/line_source.hpp"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <sys/stat.h>
#include <unistd.h>

namespace zelm::mp {

FileSource::FileSource(int fd) : m_fd(fd) {
    struct stat st {};
    if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode)) m_size = std::uint64_t(st.st_size);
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
    m_buffer.resize(m_block);
}

bool LineSource::fill() {
    if (m_eof) return false;
    if (m_pos > 0) {
        std::memmove(m_buffer.data(), m_buffer.data() + m_pos, m_end - m_pos);
        m_end -= m_pos;
        m_consumed += m_pos;
        m_pos = 0;
    }
    if (m_buffer.size() - m_end < m_block) m_buffer.resize(m_end + m_block);
    const std::size_t n = m_source.read(m_buffer.data() + m_end, m_buffer.size() - m_end);
    if (n == 0) {
        m_eof = true;
        return false;
    }
    m_end += n;
    return true;
}

bool LineSource::next(std::size_t maxBytes, std::string_view& line) {
    if (maxBytes == 0) maxBytes = 1;
    std::size_t searched = 0;  // bytes after m_pos already known to hold no '\n'
    for (;;) {
        char* const base = m_buffer.data() + m_pos;
        const std::size_t avail = m_end - m_pos;
        auto* nl = static_cast<char*>(std::memchr(base + searched, '\n', avail - searched));
        std::size_t take = 0;     // logical bytes handed out
        std::size_t advance = 0;  // raw bytes consumed
        bool endsLine = false;
        if (nl != nullptr) {
            const auto rawLen = std::size_t(nl - base) + 1;
            const bool crlf = rawLen >= 2 && nl[-1] == '\r';
            const std::size_t logical = crlf ? rawLen - 1 : rawLen;
            if (logical <= maxBytes) {
                if (crlf) nl[-1] = '\n';  // the part ends with the translated line end
                take = logical;
                advance = rawLen;
                endsLine = true;
            } else {
                // No line end among the first maxBytes bytes (a CR there is followed by no LF).
                take = advance = maxBytes;
            }
        } else if (avail > maxBytes) {
            // The byte after the part exists and is no LF, so no CR in the part pairs with one.
            take = advance = maxBytes;
        } else {
            searched = avail;
            if (fill()) continue;
            if (avail == 0) {
                m_exhausted = true;
                return false;
            }
            take = advance = avail;  // last line of the input, without a line end
        }
        const char* const start = m_buffer.data() + m_pos;
        const auto* nul = static_cast<const char*>(std::memchr(start, '\0', take));
        line = std::string_view(start, nul != nullptr ? std::size_t(nul - start) : take);
        m_pos += advance;
        m_line = m_lineEnds + 1;
        if (endsLine) ++m_lineEnds;
        return true;
    }
}

}  // namespace zelm::mp
