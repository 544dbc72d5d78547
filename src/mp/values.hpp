#pragma once
// Value rules shared by the MP section readers. A key is found by a case-sensitive substring search
// anywhere in the line; its value begins right after the key and runs to the first control byte
// (below 0x20). Numbers are read from that value by small parsers with fixed semantics (no locale,
// no allocation, no exceptions).

#include <array>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string_view>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace zelm::mp {

// Position just after the first occurrence of key in line, or npos.
[[nodiscard]] inline std::size_t afterKey(std::string_view line, std::string_view key) {
    const std::size_t at = line.find(key);
    return at == std::string_view::npos ? at : at + key.size();
}

[[nodiscard]] inline bool contains(std::string_view line, std::string_view key) {
    return line.find(key) != std::string_view::npos;
}

// A fixed set of keys looked for in one pass over a line: positions() gives, for every key, what
// line.find(key) gives (the position of its first occurrence, or npos), without one search per key.
template <std::size_t N>
class KeySet {
    static_assert(N <= 16);

public:
    explicit constexpr KeySet(const std::array<std::string_view, N>& keys) : m_keys(keys) {
        for (std::size_t k = 0; k < N; ++k) {
            const auto first = static_cast<unsigned char>(keys[k].front());
            m_first[first] |= std::uint16_t(1u << k);
            // The key's first eight bytes (fewer for a short key, the rest of the word masked) and its
            // last eight, as a little-endian load of the line's bytes gives them.
            const std::string_view key = keys[k];
            for (std::size_t j = 0; j < key.size() && j < 8; ++j) {
                m_head[k] |= std::uint64_t(static_cast<unsigned char>(key[j])) << (8 * j);
                m_headMask[k] |= std::uint64_t{0xFF} << (8 * j);
            }
            if (key.size() > 8)
                for (std::size_t j = 0; j < 8; ++j)
                    m_tail[k] |= std::uint64_t(static_cast<unsigned char>(key[key.size() - 8 + j])) << (8 * j);
            m_lowest = first < m_lowest ? first : m_lowest;
            m_highest = first > m_highest ? first : m_highest;
        }
    }

    [[nodiscard]] std::array<std::size_t, N> positions(std::string_view line) const {
        std::array<std::size_t, N> at;
        at.fill(std::string_view::npos);
        std::uint32_t open = (1u << N) - 1;  // keys not found yet
#if defined(__SSE2__)
        // Sixteen bytes at a time, looking up only those between the lowest and the highest first
        // byte of the keys: on map lines mostly capitals, while coordinates, lower-case text and bytes
        // from 0x80 up are passed over.
        const char* const p = line.data();
        const std::size_t n = line.size();
        const __m128i lowest = _mm_set1_epi8(static_cast<char>(m_lowest));
        const __m128i highest = _mm_set1_epi8(static_cast<char>(m_highest));
        const auto candidates = [&](__m128i bytes) {
            const __m128i clamped = _mm_min_epu8(_mm_max_epu8(bytes, lowest), highest);
            return static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(clamped, bytes)));
        };
        if (n >= 16) {
            const auto load = [](const char* q) { return _mm_loadu_si128(reinterpret_cast<const __m128i*>(q)); };
            std::size_t i = 0;
            for (; i + 16 <= n; i += 16) {
                for (unsigned c = candidates(load(p + i)); c != 0; c &= c - 1) {
                    visit(line, i + std::size_t(std::countr_zero(c)), at, open);
                    if (open == 0) return at;
                }
            }
            if (i < n) {
                // The last sixteen bytes of the line, less those already looked at.
                const std::size_t from = n - 16;
                for (unsigned c = candidates(load(p + from)) & (0xFFFFu << (i - from)); c != 0; c &= c - 1) {
                    visit(line, from + std::size_t(std::countr_zero(c)), at, open);
                    if (open == 0) return at;
                }
            }
            return at;
        }
        if (n >= 8) {
            // Bytes 0..7 in the low half, bytes n-8..n-1 in the high half, less those in both.
            const auto word = [](const char* q) {
                std::int64_t w;
                std::memcpy(&w, q, sizeof w);
                return w;
            };
            unsigned c = candidates(_mm_set_epi64x(word(p + n - 8), word(p)));
            c &= ~(((1u << (16 - n)) - 1) << 8);
            for (; c != 0; c &= c - 1) {
                const auto bit = std::size_t(std::countr_zero(c));
                visit(line, bit < 8 ? bit : bit - (16 - n), at, open);
                if (open == 0) return at;
            }
            return at;
        }
#endif
        for (std::size_t i = 0; i < line.size(); ++i) {
            visit(line, i, at, open);
            if (open == 0) break;
        }
        return at;
    }

