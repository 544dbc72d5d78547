/*
 * Turns a map's stored texts into UTF-8, then escapes that UTF-8 for the place it is shown.
 * Decoding comes first and settles the encoding by code page; the terminal and JSON escapers then
 * go byte by byte and change only ASCII characters, so a multi-byte sequence passes through them
 * whole. No state is kept between calls.
 */
#include "inspect/display_text.hpp"

#include <fmt/format.h>

#include "zelm/code_page.hpp"
#include "zelm/map_reader.hpp"

namespace zelm::inspect {

namespace {

// Length of the well-formed UTF-8 sequence at the start of s, or 0 when it is not one: no overlong
// forms, no surrogates, nothing above U+10FFFF.
std::size_t utf8SequenceLength(std::string_view s) {
    // Without the cast, bytes from 0x80 up would be negative where char is signed and miss the
    // lead-byte ranges. b(0) is read unchecked, so s must not be empty.
    const auto b = [&](std::size_t i) { return static_cast<unsigned char>(s[i]); };
    const auto cont = [&](std::size_t i) { return i < s.size() && (b(i) & 0xC0) == 0x80; };
    const unsigned char c = b(0);
    if (c < 0x80) return 1;
    // C0 and C1 could only start overlong forms, so they fall through to 0, as a stray
    // continuation byte does.
    if (c >= 0xC2 && c <= 0xDF) return cont(1) ? 2 : 0;
    if (c >= 0xE0 && c <= 0xEF) {
        if (!cont(1) || !cont(2)) return 0;
        if (c == 0xE0 && b(1) < 0xA0) return 0;   // overlong
        if (c == 0xED && b(1) >= 0xA0) return 0;  // surrogate
        return 3;
    }
    if (c >= 0xF0 && c <= 0xF4) {
        if (!cont(1) || !cont(2) || !cont(3)) return 0;
        if (c == 0xF0 && b(1) < 0x90) return 0;   // overlong
        if (c == 0xF4 && b(1) >= 0x90) return 0;  // above U+10FFFF
        return 4;
    }
    return 0;
}

// A high surrogate is paired only if a low one follows at once, and both are then skipped: D83D
// DE00 passes, while DE00 alone or a final D83D does not.
bool hasUnpairedSurrogate(std::u16string_view units) {
    for (std::size_t i = 0; i < units.size(); ++i) {
        const char16_t u = units[i];
        if (u >= 0xD800 && u <= 0xDBFF) {
            if (i + 1 < units.size() && units[i + 1] >= 0xDC00 && units[i + 1] <= 0xDFFF) {
                ++i;
                continue;
            }
            return true;
        }
        if (u >= 0xDC00 && u <= 0xDFFF) return true;
    }
    return false;
}

}  // namespace

DecodedText decodeText(std::int32_t codePage, std::string_view stored) {
    DecodedText out;
    if (codePage != 0) {
        const std::u16string units = utf16Units(stored);
        out.exact = stored.size() % 2 == 0 && !hasUnpairedSurrogate(units);
        out.utf8 = utf16ToUtf8(units);
        return out;
    }
    out.utf8.reserve(stored.size());
    while (!stored.empty()) {
        const std::size_t n = utf8SequenceLength(stored);
        if (n == 0) {
            out.utf8 += fmt::format("\\x{:02X}", static_cast<unsigned char>(stored[0]));
            out.exact = false;
            // Only the one bad byte is dropped, so decoding resumes right after it: E9 41 gives
            // \xE9 and then A.
            stored.remove_prefix(1);
        } else {
            out.utf8.append(stored.substr(0, n));
            stored.remove_prefix(n);
        }
    }
    return out;
}

std::string terminalText(std::string_view utf8) {
    std::string out;
    out.reserve(utf8.size());
    for (const char ch : utf8) {
        const auto c = static_cast<unsigned char>(ch);
        if (c < 0x20 || c == 0x7F) {
            out += fmt::format("\\x{:02X}", c);
        } else {
            out += ch;
        }
    }
    return out;
}

std::string jsonString(std::string_view utf8) {
    std::string out;
    out.reserve(utf8.size() + 2);
    out += '"';
    for (const char ch : utf8) {
        const auto c = static_cast<unsigned char>(ch);
        switch (ch) {
            case '"': out += "\\\""; break;
            case '\\': out += "\\\\"; break;
            case '\n': out += "\\n"; break;
            case '\r': out += "\\r"; break;
            case '\t': out += "\\t"; break;
            default:
                // Compares c, not ch: a signed char from 0x80 up would count as below 0x20 and be
                // escaped.
                if (c < 0x20 || c == 0x7F) {
                    out += fmt::format("\\u{:04x}", c);
                } else {
                    out += ch;
                }
        }
    }
    out += '"';
    return out;
}

std::string hexBytes(std::string_view bytes) {
    std::string out;
    out.reserve(2 * bytes.size());
    for (const char ch : bytes) out += fmt::format("{:02x}", static_cast<unsigned char>(ch));
    return out;
}

}  // namespace zelm::inspect
