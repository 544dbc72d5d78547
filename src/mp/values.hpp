#pragma once
// Value rules shared by the MP section readers. A key is found by a case-sensitive substring search
// anywhere in the line; its value begins right after the key and runs to the first control byte
// (below 0x20). Numbers are read from that value by small parsers with fixed semantics (no locale,
// no allocation, no exceptions).

#include <array>
#include <bit>
#include <cassert>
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

#if defined(__SSE2__)
namespace detail {
// Bit j set for each byte j of a line of at most 32 bytes (at p, n bytes) that `test` picks, where
// test(sixteen bytes) gives one bit per byte: the first and the last sixteen bytes, or bytes 0..7 and
// n-8..n-1, or two overlapping halves of four, or the first, middle and last byte (the bytes that
// two parts both hold give the same bits). Every part is read inside the line; the zero bytes that
// stand above a line of fewer than 8 bytes give no bits.
template <class Test>
[[gnu::always_inline]] inline unsigned shortLineBytes(const char* p, std::size_t n, const Test& test) {
    const auto load64 = [](const char* q) {
        std::int64_t w;
        std::memcpy(&w, q, sizeof w);
        return w;
    };
    if (n >= 16) {
        const unsigned low = test(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p)));
        return low | test(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p + n - 16))) << (n - 16);
    }
    if (n >= 8) {
        const unsigned both = test(_mm_set_epi64x(load64(p + n - 8), load64(p)));
        return (both & 0xFFu) | (both >> 8) << (n - 8);
    }
    std::uint64_t word;
    if (n >= 4) {
        std::uint32_t low, high;
        std::memcpy(&low, p, sizeof low);
        std::memcpy(&high, p + n - 4, sizeof high);
        word = low | std::uint64_t{high} << (8 * (n - 4));
    } else if (n != 0) {
        const auto* const u = reinterpret_cast<const unsigned char*>(p);
        word =
            std::uint64_t{u[0]} | std::uint64_t{u[n / 2]} << (8 * (n / 2)) | std::uint64_t{u[n - 1]} << (8 * (n - 1));
    } else {
        return 0;
    }
    return test(_mm_cvtsi64_si128(std::int64_t(word))) & ((1u << n) - 1);
}

// Bit j: byte j of the sixteen is a control byte (below 0x20).
[[gnu::always_inline]] inline unsigned controlBytes(__m128i bytes) {
    return unsigned(_mm_movemask_epi8(_mm_cmpeq_epi8(_mm_min_epu8(bytes, _mm_set1_epi8(0x1F)), bytes)));
}
}  // namespace detail
#endif

// A fixed set of keys looked for in one pass over a line: positions() gives, for every key, what
// line.find(key) gives (the position of its first occurrence, or npos), without one search per key.
//
// The pass takes sixteen bytes at a time and looks closer only at those between the lowest and the
// highest first byte of the keys (on map lines mostly capitals; coordinates, lower-case text and
// bytes from 0x80 up are passed over). A byte there is a key's start only if it and the byte after
// it are the key's first two; most capitals of a line's text fail that, and only the rest are
// compared in full.
template <std::size_t N>
class KeySet {
    static_assert(N <= 16);

public:
    explicit constexpr KeySet(const std::array<std::string_view, N>& keys) : m_keys(keys) {
        for (std::size_t k = 0; k < N; ++k) {
            const std::string_view key = keys[k];
            if (key.empty() || key.size() > 16) throw "a key has one to sixteen bytes";
            const auto bit = std::uint16_t(1u << k);
            const auto first = static_cast<unsigned char>(key[0]);
            m_first[first] |= bit;
            // A key of one byte has no second byte to match: it is listed under every byte that may
            // follow, the end of the line included.
            for (std::size_t c = 0; c <= kLineEnd; ++c)
                if (key.size() == 1 || c == static_cast<unsigned char>(key[1])) m_second[c] |= bit;
            if (first < m_lowest[0]) m_lowest.fill(first);
            if (first > m_highest[0]) m_highest.fill(first);
            // The key's first and last eight bytes (first and last four for a key of four to seven
            // bytes), as a little-endian load of the line's bytes gives them, and the first eight
            // with the bytes past a short key's end masked.
            Probe& probe = m_probes[k];
            probe.size = key.size();
            for (std::size_t j = 0; j < key.size() && j < 8; ++j) {
                probe.head |= std::uint64_t(static_cast<unsigned char>(key[j])) << (8 * j);
                probe.headMask |= std::uint64_t{0xFF} << (8 * j);
            }
            const std::size_t tail = key.size() >= 8 ? 8 : key.size() >= 4 ? 4 : 0;
            for (std::size_t j = 0; j < tail; ++j)
                probe.tail |= std::uint64_t(static_cast<unsigned char>(key[key.size() - tail + j])) << (8 * j);
        }
    }