private:
    // Notes every key not found yet that starts at line[i].
    void visit(std::string_view line, std::size_t i, std::array<std::size_t, N>& at, std::uint32_t& open) const {
        std::uint32_t keys = m_first[static_cast<unsigned char>(line[i])] & open;
        while (keys != 0) {
            const auto k = std::size_t(std::countr_zero(keys));
            keys &= keys - 1;
            if (holdsAt(line, i, k)) {
                at[k] = i;
                open &= ~(1u << k);
            }
        }
    }

    // Keys are short: compared in place, without a call.
    bool holdsAt(std::string_view line, std::size_t i, std::size_t k) const {
        const std::string_view key = m_keys[k];
        if (line.size() - i < key.size()) return false;
#if defined(__SSE2__)  // x86: little-endian, unaligned loads are cheap
        // A word or two instead of a loop whose length changes from key to key.
        if (line.size() - i >= 8 && key.size() <= 16) {
            if ((load64(line.data() + i) & m_headMask[k]) != m_head[k]) return false;
            return key.size() <= 8 || load64(line.data() + i + key.size() - 8) == m_tail[k];
        }
#endif
        for (std::size_t j = 1; j < key.size(); ++j)
            if (line[i + j] != key[j]) return false;
        return true;  // the first byte is the one that made the key a candidate
    }

    static std::uint64_t load64(const char* p) {
        std::uint64_t w;
        std::memcpy(&w, p, sizeof w);
        return w;
    }

    std::array<std::string_view, N> m_keys;
    std::array<std::uint64_t, N> m_head{};
    std::array<std::uint64_t, N> m_headMask{};
    std::array<std::uint64_t, N> m_tail{};
    std::array<std::uint16_t, 256> m_first{};
    unsigned m_lowest = 0xFF;  // the lowest and the highest first byte of the keys
    unsigned m_highest = 0;
};

// One key of a reader, named by its enumerator. A reader lists its keys as a table of these in the
// order of the enumeration (closed by an enumerator `count`), so that the two cannot drift apart:
// keyTexts(), evaluated at compile time, refuses a table that is out of that order or misses a key.
template <class Key>
struct KeyText {
    Key key;
    std::string_view text;
};

template <class Key, std::size_t N>
[[nodiscard]] constexpr std::array<std::string_view, N> keyTexts(const KeyText<Key> (&table)[N]) {
    static_assert(N == std::size_t(Key::count), "one entry per key");
    std::array<std::string_view, N> texts;
    for (std::size_t k = 0; k < N; ++k) {
        if (table[k].key != Key(k)) throw "key table out of the order of its enumeration";
        if (table[k].text.empty()) throw "a key needs a text";
        texts[k] = table[k].text;
    }
    return texts;
}

// A line that is empty (its first byte ends it) or begins with ';' is skipped by every reader; a line
// that holds only its line end is not empty.
[[nodiscard]] inline bool isSkippedLine(std::string_view line) { return line.empty() || line.front() == ';'; }

[[nodiscard]] inline bool isControl(char c) { return static_cast<unsigned char>(c) < 0x20; }

// The bytes of line from `from` up to (not including) the first control byte.
[[nodiscard]] std::string_view valueAt(std::string_view line, std::size_t from);

// The same, stopping also at the first `stop` byte (list parts separated by ',').
[[nodiscard]] std::string_view valueUntil(std::string_view line, std::size_t from, char stop);

// Decimal integer: leading white space (space, \t \n \v \f \r), optional sign, digits; the first other
// byte ends the number. No digits give 0; values outside int32 saturate.
[[nodiscard]] std::int32_t parseDecimal(std::string_view text);
// The same; false (and value untouched) when the text holds no digits where the number would be.
bool parseDecimalIfAny(std::string_view text, std::int32_t& value);

// Decimal to double: white space, optional sign, then the longest decimal literal (digits, optional
// '.', digits, optional exponent; at least one digit before the exponent). No literal gives 0.0; hex
// floats, inf and nan are no literal. Correctly rounded, as the standard conversion does.
[[nodiscard]] double parseDouble(std::string_view text);
// True when parseDouble finds a literal in the text (and does not just give 0.0 for none).
[[nodiscard]] bool holdsDecimalLiteral(std::string_view text);

// True for a float that is neither ±0 (which a text without a literal also gives) nor infinite or
// NaN: the coordinate readers' quick test before they look closer. One comparison: without its sign
// bit the value is above 0 and below the first pattern of the largest exponent.
[[nodiscard]] inline bool isPlainValue(float v) { return (std::bit_cast<std::uint32_t>(v) << 1) - 1u < 0xFEFFFFFFu; }

// Type value rule: read as hexadecimal from the last byte towards the first, stopping at the first 'x';
// a byte that is no hex digit counts nothing but still takes a position; the low 16 bits of the sum.
[[nodiscard]] std::uint16_t parseTypeValue(std::string_view text);

}  // namespace zelm::mp
