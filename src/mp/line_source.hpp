#pragma once
// Reads MP text as the section readers see it: one line at a time, CR LF read as LF (a lone CR stays),
// a line longer than the caller's limit delivered in parts of at most that many bytes (each part is a
// line of its own, as with a fixed line buffer), and each line seen as a C string that ends at its
// first NUL byte.

#include <algorithm>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace zelm {
class StageContext;
class Warnings;
}  // namespace zelm

namespace zelm::mp {

// Where the raw bytes come from. read() returns 0 at the end of the input; a read error counts as
// the end of the input.
class ByteSource {
public:
    virtual ~ByteSource() = default;
    virtual std::size_t read(char* into, std::size_t capacity) = 0;
    // Sources that can also be read at any offset (a regular file, bytes in memory) give their size
    // here, so that parts of them can be read side by side with readAt(); others give 0.
    [[nodiscard]] virtual std::uint64_t randomAccessSize() const { return 0; }
    // Up to capacity bytes from offset, independently of read(); 0 at the end or on a read error.
    // Safe to call from several threads at once.
    virtual std::size_t readAt(std::uint64_t /*offset*/, char* /*into*/, std::size_t /*capacity*/) const { return 0; }
    // True when the bytes may have changed since the source was made (a file written to meanwhile),
    // so that what was read of them need not be one version of them.
    [[nodiscard]] virtual bool changedSinceOpened() const { return false; }
};

class FileSource final : public ByteSource {
public:
    explicit FileSource(int fd);
    std::size_t read(char* into, std::size_t capacity) override;
    [[nodiscard]] std::uint64_t randomAccessSize() const override { return m_size; }
    std::size_t readAt(std::uint64_t offset, char* into, std::size_t capacity) const override;
    // A regular file whose size or modification time is no longer what it was when this source was
    // made: appended to, cut short or rewritten.
    [[nodiscard]] bool changedSinceOpened() const override;

private:
    int m_fd;
    std::uint64_t m_size = 0;  // of a regular file; 0 for anything else
    bool m_regular = false;
    std::int64_t m_modifiedSeconds = 0;
    std::int64_t m_modifiedNanoseconds = 0;
};

class MemorySource final : public ByteSource {
public:
    // blockSize limits each read, so that tests can cut the input anywhere.
    explicit MemorySource(std::string_view bytes, std::size_t blockSize = std::size_t(-1))
        : m_bytes(bytes), m_block(blockSize) {}
    std::size_t read(char* into, std::size_t capacity) override;
    [[nodiscard]] std::uint64_t randomAccessSize() const override { return m_bytes.size(); }
    std::size_t readAt(std::uint64_t offset, char* into, std::size_t capacity) const override;

private:
    std::string_view m_bytes;
    std::size_t m_at = 0;
    std::size_t m_block;
};

// Line limits of the readers: the pipeline, the header and the restriction reader take up to 2047
// bytes, the point reader up to 511, the polyline and polygon reader up to 299999.
inline constexpr std::size_t kMainLineLimit = 2047;
inline constexpr std::size_t kPointLineLimit = 511;
inline constexpr std::size_t kShapeLineLimit = 299999;

// The bytes [from, to) of a random-access source, read sequentially.
class RangeSource final : public ByteSource {
public:
    RangeSource(const ByteSource& source, std::uint64_t from, std::uint64_t to)
        : m_source(source), m_at(from), m_to(to) {}
    std::size_t read(char* into, std::size_t capacity) override;

private:
    const ByteSource& m_source;
    std::uint64_t m_at;
    std::uint64_t m_to;
};

class LineSource {
public:
    explicit LineSource(ByteSource& source, std::size_t blockSize = std::size_t{1} << 20);
    // The same, reporting every line that is handed out in pieces (long-line) once its last piece is.
    LineSource(ByteSource& source, Warnings& warnings, std::size_t blockSize = std::size_t{1} << 20);