    [[nodiscard, gnu::always_inline]] std::array<std::size_t, N> positions(std::string_view line) const {
        std::array<std::size_t, N> at;
        at.fill(std::string_view::npos);
        std::uint32_t open = (1u << N) - 1;  // keys not found yet
        const char* const p = line.data();
        const std::size_t n = line.size();
#if defined(__SSE2__)
        const __m128i lowest = _mm_load_si128(reinterpret_cast<const __m128i*>(m_lowest.data()));
        const __m128i highest = _mm_load_si128(reinterpret_cast<const __m128i*>(m_highest.data()));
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
            unsigned c = candidates(_mm_set_epi64x(std::int64_t(load64(p + n - 8)), std::int64_t(load64(p))));
            c &= ~(((1u << (16 - n)) - 1) << 8);
            for (; c != 0; c &= c - 1) {
                const auto bit = std::size_t(std::countr_zero(c));
                visit(line, bit < 8 ? bit : bit - (16 - n), at, open);
                if (open == 0) return at;
            }
            return at;
        }
#endif
        for (std::size_t i = 0; i < n; ++i) {
            visit(line, i, at, open);
            if (open == 0) break;
        }
        return at;
    }

    // The key of lowest index among those the line holds, and where it first occurs (what positions()
    // gives for it); {N, npos} for a line that holds none. A reader that takes a line by the first of
    // its keys in their order needs no more than this.
    struct FirstKey {
        std::size_t key = N;
        std::size_t at = std::string_view::npos;
    };

    [[nodiscard, gnu::always_inline]] FirstKey firstKey(std::string_view line) const {
        const char* const p = line.data();
        const std::size_t n = line.size();
#if defined(__SSE2__)
        // Most lines have at most 32 bytes: their candidates fit one word.
        if (n > 32) [[unlikely]]
            return firstKeyInLongLine(line);
        unsigned c = detail::shortLineBytes(p, n, [&](__m128i bytes) { return candidates(bytes); });
        FirstKey found;
        std::uint32_t open = (1u << N) - 1;
        // Most lines start with their key, and most of those hold no other candidate: the key of lowest
        // index that starts the line (the lowest of those with its first byte, if that one is there) is
        // then the answer, as it is when no key is below it.
        if ((c & 1u) != 0) {
            const auto k = std::size_t(std::countr_zero(m_first[static_cast<unsigned char>(p[0])]));
            if (k < N && holdsAt(line, 0, k)) {
                found = FirstKey{k, 0};
                c &= ~1u;
                if (c == 0 || k == 0) return found;
                open = (1u << k) - 1;
            }
        }
        noteFirst(line, c, 0, found, open);
        return found;
#else
        return firstKeyInLongLine(line);
#endif
    }

private:
    static constexpr std::size_t kLineEnd = 256;  // in m_second: no byte follows

