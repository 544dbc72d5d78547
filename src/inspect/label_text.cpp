/*
 * Splits a decoded map label into its name, its road number with shield shape, and its height.
 * readLabelText() walks the text from the front: codeAt() recognises a code, shieldOf() sorts it,
 * and the word behind a shield or elevation code is cut out of the name, while other characters
 * are copied with runs of blanks collapsed. The first shield and the first readable height win.
 * shown() joins name and height but leaves out the road number.
 */
#include "inspect/label_text.hpp"

#include <charconv>
#include <cmath>
#include <optional>

namespace zelm::inspect {

namespace {

constexpr unsigned kElevationCode = 0x1f;

// length counts the bytes of the whole code as written: "~[0x1f]" gives value 31 and length 7, a
// control byte gives length 1.
struct Code {
    unsigned value = 0;
    std::size_t length = 0;
};

int hexDigit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// A code at the start of s: "~[0x" with one to four hexadecimal digits and "]", or a control byte.
std::optional<Code> codeAt(std::string_view s) {
    // Reads s[0] unchecked, so callers pass a non-empty text.
    const auto first = static_cast<unsigned char>(s[0]);
    if (first >= 0x01 && first < 0x20) return Code{first, 1};
    if (s.size() < 6 || s[0] != '~' || s[1] != '[' || s[2] != '0' || (s[3] != 'x' && s[3] != 'X')) return std::nullopt;
    unsigned value = 0;
    std::size_t i = 4;
    for (; i < s.size() && i < 8 && hexDigit(s[i]) >= 0; ++i) value = value * 16 + unsigned(hexDigit(s[i]));
    // At most four digits are read, so a fifth one stands where "]" must be and the text stays
    // part of the name.
    if (i == 4 || i >= s.size() || s[i] != ']') return std::nullopt;
    return Code{value, i + 1};
}

Shield shieldOf(unsigned code) {
    // Folds the second range onto the first: 0x2a becomes 1 and 0x2f becomes 6, the values of the
    // Shield enumerators.
    if (code >= 0x2a && code <= 0x2f) code -= 0x29;
    if (code >= 0x01 && code <= 0x06) return Shield(code);
    return Shield::none;
}

bool isBlank(char c) { return c == ' '; }

// The word at the start of s: up to a blank, a code or the end.
std::size_t wordLength(std::string_view s) {
    std::size_t n = 0;
    while (n < s.size() && !isBlank(s[n]) && !codeAt(s.substr(n))) ++n;
    return n;
}

std::size_t blanksLength(std::string_view s) {
    std::size_t n = 0;
    while (n < s.size() && isBlank(s[n])) ++n;
    return n;
}

// A height as maps write it ("2643.6", "2814", "-12"), rounded to a whole number.
std::optional<std::string> heightOf(std::string_view word) {
    double value = 0;
    const auto [end, error] = std::from_chars(word.data(), word.data() + word.size(), value);
    // The number must fill the whole word, so "12m" is refused; from_chars also accepts "inf" and
    // "nan", which llround could not turn into a height.
    if (error != std::errc() || end != word.data() + word.size() || !std::isfinite(value)) return std::nullopt;
    return std::to_string(std::llround(value));
}

}  // namespace

std::string LabelText::shown() const {
    if (elevation.empty()) return name;
    if (name.empty()) return elevation;
    return name + " " + elevation;
}

LabelText readLabelText(std::string_view utf8) {
    LabelText label;
    std::string& name = label.name;
    const auto separate = [&] {
        if (!name.empty() && name.back() != ' ') name += ' ';
    };
    while (!utf8.empty()) {
        const std::optional<Code> code = codeAt(utf8);
        if (!code) {
            if (isBlank(utf8[0])) {
                separate();
            } else {
                name += utf8[0];
            }
            utf8.remove_prefix(1);
            continue;
        }
        utf8.remove_prefix(code->length);
        const Shield shield = shieldOf(code->value);
        if (shield != Shield::none || code->value == kElevationCode) {
            utf8.remove_prefix(blanksLength(utf8));
            const std::string_view word = utf8.substr(0, wordLength(utf8));
            utf8.remove_prefix(word.size());
            // The word has already left the text, so a second shield's number or an unreadable
            // height is dropped, not shown in the name.
            if (shield != Shield::none && label.shield == Shield::none && !word.empty()) {
                label.shield = shield;
                label.shieldRef = std::string(word);
            } else if (code->value == kElevationCode && label.elevation.empty()) {
                if (const std::optional<std::string> height = heightOf(word)) label.elevation = *height;
            }
        }
        separate();
    }
    if (!name.empty() && name.back() == ' ') name.pop_back();  // blanks never lead and come one at a time
    return label;
}

}  // namespace zelm::inspect
