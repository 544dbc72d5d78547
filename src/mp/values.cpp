#include "mp/values.hpp"

#include <array>
#include <bit>
#include <cfloat>
#include <charconv>
#include <clocale>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <locale.h>  // NOLINT(modernize-deprecated-headers): newlocale and locale_t are POSIX, not in <clocale>
#include <string>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace zelm::mp {

namespace {
bool isSpace(char c) { return c == ' ' || (c >= '\t' && c <= '\r'); }
bool isDigit(char c) { return c >= '0' && c <= '9'; }

// Where the value from `from` on ends: at the first control byte or `stop` byte (a NUL stop adds
// nothing, being a control byte itself), or at the end of the line. from < line.size().
[[gnu::always_inline]] inline std::size_t valueEnd(std::string_view line, std::size_t from, char stop) {
#if defined(__SSE2__)
    // Sixteen bytes at a time while the line has them, then its last sixteen (less those already
    // looked at); a shorter line of 8 bytes or more likewise 8 bytes at a time (for control bytes
    // only); a line shorter still byte by byte.
    if (line.size() >= 16) {
        const __m128i stops = _mm_set1_epi8(stop);
        const auto ends = [&](std::size_t at) {
            const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(line.data() + at));
            const __m128i controls = _mm_cmpeq_epi8(_mm_min_epu8(bytes, _mm_set1_epi8(0x1F)), bytes);
            return unsigned(_mm_movemask_epi8(_mm_or_si128(controls, _mm_cmpeq_epi8(bytes, stops))));
        };
        std::size_t at = from;
        for (; at + 16 <= line.size(); at += 16)
            if (const unsigned c = ends(at); c != 0) return at + std::size_t(std::countr_zero(c));
        const std::size_t last = line.size() - 16;
        if (const unsigned c = ends(last) & (0xFFFFu << (at - last)); c != 0)
            return last + std::size_t(std::countr_zero(c));
        return line.size();
    }
    // A line of 8 to 15 bytes: its bytes from `from` as one or two words, the last one ending at the
    // line's end.
    if (line.size() >= 8 && stop == '\0') {
        // The high bit of each byte below 0x20 in the word at `at`, its first `skip` bytes (read
        // already) taken as 0xFF; above the first such byte, borrows may set more.
        const auto controls = [&](std::size_t at, std::size_t skip) {
            std::uint64_t word = 0;
            std::memcpy(&word, line.data() + at, 8);
            word |= (std::uint64_t{1} << (8 * skip)) - 1;
            return (word - 0x2020202020202020u) & ~word & 0x8080808080808080u;
        };
        std::size_t at = from;
        if (at + 8 <= line.size()) {
            if (const std::uint64_t c = controls(at, 0); c != 0) return at + std::size_t(std::countr_zero(c)) / 8;
            at += 8;
            if (at == line.size()) return at;
        }
        const std::size_t last = line.size() - 8;
        if (const std::uint64_t c = controls(last, at - last); c != 0)
            return last + std::size_t(std::countr_zero(c)) / 8;
        return line.size();
    }
#endif
    std::size_t end = from;
    while (end < line.size() && !isControl(line[end]) && line[end] != stop) ++end;
    return end;
}
}  // namespace

std::string_view valueAt(std::string_view line, std::size_t from) {
    if (from >= line.size()) return {};
    return line.substr(from, valueEnd(line, from, '\0') - from);
}

std::string_view valueUntil(std::string_view line, std::size_t from, char stop) {
    if (from >= line.size()) return {};
    return line.substr(from, valueEnd(line, from, stop) - from);
}

bool parseDecimalIfAny(std::string_view text, std::int32_t& value) {
    std::size_t i = 0;
    while (i < text.size() && isSpace(text[i])) ++i;
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) ++i;
    if (i >= text.size() || !isDigit(text[i])) return false;
    value = parseDecimal(text);
    return true;
}

std::int32_t parseDecimal(std::string_view text) {
    std::size_t i = 0;
    while (i < text.size() && isSpace(text[i])) ++i;
    bool negative = false;
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) negative = text[i++] == '-';
    std::int64_t value = 0;
    constexpr std::int64_t kLimit = std::int64_t{std::numeric_limits<std::int32_t>::max()} + 1;
    for (; i < text.size() && isDigit(text[i]); ++i) {
        value = value * 10 + (text[i] - '0');
        if (value > kLimit) value = kLimit;  // saturated; further digits cannot bring it back
    }
    if (negative) return value >= kLimit ? std::numeric_limits<std::int32_t>::min() : std::int32_t(-value);
    return value >= kLimit ? std::numeric_limits<std::int32_t>::max() : std::int32_t(value);
}