#if defined(__SSE2__)
    static __m128i loadSixteen(const char* q) { return _mm_loadu_si128(reinterpret_cast<const __m128i*>(q)); }

    // Bit j: byte j of the sixteen lies between the lowest and the highest first byte of the keys.
    [[gnu::always_inline]] unsigned candidates(__m128i bytes) const {
        const __m128i lowest = _mm_load_si128(reinterpret_cast<const __m128i*>(m_lowest.data()));
        const __m128i highest = _mm_load_si128(reinterpret_cast<const __m128i*>(m_highest.data()));
        const __m128i clamped = _mm_min_epu8(_mm_max_epu8(bytes, lowest), highest);
        return static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(clamped, bytes)));
    }
#endif

    // firstKey() for a line of any length, sixteen bytes at a time.
    [[gnu::noinline]] FirstKey firstKeyInLongLine(std::string_view line) const {
        FirstKey found;
        // Keys that would still change the answer: those below the one found so far. Later places of
        // the key found, and keys above it, change nothing.
        std::uint32_t open = (1u << N) - 1;
        const std::size_t n = line.size();
#if defined(__SSE2__)
        if (n >= 16) {
            std::size_t i = 0;
            for (; i + 16 <= n; i += 16)
                if (noteFirst(line, candidates(loadSixteen(line.data() + i)), i, found, open)) return found;
            // The last sixteen bytes of the line, less those already looked at.
            if (i < n)
                noteFirst(line, candidates(loadSixteen(line.data() + n - 16)) & (0xFFFFu << (i - (n - 16))), n - 16,
                          found, open);
            return found;
        }
#endif
        for (std::size_t i = 0; i < n; ++i)
            if (noteFirst(line, 1u, i, found, open)) break;
        return found;
    }

    // Goes through the candidates of c (bit j: line[from + j]) in order, noting at each the open key
    // of lowest index that starts there, if any, as the one found; true once no key is open.
    [[gnu::always_inline]] bool noteFirst(std::string_view line, unsigned c, std::size_t from, FirstKey& found,
                                          std::uint32_t& open) const {
        const auto* const u = reinterpret_cast<const unsigned char*>(line.data());
        for (; c != 0; c &= c - 1) {
            const std::size_t i = from + std::size_t(std::countr_zero(c));
            std::uint32_t keys = m_first[u[i]] & open;
            if (keys == 0) continue;
            keys &= m_second[i + 1 < line.size() ? u[i + 1] : kLineEnd];
            for (; keys != 0; keys &= keys - 1) {
                const auto k = std::size_t(std::countr_zero(keys));
                if (holdsAt(line, i, k)) {
                    found = FirstKey{k, i};
                    open = (1u << k) - 1;
                    if (open == 0) return true;
                    break;
                }
            }
        }
        return false;
    }

    static constexpr std::array<unsigned char, 16> filled(unsigned char byte) {
        std::array<unsigned char, 16> bytes;
        bytes.fill(byte);
        return bytes;
    }

    // Notes every key not found yet that starts at line[i].
    [[gnu::always_inline]] void visit(std::string_view line, std::size_t i, std::array<std::size_t, N>& at,
                                      std::uint32_t& open) const {
        const auto* const u = reinterpret_cast<const unsigned char*>(line.data());
        std::uint32_t keys = m_first[u[i]] & open;
        if (keys == 0) return;
        keys &= m_second[i + 1 < line.size() ? u[i + 1] : kLineEnd];
        while (keys != 0) {
            const auto k = std::size_t(std::countr_zero(keys));
            keys &= keys - 1;
            if (holdsAt(line, i, k)) {
                at[k] = i;
                open &= ~(1u << k);
            }
        }
    }

    // Keys are short (sixteen bytes at most): compared in place, a word or two instead of a loop whose
    // length changes from key to key.
    [[gnu::always_inline]] bool holdsAt(std::string_view line, std::size_t i, std::size_t k) const {
        const Probe& key = m_probes[k];
        const std::size_t room = line.size() - i;
        if (room < key.size) return false;
        const char* const q = line.data() + i;
        constexpr bool words = std::endian::native == std::endian::little;  // as the probes were made
        if (words && room >= 8) {
            if ((load64(q) & key.headMask) != key.head) return false;
            if (key.size <= 8) return true;
            return load64(q + key.size - 8) == key.tail;
        }
        if (words && key.size >= 4)
            return load32(q) == (key.head & 0xFFFFFFFFu) && load32(q + key.size - 4) == key.tail;
        for (std::size_t j = 0; j < key.size; ++j)
            if (q[j] != m_keys[k][j]) return false;
        return true;
    }

    // The bytes at p as a little-endian word of Word's size.
    template <class Word>
    static std::uint64_t load(const char* p) {
        Word w;
        std::memcpy(&w, p, sizeof w);
        return w;
    }
    static std::uint64_t load64(const char* p) { return load<std::uint64_t>(p); }
    static std::uint64_t load32(const char* p) { return load<std::uint32_t>(p); }

    struct Probe {
        std::uint64_t head = 0;
        std::uint64_t headMask = 0;
        std::uint64_t tail = 0;
        std::size_t size = 0;
    };
    std::array<std::string_view, N> m_keys;
    std::array<Probe, N> m_probes{};
    std::array<std::uint16_t, 256> m_first{};            // keys by their first byte
    std::array<std::uint16_t, kLineEnd + 1> m_second{};  // keys by their second byte
    // The lowest and the highest first byte of the keys, sixteen times over.
    alignas(16) std::array<unsigned char, 16> m_lowest = filled(0xFF);
    alignas(16) std::array<unsigned char, 16> m_highest = filled(0);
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

