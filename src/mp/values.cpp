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

// The first n bytes from p on (n = 0..8) as a little-endian word with zero bytes above them, read
// inside those n bytes: two overlapping halves, or the first, middle and last byte.
[[gnu::always_inline]] inline std::uint64_t firstBytes(const unsigned char* p, std::size_t n) {
    std::uint64_t word;
    if (n >= 8) {
        std::memcpy(&word, p, sizeof word);
        return word;
    }
    if (n >= 4) {
        std::uint32_t low, high;
        std::memcpy(&low, p, sizeof low);
        std::memcpy(&high, p + n - 4, sizeof high);
        return low | std::uint64_t{high} << (8 * (n - 4));
    }
    if (n == 0) return 0;
    return std::uint64_t{p[0]} | std::uint64_t{p[n / 2]} << (8 * (n / 2)) | std::uint64_t{p[n - 1]} << (8 * (n - 1));
}

#if defined(__SSE2__)
// Bit j: byte j of the sixteen is a decimal digit.
[[gnu::always_inline]] inline unsigned digitBytes(__m128i bytes) {
    const __m128i values = _mm_sub_epi8(bytes, _mm_set1_epi8('0'));
    return unsigned(_mm_movemask_epi8(_mm_cmpeq_epi8(_mm_min_epu8(values, _mm_set1_epi8(9)), values)));
}

// The first k bytes of sixteen (k = 0..16).
alignas(16) constexpr auto kFirstOfSixteen = [] {
    std::array<std::array<std::uint8_t, 16>, 17> masks{};
    for (std::size_t k = 0; k <= 16; ++k)
        for (std::size_t j = 0; j < k; ++j) masks[k][j] = 0xFF;
    return masks;
}();

[[gnu::always_inline]] inline __m128i firstOfSixteen(unsigned k) {
    return _mm_load_si128(reinterpret_cast<const __m128i*>(kFirstOfSixteen[k].data()));
}

// The numbers that the two halves of sixteen digit values (0..9, the first digit in the lowest byte)
// spell, in the low and the next 32 bits: pairs, then fours, then eights joined by multiply-adds of
// 16-bit fields (at most 9999 * 10000 + 9999 in the last, inside a signed 32-bit sum).
[[gnu::always_inline]] inline __m128i eightDigitNumbers(__m128i digits) {
    const __m128i zero = _mm_setzero_si128();
    const __m128i tenOne = _mm_set_epi16(1, 10, 1, 10, 1, 10, 1, 10);
    const __m128i pairs = _mm_packs_epi32(_mm_madd_epi16(_mm_unpacklo_epi8(digits, zero), tenOne),
                                          _mm_madd_epi16(_mm_unpackhi_epi8(digits, zero), tenOne));
    const __m128i fours = _mm_madd_epi16(pairs, _mm_set_epi16(1, 100, 1, 100, 1, 100, 1, 100));
    return _mm_madd_epi16(_mm_packs_epi32(fours, fours), _mm_set_epi16(1, 10000, 1, 10000, 1, 10000, 1, 10000));
}

#endif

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

std::string_view valueAtInGeneral(std::string_view line, std::size_t from) {
    if (from >= line.size()) return {};
    return line.substr(from, valueEnd(line, from, '\0') - from);
}

std::string_view valueUntil(std::string_view line, std::size_t from, char stop) {
    if (from >= line.size()) return {};
    return line.substr(from, valueEnd(line, from, stop) - from);
}

namespace {
// The common number: an optional '-' and one to nine digits (below 10^9, so never saturated), with no
// check per digit but the digit's own. False for any other text (white space, '+', no digit, more
// digits), value untouched.
[[gnu::always_inline]] inline bool readPlainDecimal(std::string_view text, std::int32_t& value) {
    if (text.empty()) return false;
    const std::size_t first = text.front() == '-' ? 1 : 0;
    const std::size_t last = text.size() < first + 9 ? text.size() : first + 9;
    std::uint32_t number = 0;
    std::size_t i = first;
    for (; i < last; ++i) {
        const unsigned digit = unsigned(static_cast<unsigned char>(text[i])) - '0';
        if (digit > 9) break;
        number = number * 10 + digit;
    }
    if (i == first || (i == first + 9 && i < text.size() && isDigit(text[i]))) return false;
    value = first != 0 ? -std::int32_t(number) : std::int32_t(number);
    return true;
}

// Every text parseDecimal reads: white space, sign, any number of digits.
[[gnu::noinline]] std::int32_t parseDecimalInGeneral(std::string_view text) {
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
}  // namespace

bool parseDecimalIfAny(std::string_view text, std::int32_t& value) {
    if (readPlainDecimal(text, value)) return true;
    std::size_t i = 0;
    while (i < text.size() && isSpace(text[i])) ++i;
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) ++i;
    if (i >= text.size() || !isDigit(text[i])) return false;
    value = parseDecimalInGeneral(text);
    return true;
}