namespace {
// Powers of ten that a double holds exactly (5^22 < 2^53; 10^23 is the first that is not).
constexpr std::array<double, 23> kExactPowersOfTen = {
    1e0,  1e1,  1e2,  1e3,  1e4,  1e5,  1e6,  1e7,  1e8,  1e9,  1e10, 1e11,
    1e12, 1e13, 1e14, 1e15, 1e16, 1e17, 1e18, 1e19, 1e20, 1e21, 1e22,
};
constexpr std::uint64_t kExactMantissaLimit = std::uint64_t{1} << 53;
// The quick path below relies on one double operation rounding once, to double.
static_assert(FLT_EVAL_METHOD == 0 && std::numeric_limits<double>::is_iec559);

// The unsigned decimal literal that starts at text[i] (a digit, or '.' and a digit) by the standard
// conversion; overflow and underflow as the C conversion rounds them.
double convertLiteral(std::string_view text, std::size_t i) {
    // "0x1p3" would be read by from_chars' general format as 0 then stop at 'x': that is the decimal
    // literal "0", as wanted.
    double value = 0;
    const char* first = text.data() + i;
    const char* last = text.data() + text.size();
    const auto [ptr, ec] = std::from_chars(first, last, value, std::chars_format::general);
    if (ec == std::errc::result_out_of_range) {
        // Overflow to infinity or underflow to (nearly) zero, exactly as the C conversion rounds.
        static const locale_t cLocale = newlocale(LC_ALL_MASK, "C", locale_t(nullptr));
        std::string copy(first, std::size_t(ptr - first));
        value = strtod_l(copy.c_str(), nullptr, cLocale);
    } else if (ec != std::errc{}) {
        return 0.0;
    }
    return value;
}

// Appends the run of decimal digits from p on to mantissa (which wraps when the run is long: the
// caller counts the digits) and gives the position after the run.
const unsigned char* appendDigits(const unsigned char* p, const unsigned char* end, std::uint64_t& mantissa) {
    for (; p != end; ++p) {
        const unsigned digit = unsigned(*p) - '0';
        if (digit > 9) break;
        mantissa = mantissa * 10 + digit;
    }
    return p;
}

// The same, without the general conversion for the common literal: at most 19 digits (leading zeros
// included) forming a mantissa m below 2^53, and a decimal scale k with |k| <= 22. Both m and 10^|k|
// are then exact doubles, so m * 10^k or m / 10^-k is one correctly rounded operation: the value the
// general conversion gives. Anything else goes to the general conversion.
double convertUnsigned(std::string_view text, std::size_t i) {
    const auto* const begin = reinterpret_cast<const unsigned char*>(text.data());
    const unsigned char* const end = begin + text.size();
    const unsigned char* const first = begin + i;
    std::uint64_t mantissa = 0;
    const unsigned char* p = appendDigits(first, end, mantissa);
    std::size_t fraction = 0;  // digits after the '.'
    std::size_t digits = std::size_t(p - first);
    if (p != end && *p == '.') {
        const unsigned char* const point = ++p;
        p = appendDigits(p, end, mantissa);
        fraction = std::size_t(p - point);
        digits += fraction;
    }
    // An exponent without digits ("1e", "1e+") is no part of the literal, and adds 0 here too.
    std::int64_t exponent = 0;
    if (p != end && (*p | 0x20) == 'e') {
        const unsigned char* q = p + 1;
        bool negative = false;
        if (q != end && (*q == '+' || *q == '-')) negative = *q++ == '-';
        for (; q != end && unsigned(*q) - '0' <= 9; ++q)
            if (exponent < 100000) exponent = exponent * 10 + (*q - '0');  // far past any quick case
        if (negative) exponent = -exponent;
    }
    const std::int64_t scale = exponent - std::int64_t(fraction);
    if (digits > 19 || mantissa >= kExactMantissaLimit || scale < -22 || scale > 22) return convertLiteral(text, i);
    const double m = static_cast<double>(mantissa);
    return scale < 0 ? m / kExactPowersOfTen[std::size_t(-scale)] : m * kExactPowersOfTen[std::size_t(scale)];
}
}  // namespace

namespace {
// Where the literal that parseDouble reads begins, after white space and a sign (noted in negative),
// or npos when the text holds none. Only a literal that starts with a digit, or with '.' and a digit,
// counts (so no inf, nan or hex).
[[gnu::always_inline]] inline std::size_t literalAt(std::string_view text, bool& negative) {
    std::size_t i = 0;
    while (i < text.size() && isSpace(text[i])) ++i;
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) negative = text[i++] == '-';
    if (i < text.size() && isDigit(text[i])) return i;
    if (i + 1 < text.size() && text[i] == '.' && isDigit(text[i + 1])) return i;
    return std::string_view::npos;
}
}  // namespace

double parseDouble(std::string_view text) {
    bool negative = false;
    const std::size_t i = literalAt(text, negative);
    if (i == std::string_view::npos) return 0.0;
    const double value = convertUnsigned(text, i);
    return negative ? -value : value;
}

bool holdsDecimalLiteral(std::string_view text) {
    bool negative = false;
    return literalAt(text, negative) != std::string_view::npos;
}

namespace {
// Of each byte, its value as a hex digit (0 for a byte that is none), or kX for the 'x' that ends a
// type value.
constexpr unsigned kX = 16;
constexpr std::array<std::uint8_t, 256> kTypeDigits = [] {
    std::array<std::uint8_t, 256> digits{};
    for (int c = '0'; c <= '9'; ++c) digits[std::size_t(c)] = std::uint8_t(c - '0');
    for (int c = 'a'; c <= 'f'; ++c) digits[std::size_t(c)] = std::uint8_t(c - 'a' + 10);
    for (int c = 'A'; c <= 'F'; ++c) digits[std::size_t(c)] = std::uint8_t(c - 'A' + 10);
    digits['x'] = kX;
    return digits;
}();
}  // namespace

std::uint16_t parseTypeValue(std::string_view text) {
    std::uint32_t sum = 0;
    unsigned position = 0;
    // Positions from the fifth on vanish from the low 16 bits.
    for (std::size_t i = text.size(); position < 4 && i-- > 0; ++position) {
        const unsigned digit = kTypeDigits[static_cast<unsigned char>(text[i])];
        if (digit == kX) break;
        sum += digit << (4 * position);
    }
    return std::uint16_t(sum);
}

}  // namespace zelm::mp
