#pragma once
// The input as the tool examines it: text lines read into a fixed buffer of 8192 bytes. CR LF reads
// as LF (a lone CR stays), a line longer than 8191 bytes arrives in parts of 8191 bytes, each part a
// line of its own, and a line seen as a C string ends at its first NUL byte.

#include "byte_io.hpp"

#include <cstddef>
#include <cstdint>
#include <string_view>
#include <vector>

namespace housepick {

inline constexpr std::size_t kLineLimit = 8191;

struct Line {
    std::string_view text;  // the bytes before the line end, cut at the first NUL byte
    // The line end (LF) follows text directly. False for a part cut off a longer line, for the
    // last line of an input that does not end with a line end, and for a line cut at a NUL byte.
    bool ended = false;
    // 1-based number of the input line that the part belongs to (the parts of a line share it).
    std::uint64_t number = 0;
};

class LineReader {
public:
    // `limit` counts the line end as a byte: with 8191 a line of 8190 bytes plus LF comes whole,
    // one of 8191 bytes plus LF as those 8191 bytes followed by an empty line.
    explicit LineReader(ByteSource& source, std::size_t limit = kLineLimit,
                        std::size_t blockSize = std::size_t{1} << 20);

    // The next line; false at the end of the input. The view stays valid until the next call.
    bool next(Line& line);

private:
    bool fill();  // reads more bytes behind the unread ones; false at the end of the input

    ByteSource& m_source;
    std::size_t m_limit;
    std::vector<char> m_buffer;
    std::size_t m_pos = 0;         // first unread byte
    std::size_t m_end = 0;         // end of the bytes read
    std::uint64_t m_lineEnds = 0;  // line ends consumed so far
    bool m_eof = false;
};

}  // namespace housepick