std::int32_t parseDecimal(std::string_view text) {
    if (std::int32_t value; readPlainDecimal(text, value)) return value;
    return parseDecimalInGeneral(text);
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

// Every text parseDouble reads: white space, sign, any literal.
[[gnu::noinline]] double parseDoubleInGeneral(std::string_view text) {
    bool negative = false;
    const std::size_t i = literalAt(text, negative);
    if (i == std::string_view::npos) return 0.0;
    const double value = convertUnsigned(text, i);
    return negative ? -value : value;
}

#if defined(__SSE2__)
// A coordinate: an optional '-', digits and, after a '.', more digits, the literal and the byte after
// it within the sixteen bytes after the sign; read without a loop. Its L digits, moved together behind
// one zero byte (the integer's i digits one byte up, over the '.'), spell as sixteen the number
// m * 10^(15-L), where m is the mantissa: below 10^15, so exact as a double. Its quotient by 10^(15-i)
// is the same real number as convertUnsigned's m / 10^(L-i), and one correctly rounded division of
// exact operands gives the same double. False for any other text, which is then read in general.
[[gnu::always_inline]] inline bool readCoordinate(std::string_view text, double& value) {
    const auto* const begin = reinterpret_cast<const unsigned char*>(text.data());
    const unsigned char* const end = begin + text.size();
    const bool negative = text.size() != 0 && *begin == '-';
    const unsigned char* const first = begin + (negative ? 1 : 0);
    if (end - first < 8) return false;
    __m128i bytes;
    if (end - first >= 16) {
        bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(first));
    } else {
        std::int64_t low;
        std::memcpy(&low, first, sizeof low);
        // The text holds eight bytes from first on, so the word is read inside it.
        const auto* const chars = reinterpret_cast<const char*>(first);
        bytes =
            _mm_set_epi64x(std::int64_t(literal::wordAt(chars + 8, chars, reinterpret_cast<const char*>(end))), low);
    }
    const unsigned digits = digitBytes(bytes);
    const auto integerDigits = unsigned(std::countr_zero(~digits));  // 0..16
    if (integerDigits == 0) return false;
    const auto points = unsigned(_mm_movemask_epi8(_mm_cmpeq_epi8(bytes, _mm_set1_epi8('.'))));
    const unsigned point = (points >> integerDigits) & 1;
    const unsigned fractionDigits = point != 0 ? unsigned(std::countr_zero(~digits >> (integerDigits + 1))) : 0;
    // The byte after the literal is one of the sixteen, so it shows whether the digits go on, or an
    // exponent follows.
    const unsigned after = integerDigits + point + fractionDigits;
    const auto exponents =
        unsigned(_mm_movemask_epi8(_mm_cmpeq_epi8(_mm_or_si128(bytes, _mm_set1_epi8(0x20)), _mm_set1_epi8('e'))));
    if (after > 15 || (exponents >> after) & 1) return false;
    const __m128i values = _mm_sub_epi8(bytes, _mm_set1_epi8('0'));
    const __m128i integer = _mm_and_si128(_mm_slli_si128(values, 1), firstOfSixteen(integerDigits + 1));
    const __m128i fraction =
        _mm_andnot_si128(firstOfSixteen(integerDigits + 1), _mm_and_si128(values, firstOfSixteen(after)));
    const __m128i numbers = eightDigitNumbers(_mm_or_si128(integer, fraction));
    const auto high = std::int64_t(_mm_cvtsi128_si32(numbers));
    const auto low = std::int64_t(_mm_cvtsi128_si32(_mm_srli_si128(numbers, 4)));
    value = double(high * 100000000 + low) / kExactPowersOfTen[15 - integerDigits];
    if (negative) value = -value;
    return true;
}
#endif
}  // namespace

double parseDouble(std::string_view text) {
#if defined(__SSE2__)
    if (double value; readCoordinate(text, value)) return value;
#endif
    return parseDoubleInGeneral(text);
}

bool holdsDecimalLiteral(std::string_view text) {
    bool negative = false;
    return literalAt(text, negative) != std::string_view::npos;
}

namespace {
// Each byte's value as a hexadecimal digit, 0 for a byte that is none.
constexpr std::array<std::uint8_t, 256> kHexDigits = [] {
    std::array<std::uint8_t, 256> digits{};
    for (unsigned c = 0; c < 10; ++c) digits['0' + c] = std::uint8_t(c);
    for (unsigned c = 0; c < 6; ++c) digits['a' + c] = digits['A' + c] = std::uint8_t(10 + c);
    return digits;
}();
}  // namespace

std::uint16_t parseTypeValue(std::string_view text) {
    // Only the last four bytes reach the low 16 bits, less those up to the last 'x' among them: as
    // one word with the text's last byte in its top byte (zero bytes before a shorter text count
    // nothing, as missing positions do).
    const std::size_t n = text.size() < 4 ? text.size() : 4;
    const auto* const last = reinterpret_cast<const unsigned char*>(text.data()) + (text.size() - n);
    const auto word = std::uint32_t(firstBytes(last, n) << (8 * (4 - n)));
    unsigned sum = 0;
    for (unsigned j = 0; j < 4; ++j) sum = sum << 4 | kHexDigits[(word >> (8 * j)) & 0xFF];
    // High bit of each byte that is an 'x' (exactly: no carry from one byte into the next).
    const std::uint32_t others = word ^ 0x78787878u;
    const std::uint32_t xs = ~(((others & 0x7F7F7F7Fu) + 0x7F7F7F7Fu) | others) & 0x80808080u;
    if (xs != 0) sum &= (1u << (4 * (3 - unsigned(31 - std::countl_zero(xs)) / 8))) - 1;
    return std::uint16_t(sum);
}

}  // namespace zelm::mp
