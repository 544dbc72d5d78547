#include "mp/values.hpp"

#include <charconv>
#include <clocale>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <locale.h>
#include <string>

namespace zelm::mp {

namespace {
bool isSpace(char c) { return c == ' ' || (c >= '\t' && c <= '\r'); }
bool isDigit(char c) { return c >= '0' && c <= '9'; }
}  // namespace

std::string_view valueAt(std::string_view line, std::size_t from) {
    if (from >= line.size()) return {};
    std::size_t end = from;
    while (end < line.size() && !isControl(line[end])) ++end;
    return line.substr(from, end - from);
}

std::string_view valueUntil(std::string_view line, std::size_t from, char stop) {
    if (from >= line.size()) return {};
    std::size_t end = from;
    while (end < line.size() && !isControl(line[end]) && line[end] != stop) ++end;
    return line.substr(from, end - from);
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

double parseDouble(std::string_view text) {
    std::size_t i = 0;
    while (i < text.size() && isSpace(text[i])) ++i;
    bool negative = false;
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) negative = text[i++] == '-';
    // Only a literal that starts with a digit, or with '.' and a digit, counts (so no inf, nan or hex).
    const std::size_t start = i;
    if (i < text.size() && isDigit(text[i])) {
    } else if (i + 1 < text.size() && text[i] == '.' && isDigit(text[i + 1])) {
    } else {
        return 0.0;
    }
    // "0x1p3" would be read by from_chars' general format as 0 then stop at 'x': that is the decimal
    // literal "0", as wanted.
    double value = 0;
    const char* first = text.data() + start;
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
    return negative ? -value : value;
}

std::uint16_t parseTypeValue(std::string_view text) {
    std::uint32_t sum = 0;
    unsigned position = 0;
    for (std::size_t i = text.size(); i-- > 0; ++position) {
        const char c = text[i];
        if (c == 'x') break;
        unsigned digit = 0;
        if (c >= '0' && c <= '9') digit = unsigned(c - '0');
        else if (c >= 'a' && c <= 'f') digit = unsigned(c - 'a' + 10);
        else if (c >= 'A' && c <= 'F') digit = unsigned(c - 'A' + 10);
        if (position < 4) sum += digit << (4 * position);  // higher positions vanish from the low 16 bits
    }
    return std::uint16_t(sum);
}

}  // namespace zelm::mp
