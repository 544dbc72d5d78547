/*
 * Checks how stored label bytes become text that can be shown. decodeText turns them into UTF-8
 * and reports in exact whether nothing had to be replaced or escaped; terminalText, jsonString and
 * hexBytes then prepare strings for their destinations.
 */
#include "inspect/display_text.hpp"

#include <gtest/gtest.h>

namespace zelm::inspect {
namespace {

using namespace std::string_view_literals;

// Writes the low byte of each unit first on any host: U+041B becomes 1B 04.
std::string utf16le(std::u16string_view units) {
    std::string bytes;
    for (const char16_t u : units) {
        bytes += char(u & 0xFF);
        bytes += char(u >> 8);
    }
    return bytes;
}

TEST(DecodeText, CodePageZeroShowsUtf8AsItIsAndEscapesOtherBytes) {
    struct Case {
        std::string_view stored;
        std::string_view shown;
        bool exact;
    };
    // The literal with \xFF is split because a hex escape takes in all hex digits that follow, and
    // b is one.
    const Case cases[] = {
        {"", "", true},
        {"Main St", "Main St", true},
        {"\xD0\x9B\xD0\xB5\xD0\xBD\xD0\xB8\xD0\xBD\xD0\xB0", "\xD0\x9B\xD0\xB5\xD0\xBD\xD0\xB8\xD0\xBD\xD0\xB0", true},
        {"\xF0\x9F\x97\xBA", "\xF0\x9F\x97\xBA", true},
        // Windows-1251 "Ленина" is not UTF-8.
        {"\xCB\xE5\xED\xE8\xED\xE0", "\\xCB\\xE5\\xED\\xE8\\xED\\xE0", false},
        {"a\xFF"
         "b",
         "a\\xFFb", false},
        {"\xC0\xAF", "\\xC0\\xAF", false},                    // overlong
        {"\xED\xA0\x80", "\\xED\\xA0\\x80", false},           // surrogate
        {"\xF4\x90\x80\x80", "\\xF4\\x90\\x80\\x80", false},  // above U+10FFFF
        {"\xD0", "\\xD0", false},                             // cut sequence
    };
    for (const Case& c : cases) {
        const DecodedText d = decodeText(0, c.stored);
        EXPECT_EQ(d.utf8, c.shown) << c.stored;
        EXPECT_EQ(d.exact, c.exact) << c.stored;
    }
}

TEST(DecodeText, CodePagesStoreUtf16) {
    // With code page 1251 the input is still two-byte units, not single Windows-1251 bytes.
    const DecodedText lenina = decodeText(1251, utf16le(u"Ленина"));
    EXPECT_EQ(lenina.utf8, "\xD0\x9B\xD0\xB5\xD0\xBD\xD0\xB8\xD0\xBD\xD0\xB0");
    EXPECT_TRUE(lenina.exact);
    // This character takes two units, D83D and DDFA, which must join into one four-byte sequence.
    const DecodedText pair = decodeText(65001, utf16le(u"\U0001F5FA"));
    EXPECT_EQ(pair.utf8, "\xF0\x9F\x97\xBA");
    EXPECT_TRUE(pair.exact);
    // A high surrogate with no partner becomes U+FFFD, while the b after it survives.
    const char16_t lone[] = {u'a', char16_t(0xD800), u'b'};
    const DecodedText broken = decodeText(1251, utf16le({lone, 3}));
    EXPECT_EQ(broken.utf8, "a\xEF\xBF\xBD"
                           "b");
    EXPECT_FALSE(broken.exact);
}

TEST(DecodeText, TerminalAndJsonEscapes) {
    EXPECT_EQ(terminalText("a\x1B[31mb\x7F\tc"sv), "a\\x1B[31mb\\x7F\\x09c");
    EXPECT_EQ(terminalText("\xD0\x9B"), "\xD0\x9B");
    EXPECT_EQ(jsonString("say \"hi\"\\\n\x01\xD0\x9B"sv), "\"say \\\"hi\\\"\\\\\\n\\u0001\xD0\x9B\"");
    // The sv suffix keeps the leading zero byte, where a plain literal would end at it.
    EXPECT_EQ(hexBytes("\x00\xFFz"sv), "00ff7a");
}

}  // namespace
}  // namespace zelm::inspect
