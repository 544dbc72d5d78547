#pragma once
// Conversion of map texts from the map's Windows code page to the UTF-16 that the map file stores.
//
// Code page 0 stores texts as their own bytes (no conversion). Supported for conversion: the
// single-byte pages 874, 1250 to 1258, 866 and 437 (a byte the page leaves undefined becomes the code
// point of the same value), 65001 (UTF-8; one U+FFFD per maximal invalid subsequence) and the
// double-byte pages 932, 936, 949 and 950. Any other page converts every text to nothing.

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

struct UConverter;

namespace zelm {

class CodePageConverter {
public:
    explicit CodePageConverter(std::int32_t codePage);
    ~CodePageConverter();
    CodePageConverter(const CodePageConverter&) = delete;
    CodePageConverter& operator=(const CodePageConverter&) = delete;

    [[nodiscard]] std::int32_t codePage() const { return m_codePage; }
    // True for code page 0: texts are written as their own bytes.
    [[nodiscard]] bool raw() const { return m_kind == Kind::raw; }
    // True when texts of this page convert to nothing (and for code page 0, which never converts).
    [[nodiscard]] bool supported() const { return m_kind != Kind::unsupported; }

    // Converts bytes into out and returns the number of UTF-16 units produced. out must hold at least
    // as many units as there are bytes, which every supported page needs at most. The conversion
    // fails, producing nothing, when the page is not supported, the text is empty, out is smaller, or
    // the result would not fit in out. Not for code page 0.
    std::size_t toUtf16(std::string_view bytes, std::span<char16_t> out);
    // For a single-byte page, the unit of each of the 256 bytes (what toUtf16 makes of it), so that a
    // caller may convert a text where it stores it; else null.
    [[nodiscard]] const char16_t* singleByteUnits() const { return m_kind == Kind::singleByte ? m_table : nullptr; }

private:
    enum class Kind { raw, singleByte, utf8, doubleByte, unsupported };
    std::size_t viaIcu(std::string_view bytes, std::span<char16_t> out);

    std::int32_t m_codePage;
    Kind m_kind = Kind::unsupported;
    const char16_t* m_table = nullptr;    // 256 entries for a single-byte page
    UConverter* m_icu = nullptr;          // for a double-byte page
    std::vector<std::int32_t> m_offsets;  // scratch: source byte of each unit (932 only)
};

// One text converted, for callers outside the writer's hot loop (tests, tools).
[[nodiscard]] std::u16string toUtf16(std::int32_t codePage, std::string_view bytes);

// UTF-16 to UTF-8 (an unpaired surrogate becomes U+FFFD), for printing the texts of a map file.
[[nodiscard]] std::string utf16ToUtf8(std::u16string_view text);

}  // namespace zelm
