#include "line_reader.hpp"

#include <algorithm>
#include <cstring>

namespace housepick {

LineReader::LineReader(ByteSource& source, std::size_t limit, std::size_t blockSize)
    : m_source(source), m_limit(std::max<std::size_t>(limit, 1)) {
    // fill() runs only while fewer than limit + 1 bytes are unread, so after moving them to the
    // front at least a whole block fits behind them.
    m_buffer.resize(std::max<std::size_t>(blockSize, 1) + m_limit + 1);
}

bool LineReader::fill() {
    if (m_eof) return false;
    const std::size_t unread = m_end - m_pos;
    if (m_pos > 0) {
        std::memmove(m_buffer.data(), m_buffer.data() + m_pos, unread);
        m_pos = 0;
        m_end = unread;
    }
    const std::size_t n = m_source.read(m_buffer.data() + m_end, m_buffer.size() - m_end);
    if (n == 0) {
        m_eof = true;
        return false;
    }
    m_end += n;
    return true;
}

bool LineReader::next(Line& line) {
    // A part is decided by its first limit + 1 bytes: an LF among them ends the line (after CR LF
    // is read as one LF), otherwise the first limit bytes are a part. The byte after such a part
    // is no LF, so a CR at the end of a part never pairs with a line end.
    const std::size_t window = m_limit + 1;
    std::size_t searched = 0;  // unread bytes already known to hold no LF
    std::size_t length = 0;    // bytes of the part before its line end
    std::size_t consumed = 0;  // bytes of the input the part uses up
    bool ended = false;
    for (;;) {
        const char* const base = m_buffer.data() + m_pos;
        const std::size_t unread = m_end - m_pos;
        const std::size_t look = std::min(unread, window);
        const auto* lf = static_cast<const char*>(std::memchr(base + searched, '\n', look - searched));
        if (lf != nullptr) {
            const auto at = static_cast<std::size_t>(lf - base);
            const bool crlf = at > 0 && lf[-1] == '\r';
            const std::size_t text = crlf ? at - 1 : at;
            if (text + 1 <= m_limit) {
                length = text;
                consumed = at + 1;
                ended = true;
            } else {
                length = consumed = m_limit;
            }
            break;
        }
        if (look == window) {
            length = consumed = m_limit;
            break;
        }
        searched = look;
        if (fill()) continue;
        if (unread == 0) return false;
        length = consumed = unread;  // the last line, without a line end
        break;
    }
    line.number = m_lineEnds + 1;
    if (ended) ++m_lineEnds;
    const char* const start = m_buffer.data() + m_pos;
    const auto* nul = static_cast<const char*>(std::memchr(start, '\0', length));
    if (nul != nullptr) {
        length = static_cast<std::size_t>(nul - start);
        ended = false;
    }
    line.text = std::string_view(start, length);
    line.ended = ended;
    m_pos += consumed;
    return true;
}

}  // namespace housepick
