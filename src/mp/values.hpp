#pragma once
// Value rules shared by the MP section readers. A key is found by a case-sensitive substring search
// anywhere in the line; its value begins right after the key and runs to the first control byte
// (below 0x20). Numbers are read from that value by small parsers with fixed semantics (no locale,
// no allocation, no exceptions).

#include <cstddef>
#include <cstdint>
#include <string_view>

namespace zelm::mp {

// Position just after the first occurrence of key in line, or npos.
[[nodiscard]] inline std::size_t afterKey(std::string_view line, std::string_view key) {
    const std::size_t at = line.find(key);
    return at == std::string_view::npos ? at : at + key.size();
}

[[nodiscard]] inline bool contains(std::string_view line, std::string_view key) {
    return line.find(key) != std::string_view::npos;
}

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

// Type value rule: read as hexadecimal from the last byte towards the first, stopping at the first 'x';
// a byte that is no hex digit counts nothing but still takes a position; the low 16 bits of the sum.
[[nodiscard]] std::uint16_t parseTypeValue(std::string_view text);

}  // namespace zelm::mp
