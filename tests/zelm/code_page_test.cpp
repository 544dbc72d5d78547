/*
 * Checks the decoding of code page bytes to UTF-16, and the encoding of UTF-16 as UTF-8, against
 * fixed expectations and against ICU. A table of cases runs through one parameterised test, and
 * each suite below feeds it one group of code pages. Separate tests cover an output buffer that is
 * too small, random bytes decoded side by side with ICU, and surrogates on the way to UTF-8.
 */
#include "zelm/code_page.hpp"

#include <random>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <unicode/ucnv.h>

namespace zelm {
namespace {

// The lambda that closes each suite turns name into part of the test's name, so names must be
// unique within a suite and use letters and digits.
struct ConversionCase {
    const char* name;
    std::int32_t codePage;
    // Filled from a plain literal, which ends at the first zero byte: a case that needs 0x00 in
    // its text would have to give the length explicitly.
    std::string bytes;
    std::u16string units;
};
class Conversion : public ::testing::TestWithParam<ConversionCase> {};

TEST_P(Conversion, GivesTheUnitsOfTheCodePage) {
    const ConversionCase& c = GetParam();
    EXPECT_EQ(toUtf16(c.codePage, c.bytes), c.units);
}

// A byte the code page leaves undefined must still give a unit of its own instead of U+FFFD: 0x81
// in 1252 becomes U+0081, while 0xDB in 874 lands in the private use area as U+F8C1.
INSTANTIATE_TEST_SUITE_P(
    SingleByte, Conversion,
    ::testing::Values(ConversionCase{"Cyrillic1251", 1251, "\xCF\xF0\xE8\xE2\xE5\xF2 1", u"Привет 1"},
                      ConversionCase{"Euro1251", 1251, "\x88", u"\u20AC"},
                      ConversionCase{"Undefined1251", 1251, "\x98", u"\u0098"},
                      ConversionCase{"Defined1252", 1252, "\x80\xE9\x9F", u"\u20AC\u00E9\u0178"},
                      ConversionCase{"Undefined1252", 1252, "\x81\x8D\x8F\x90\x9D", u"\u0081\u008D\u008F\u0090\u009D"},
                      ConversionCase{"Latin1250", 1250, "\x8A\xB9", u"\u0160\u0105"},
                      ConversionCase{"Undefined1253", 1253, "\xD2\xFF", u"\u00D2\u00FF"},
                      ConversionCase{"Hebrew1255", 1255, "\xE0\xCA", u"\u05D0\u00CA"},
                      ConversionCase{"Thai874", 874, "\xA1\xDB", u"\u0E01\uF8C1"},
                      ConversionCase{"Dos866", 866, "\x80\xAF\xE0", u"Апр"},
                      ConversionCase{"Dos437", 437, "\x82\xB0", u"\u00E9\u2591"},
                      ConversionCase{"MicroSign437", 437, "\xE6", u"\u00B5"},  // Windows, not the IBM table
                      // The Windows tables keep 0x00..0x7F ASCII, unlike ICU's IBM tables of 437 and 866.
                      ConversionCase{"AsciiControls437", 437, "\x1A\x1C\x7F", u"\u001A\u001C\u007F"},
                      ConversionCase{"AsciiControls866", 866, "\x1A\x1C\x7F", u"\u001A\u001C\u007F"}),
    [](const auto& test) { return std::string(test.param.name); });

// Ill-formed input is replaced piece by piece. In "Overlong", 0x80 may not follow 0xE0, so 0xE0 is
// replaced alone and the two stray continuation bytes get one U+FFFD each, three in total. The
// split literals keep the hex escape before "a" or "b" from swallowing that letter.
INSTANTIATE_TEST_SUITE_P(
    Utf8, Conversion,
    ::testing::Values(ConversionCase{"Valid", 65001, "h\xC3\xA9\xE2\x82\xAC", u"hé€"},
                      ConversionCase{"Supplementary", 65001, "\xF0\x9F\x98\x80", u"\U0001F600"},
                      ConversionCase{"InvalidLead", 65001, "\xC0\xAF\xFF", u"\uFFFD\uFFFD\uFFFD"},
                      ConversionCase{"Overlong", 65001, "\xE0\x80\xAF", u"\uFFFD\uFFFD\uFFFD"},
                      ConversionCase{"Surrogate", 65001, "\xED\xA0\x80", u"\uFFFD\uFFFD\uFFFD"},
                      ConversionCase{"AboveMax", 65001, "\xF4\x90\x80\x80", u"\uFFFD\uFFFD\uFFFD\uFFFD"},
                      // A cut sequence is one maximal subpart: one replacement for all of its bytes.
                      ConversionCase{"Truncated", 65001,
                                     "a\xF0\x9F\x98"
                                     "b",
                                     u"a\uFFFDb"},
                      ConversionCase{"TruncatedAtEnd", 65001, "a\xE2\x82", u"a\uFFFD"},
                      ConversionCase{"LoneContinuation", 65001,
                                     "\x80"
                                     "a",
                                     u"\uFFFDa"}),
    [](const auto& test) { return std::string(test.param.name); });

// Lead bytes take the next byte with them and single bytes do not: in "Kana932" the bytes 82 A0
// form one unit and B1 another, so three bytes give two units. A lead byte at the end of the text
// has no partner and gives one U+FFFD.
INSTANTIATE_TEST_SUITE_P(DoubleByte, Conversion,
                         ::testing::Values(ConversionCase{"Kanji932", 932, "\x93\xFA\x96\x7B", u"日本"},
                                           ConversionCase{"Kana932", 932, "\x82\xA0\xB1", u"あｱ"},
                                           ConversionCase{"Ascii932", 932, "\x5C\x7E\x1A\x1C\x7F",
                                                          u"\\~\u001A\u001C\u007F"},
                                           ConversionCase{"WindowsSingles932", 932, "\x80\xA0\xFD\xFE\xFF",
                                                          u"\u0080\uF8F0\uF8F1\uF8F2\uF8F3"},
                                           ConversionCase{"CutPair932", 932, "a\x93", u"a\uFFFD"},
                                           ConversionCase{"Hanzi936", 936, "\xD6\xD0\xCE\xC4\x80", u"中文€"},
                                           ConversionCase{"Hangul949", 949, "\xB0\xA1", u"가"},
                                           ConversionCase{"Hanzi950", 950, "\xA4\xA4", u"中"}),
                         [](const auto& test) { return std::string(test.param.name); });

// An unsupported code page yields empty text, not an error. "EmptyText" uses a supported page, so
// there the empty result comes from the empty input.
INSTANTIATE_TEST_SUITE_P(Unsupported, Conversion,
                         ::testing::Values(ConversionCase{"Utf16", 1200, "ab", u""},
                                           ConversionCase{"Unknown", 4242, "ab", u""},
                                           ConversionCase{"Negative", -1, "ab", u""},
                                           ConversionCase{"EmptyText", 1251, "", u""}),
                         [](const auto& test) { return std::string(test.param.name); });

// Three characters need three units and the buffer has two. The result must be 0, not the count of
// a prefix that would have fitted.
TEST(CodePageConverter, FailsWhenTheBufferIsSmallerThanTheText) {
    CodePageConverter converter(1251);
    std::u16string out(2, u'\0');
    EXPECT_EQ(converter.toUtf16("abc", out), 0u);
}

// ICU's UTF-8 converter replaces ill-formed input by the same recommended practice: the fast decoder
// must agree with it on arbitrary bytes.
TEST(CodePageConverter, Utf8AgreesWithIcuOnRandomBytes) {
    UErrorCode err = U_ZERO_ERROR;
    UConverter* icu = ucnv_open("UTF-8", &err);
    ASSERT_TRUE(U_SUCCESS(err));
    CodePageConverter converter(65001);
    // The fixed seed repeats the same texts on each run, so the trial number in a failure message
    // is enough to find the text again.
    std::mt19937 rng(11);
    // Bytes that start, continue or break sequences, and some ASCII.
    const std::string alphabet =
        "a\x7F\x80\x8F\x90\x9F\xA0\xBF\xC0\xC1\xC2\xDF\xE0\xE1\xEC\xED\xEE\xEF\xF0\xF1\xF3\xF4\xF5\xFF";
    for (int trial = 0; trial < 20000; ++trial) {
        // Lengths run from 0 to 11, which covers the empty text as well as several sequences,
        // whole or broken, in one string.
        std::string text(rng() % 12, ' ');
        for (char& c : text) c = alphabet[rng() % alphabet.size()];
        std::u16string want(text.size() * 2 + 1, u'\0');
        // ICU functions return at once when err already holds a failure, so it is cleared before
        // each conversion.
        err = U_ZERO_ERROR;
        ucnv_reset(icu);
        const std::int32_t n =
            ucnv_toUChars(icu, want.data(), std::int32_t(want.size()), text.data(), std::int32_t(text.size()), &err);
        ASSERT_TRUE(U_SUCCESS(err));
        want.resize(std::size_t(n));
        // One unit per byte is enough room: a byte gives at most one unit, and a four-byte
        // sequence gives two. The converter fills got first, then resize trims it to the count
        // returned.
        std::u16string got(text.size(), u'\0');
        got.resize(converter.toUtf16(text, got));
        ASSERT_EQ(got, want) << "trial " << trial;
    }
    ucnv_close(icu);
}

TEST(Utf16ToUtf8, EncodesPairsAndReplacesLoneSurrogates) {
    // The surrogate pair of U+1F600 must be joined into one four-byte sequence, not encoded as two
    // three-byte ones.
    EXPECT_EQ(utf16ToUtf8(u"aé€\U0001F600"), "a\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80");
    EXPECT_EQ(utf16ToUtf8(std::u16string(1, char16_t(0xD800)) + u"a"), "\xEF\xBF\xBD"
                                                                       "a");
}

}  // namespace
}  // namespace zelm
