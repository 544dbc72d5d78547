#pragma once
// The straightforward decimal-to-double conversion that parseDouble's quick path must match bit for
// bit: the general standard conversion of the whole literal, the C conversion where the result leaves
// the range. Kept for the tests and the benchmark.

#include <charconv>
#include <cstddef>
#include <locale.h>
#include <stdlib.h>
#include <string>
#include <string_view>
#include <system_error>

namespace zelm::mp::reference {

inline double parseDouble(std::string_view text) {
    const auto isDigit = [](char c) { return c >= '0' && c <= '9'; };
    std::size_t i = 0;
    while (i < text.size() && (text[i] == ' ' || (text[i] >= '\t' && text[i] <= '\r'))) ++i;
    bool negative = false;
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) negative = text[i++] == '-';
    if (!(i < text.size() && isDigit(text[i])) && !(i + 1 < text.size() && text[i] == '.' && isDigit(text[i + 1])))
        return 0.0;
    double value = 0;
    const char* first = text.data() + i;
    const auto [ptr, ec] = std::from_chars(first, text.data() + text.size(), value, std::chars_format::general);
    if (ec == std::errc::result_out_of_range) {
        static const locale_t cLocale = newlocale(LC_ALL_MASK, "C", locale_t(nullptr));
        const std::string copy(first, std::size_t(ptr - first));
        value = strtod_l(copy.c_str(), nullptr, cLocale);
    } else if (ec != std::errc{}) {
        return 0.0;
    }
    return negative ? -value : value;
}

}  // namespace zelm::mp::reference