// line.find(c, from); a short line by one word of its bytes c.
[[nodiscard, gnu::always_inline]] inline std::size_t findByte(std::string_view line, char c, std::size_t from) {
#if defined(__SSE2__)
    if (line.size() <= 32) {
        if (from >= line.size()) return std::string_view::npos;
        const auto equal = [c](__m128i bytes) {
            return unsigned(_mm_movemask_epi8(_mm_cmpeq_epi8(bytes, _mm_set1_epi8(c))));
        };
        const unsigned found = detail::shortLineBytes(line.data(), line.size(), equal) & (~0u << from);
        return found != 0 ? std::size_t(std::countr_zero(found)) : std::string_view::npos;
    }
#endif
    return line.find(c, from);
}

// A line that is empty (its first byte ends it) or begins with ';' is skipped by every reader; a line
// that holds only its line end is not empty.
[[nodiscard]] inline bool isSkippedLine(std::string_view line) { return line.empty() || line.front() == ';'; }

[[nodiscard]] inline bool isControl(char c) { return static_cast<unsigned char>(c) < 0x20; }

// The bytes of line from `from` up to (not including) the first control byte.
[[nodiscard]] std::string_view valueAtInGeneral(std::string_view line, std::size_t from);
[[nodiscard, gnu::always_inline]] inline std::string_view valueAt(std::string_view line, std::size_t from) {
    const char* const p = line.data();
    const std::size_t n = line.size();
    if (from >= n) return {};
    const std::size_t rest = n - from;
    // A value mostly runs to the line's end, a few bytes on: the line's last eight or sixteen bytes
    // hold it, and its end is their first control byte from `from` on, or the end of the line.
    if (rest <= 8 && n >= 8) {
        std::uint64_t word;
        std::memcpy(&word, p + n - 8, sizeof word);
        // The value's bytes from the lowest, and zero bytes above them: control bytes, so that the first
        // one comes at the end of the line at the latest.
        word >>= 8 * (8 - rest);
        // The high bit of each byte below 0x20; above the first such byte, borrows may set more.
        const std::uint64_t controls = (word - 0x2020202020202020u) & ~word & 0x8080808080808080u;
        return {p + from, std::size_t(std::countr_zero(controls)) / 8};
    }
#if defined(__SSE2__)
    if (rest <= 16 && n >= 16) {
        const unsigned controls =
            detail::controlBytes(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p + n - 16))) >> (16 - rest);
        return {p + from, std::size_t(std::countr_zero(controls | 1u << rest))};
    }
    // A line of at most 32 bytes as one word of its control bytes.
    if (n <= 32) {
        const unsigned ends = detail::shortLineBytes(p, n, detail::controlBytes) & (~0u << from);
        return {p + from, (ends != 0 ? std::size_t(std::countr_zero(ends)) : n) - from};
    }