    // The next line (or part of a line) of at most maxBytes bytes, its line end included when it
    // fits. False at the end of the input. The view stays valid until the next call.
    bool next(std::size_t maxBytes, std::string_view& line) {
#if defined(__SSE2__)
        // Most lines of a map are short: their line end lies among the next few blocks of sixteen
        // buffered bytes, within the limit, with no NUL before it. Such a line is handed out here,
        // exactly as nextPart() would hand it out; any other case, and any line that would need bytes
        // not yet buffered, is left to nextPart().
        if (m_longBytes == 0) {
            // No piece of a line is pending, so the last part ended a line (or nothing was handed out
            // yet, or the input ended without a line end, and then no valid bytes are left): m_open is
            // 0 and stays so. Everything is read before a CR is rewritten, so that the write (which
            // could alias any member) forces no reloads.
            const std::size_t pos = m_pos;
            char* const base = m_buffer.data() + pos;
            const __m128i newline = _mm_set1_epi8('\n');
            for (std::size_t i = 0; i < kQuickLineBytes; i += 16) {
                const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(base + i));
                // A byte is a LF or a NUL exactly when the smaller of it and its XOR with LF is 0.
                const __m128i stops = _mm_min_epu8(_mm_xor_si128(bytes, newline), bytes);
                const auto found = unsigned(_mm_movemask_epi8(_mm_cmpeq_epi8(stops, _mm_setzero_si128())));
                if (found == 0) continue;
                // The first LF or NUL decides. The spare bytes behind the valid ones may be loaded, but
                // the first of them is a NUL, so what is found there is never taken (and with a limit
                // of 64 bytes or more, the test of the limit is no test at all).
                const std::size_t at = i + std::size_t(std::countr_zero(found));
                if (base[at] != '\n' || at >= maxBytes) break;
                m_pos = pos + at + 1;
                ++m_lineEnds;
                if (at != 0 && base[at - 1] == '\r') {
                    line = std::string_view(base, at);
                    base[at - 1] = '\n';  // a CR LF ends the line as a LF
                } else {
                    line = std::string_view(base, at + 1);
                }
                return true;
            }
        }
#endif
        return nextPart(maxBytes, line);
    }

    // Raw bytes of the input consumed so far (CR bytes included), like a stream position.
    [[nodiscard]] std::uint64_t position() const { return m_consumed + m_pos; }
    // 1-based number, in the file, of the line that the last part handed out belongs to (parts of one
    // long line share its number).
    [[nodiscard]] std::uint32_t lineNumber() const { return m_lineEnds + m_open; }
    // Line ends consumed so far.
    [[nodiscard]] std::uint32_t lineEnds() const { return m_lineEnds; }
    // True once next() has returned false.
    [[nodiscard]] bool exhausted() const { return m_exhausted; }

    // Tests the context's abort flag before every block it fetches, so that a run of lines the
    // readers pass over without a test of their own (blank lines, comments, NUL bytes, a file
    // without a header) still ends at the user's abort within one block. The input then ends there,
    // as at a read error, and stoppedByAbort() tells the two apart.
    void stopOnAbort(const StageContext& context) { m_context = &context; }
    [[nodiscard]] bool stoppedByAbort() const { return m_stoppedByAbort; }

private:
    // How far next() looks for a line end itself. The buffer keeps as many spare bytes behind its
    // valid ones, so that next() may load that many from any position without a bounds test, and
    // nextPart() may read sixteen at a time up to the end of the valid bytes.
    static constexpr std::size_t kQuickLineBytes = 64;
    static constexpr std::size_t kScanPad = kQuickLineBytes;

    bool nextPart(std::size_t maxBytes, std::string_view& line);  // next(), for every case
    bool fill();                         // reads more raw bytes behind those not yet consumed; false when nothing came
    void noteCut(std::size_t maxBytes);  // a piece that the line goes on behind
    void endLongLine(std::size_t lastBytes);  // the last piece of a line handed out in pieces

    ByteSource& m_source;
    std::vector<char> m_buffer;  // valid bytes up to m_end, then a NUL and a few more spare ones for the line scan
    std::size_t m_block;
    std::size_t m_pos = 0;         // first unconsumed byte
    std::size_t m_end = 0;         // end of valid bytes
    std::uint64_t m_consumed = 0;  // raw bytes dropped from the front of the buffer
    std::uint32_t m_lineEnds = 0;  // line ends consumed so far
    std::uint32_t m_open = 0;      // 1 when the last part handed out did not end its line
    bool m_eof = false;
    bool m_exhausted = false;
    const StageContext* m_context = nullptr;
    bool m_stoppedByAbort = false;
    Warnings* m_warnings = nullptr;
    // The line being handed out in pieces: its bytes so far (0 when there is none) and, when long
    // lines are reported, the limit of its first piece.
    std::uint64_t m_longBytes = 0;
    std::size_t m_longLimit = 0;
};

}  // namespace zelm::mp