#endif
    return valueAtInGeneral(line, from);
}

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

// The word operations of readCoordinateLiteral.
namespace literal {

// The eight bytes of a line from p on (begin <= p <= end, the line of eight bytes or more) as a
// little-endian word, zero bytes standing for those past the line's end: read inside the line. A zero
// byte is no digit, '.', ',' or 'e', so a literal ends at the line's end as it would at a NUL.
[[gnu::always_inline]] inline std::uint64_t wordAt(const char* p, [[maybe_unused]] const char* begin, const char* end) {
    assert(end - begin >= 8 && begin <= p && p <= end);
    std::uint64_t word;
    if (end - p >= 8) {
        std::memcpy(&word, p, sizeof word);
        return word;
    }
    std::memcpy(&word, end - 8, sizeof word);
    const auto missing = unsigned(8 - (end - p));  // 1..8 bytes past the end
    return (word >> (8 * missing - 1)) >> 1;       // two shifts: eight missing bytes shift by 64
}

// The word's bytes less '0' each, as digitBytes() and digitsValue() take them: a digit becomes its
// value 0..9, any other byte a value above 9.
inline std::uint64_t lessZeros(std::uint64_t word) { return word ^ 0x3030303030303030u; }

// The high bit of every byte of such a word that came from no decimal digit (exactly, with no carry from
// one byte into the next).
inline std::uint64_t nonDigitBytes(std::uint64_t values) {
    return (((values & 0x7F7F7F7F7F7F7F7Fu) + 0x7676767676767676u) | values) & 0x8080808080808080u;
}

// The number that the first `count` (1..7) digit values of such a word spell, the first one in the
// lowest byte: moved to the top of the word behind zeros, then joined in pairs, fours and eights.
inline std::uint64_t digitsValue(std::uint64_t values, unsigned count) {
    assert(count >= 1 && count <= 7);
    std::uint64_t v = values << (64 - 8 * count);
    v = (v * 10 + (v >> 8)) & 0x00FF00FF00FF00FFu;
    v = (v * 100 + (v >> 16)) & 0x0000FFFF0000FFFFu;
    return (v * 10000 + (v >> 32)) & 0xFFFFFFFFu;
}

inline constexpr std::array<std::uint64_t, 8> kPowersOfTen = {1, 10, 100, 1000, 10000, 100000, 1000000, 10000000};
inline constexpr std::array<double, 8> kDoublePowersOfTen = {1e0, 1e1, 1e2, 1e3, 1e4, 1e5, 1e6, 1e7};

}  // namespace literal

// What parseDouble gives for the text from p to the end of the line, when that text starts with the
// literal that coordinates mostly are: an optional '-', one to seven digits and, after a '.', up to
// seven more, followed by a byte that is neither a digit nor an exponent's 'e' (or by the end of the
// line). Its value is then its mantissa m (below 10^14, exact as a double) over 10^f for its f digits
// after the '.' (an exact double too): one correctly rounded division, as the decimal conversion of
// such a literal gives. The position after the literal, or nullptr for any other text (which the
// general conversion reads). The line has eight bytes or more; unless Bounded, the line holds the
// seventeen bytes from p on that the literal may take (so they are read without tests). Inline: it runs
// twice for every pair.
template <bool Bounded>
[[gnu::always_inline]] inline const char* readCoordinateLiteral(const char* p, const char* begin, const char* end,
                                                                double& value) {
    const auto word = [&](const char* at) {
        if constexpr (Bounded) return literal::wordAt(at, begin, end);
        std::uint64_t w;
        std::memcpy(&w, at, sizeof w);
        return w;
    };
    const bool negative = (!Bounded || p != end) && *p == '-';
    if (negative) ++p;
#if defined(__SSE2__)
    if constexpr (!Bounded) {
        // The sixteen bytes from p on show at once where the digits before and after the '.' end.
        const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
        const __m128i digitValues = _mm_sub_epi8(bytes, _mm_set1_epi8('0'));
        const auto digits =
            unsigned(_mm_movemask_epi8(_mm_cmpeq_epi8(_mm_min_epu8(digitValues, _mm_set1_epi8(9)), digitValues)));
        const auto integerDigits = unsigned(std::countr_zero(~digits));  // 0..16
        if (integerDigits == 0 || integerDigits > 7) return nullptr;
        const std::uint64_t values = literal::lessZeros(std::uint64_t(_mm_cvtsi128_si64(bytes)));
        std::uint64_t mantissa = values & 0xFF;
        for (unsigned j = 1; j < integerDigits; ++j) mantissa = mantissa * 10 + ((values >> (8 * j)) & 0xFF);
        unsigned fractionDigits = 0;
        p += integerDigits;
        auto after = unsigned(static_cast<unsigned char>(*p));
        if (after == '.') {
            ++p;
            fractionDigits = unsigned(std::countr_zero(~(digits >> (integerDigits + 1))));  // 0..15 - integerDigits
            if (fractionDigits > 7) return nullptr;
            if (fractionDigits != 0) {
                mantissa = mantissa * literal::kPowersOfTen[fractionDigits] +
                           literal::digitsValue(literal::lessZeros(word(p)), fractionDigits);
                p += fractionDigits;
            }
            after = unsigned(static_cast<unsigned char>(*p));
        }
        if ((after | 0x20) == 'e') return nullptr;
        const double m = static_cast<double>(mantissa);
        value = m / literal::kDoublePowersOfTen[fractionDigits];
        if (negative) value = -value;
        return p;
    }
#endif
    const std::uint64_t values = literal::lessZeros(word(p));
    const auto integerDigits = unsigned(std::countr_zero(literal::nonDigitBytes(values))) / 8;  // 8: no stop there
    if (integerDigits == 0 || integerDigits == 8) return nullptr;
    // Mostly one to three digits: taken one at a time.
    std::uint64_t mantissa = values & 0xFF;
    for (unsigned j = 1; j < integerDigits; ++j) mantissa = mantissa * 10 + ((values >> (8 * j)) & 0xFF);
    p += integerDigits;
    unsigned fractionDigits = 0;
    auto after = unsigned((values >> (8 * integerDigits)) & 0xFF);  // less '0'
    constexpr unsigned kPoint = '.' ^ '0';
    if (after == kPoint) {
        ++p;
        const std::uint64_t fraction = literal::lessZeros(word(p));
        fractionDigits = unsigned(std::countr_zero(literal::nonDigitBytes(fraction))) / 8;
        if (fractionDigits == 8) return nullptr;
        if (fractionDigits != 0) {
            mantissa =
                mantissa * literal::kPowersOfTen[fractionDigits] + literal::digitsValue(fraction, fractionDigits);
            p += fractionDigits;
        }
        after = unsigned((fraction >> (8 * fractionDigits)) & 0xFF);
    }
    if (((after ^ '0') | 0x20) == 'e') return nullptr;
    const double m = static_cast<double>(mantissa);
    value = m / literal::kDoublePowersOfTen[fractionDigits];
    if (negative) value = -value;
    return p;
}
// Type value rule: read as hexadecimal from the last byte towards the first, stopping at the first 'x';
// a byte that is no hex digit counts nothing but still takes a position; the low 16 bits of the sum.
[[nodiscard]] std::uint16_t parseTypeValue(std::string_view text);

}  // namespace zelm::mp
