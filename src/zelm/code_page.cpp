#include "zelm/code_page.hpp"

#include <array>
#include <vector>

#include <unicode/ucnv.h>
#include <unicode/ucnv_cb.h>

namespace zelm {

namespace {

constexpr char16_t kReplacement = 0xFFFD;

struct SingleBytePage {
    std::int32_t codePage;
    const char* icuName;
};
// ICU's tables of the Windows pages; they already give the Windows mapping of 0x80..0x9F where the page
// defines one (including the private-use values of 874).
constexpr std::array<SingleBytePage, 12> kSingleBytePages = {{
    {874, "windows-874"},
    {1250, "windows-1250"},
    {1251, "windows-1251"},
    {1252, "windows-1252"},
    {1253, "windows-1253"},
    {1254, "windows-1254"},
    {1255, "windows-1255"},
    {1256, "windows-1256"},
    {1257, "windows-1257"},
    {1258, "windows-1258"},
    {866, "ibm-866"},
    {437, "ibm-437"},
}};

struct DoubleBytePage {
    std::int32_t codePage;
    const char* icuName;
};
constexpr std::array<DoubleBytePage, 4> kDoubleBytePages = {{
    {932, "windows-932"},
    {936, "windows-936"},
    {949, "windows-949"},
    {950, "windows-950"},
}};

using ByteTable = std::array<char16_t, 256>;

struct SingleByteTables {
    std::array<ByteTable, kSingleBytePages.size()> tables{};
    std::array<bool, kSingleBytePages.size()> available{};
};

// One page's table: what ICU gives for each byte alone, and for a byte the page leaves undefined the
// code point of the same value. 0x00..0x7F are ASCII in all these pages (ICU's IBM tables of 437 and 866
// swap 0x1A, 0x1C and 0x7F, which the Windows tables do not).
bool buildTable(const char* icuName, ByteTable& table) {
    UErrorCode err = U_ZERO_ERROR;
    UConverter* cnv = ucnv_open(icuName, &err);
    if (U_FAILURE(err)) return false;
    ucnv_setToUCallBack(cnv, UCNV_TO_U_CALLBACK_STOP, nullptr, nullptr, nullptr, &err);
    for (unsigned b = 0; b < 256; ++b) {
        table[b] = char16_t(b);
        if (b < 0x80 || U_FAILURE(err)) continue;
        const char in = char(b);
        UChar out[4];
        UErrorCode e = U_ZERO_ERROR;
        ucnv_reset(cnv);
        const std::int32_t n = ucnv_toUChars(cnv, out, 4, &in, 1, &e);
        if (U_SUCCESS(e) && n == 1) table[b] = out[0];
    }
    ucnv_close(cnv);
    return U_SUCCESS(err);
}

const SingleByteTables& singleByteTables() {
    static const SingleByteTables tables = [] {
        SingleByteTables t;
        for (std::size_t i = 0; i < kSingleBytePages.size(); ++i) {
            t.available[i] = buildTable(kSingleBytePages[i].icuName, t.tables[i]);
            // ICU's IBM table of 437 has GREEK SMALL LETTER MU at 0xE6; the Windows table has MICRO SIGN.
            if (kSingleBytePages[i].codePage == 437) t.tables[i][0xE6] = 0x00B5;
        }
        return t;
    }();
    return tables;
}

// Bytes that Windows' table of 932 maps but ICU's leaves undefined.
char16_t windows932Extra(unsigned char b) {
    switch (b) {
        case 0x80: return 0x0080;
        case 0xA0: return 0xF8F0;
        case 0xFD: return 0xF8F1;
        case 0xFE: return 0xF8F2;
        case 0xFF: return 0xF8F3;
        default: return kReplacement;
    }
}

const int kIs932 = 1;

// Every invalid or unmapped sequence becomes one U+FFFD (or, in 932, the Windows value of a lone byte).
void toUnicodeCallback(const void* context, UConverterToUnicodeArgs* args, const char* codeUnits, std::int32_t length,
                       UConverterCallbackReason reason, UErrorCode* err) {
    if (reason != UCNV_UNASSIGNED && reason != UCNV_ILLEGAL && reason != UCNV_IRREGULAR) return;
    UChar unit = kReplacement;
    if (context == &kIs932 && length == 1) unit = windows932Extra(static_cast<unsigned char>(codeUnits[0]));
    *err = U_ZERO_ERROR;
    ucnv_cbToUWriteUChars(args, &unit, 1, 0, err);
}

// UTF-8 with the recommended practice for ill-formed input: each maximal subpart of an ill-formed
// sequence (a lead byte followed by the longest run of continuation bytes that a well-formed sequence
// could have there) becomes one U+FFFD. Never produces more units than bytes.
std::size_t utf8ToUtf16(std::string_view text, char16_t* out) {
    const auto* s = reinterpret_cast<const unsigned char*>(text.data());
    const std::size_t n = text.size();
    std::size_t produced = 0;
    std::size_t i = 0;
    while (i < n) {
        const unsigned b = s[i];
        if (b < 0x80) {
            out[produced++] = char16_t(b);
            ++i;
            continue;
        }
        std::size_t need = 0;
        unsigned lo = 0x80;
        unsigned hi = 0xBF;
        std::uint32_t cp = 0;
        if (b >= 0xC2 && b <= 0xDF) {
            need = 1;
            cp = b & 0x1F;
        } else if (b >= 0xE0 && b <= 0xEF) {
            need = 2;
            cp = b & 0x0F;
            if (b == 0xE0) lo = 0xA0;  // no overlong forms
            if (b == 0xED) hi = 0x9F;  // no surrogates
        } else if (b >= 0xF0 && b <= 0xF4) {
            need = 3;
            cp = b & 0x07;
            if (b == 0xF0) lo = 0x90;
            if (b == 0xF4) hi = 0x8F;  // nothing above U+10FFFF
        } else {
            out[produced++] = kReplacement;
            ++i;
            continue;
        }
        std::size_t j = i + 1;
        std::size_t got = 0;
        while (got < need && j < n) {
            const unsigned c = s[j];
            if (c < lo || c > hi) break;
            cp = cp << 6 | (c & 0x3F);
            lo = 0x80;
            hi = 0xBF;
            ++j;
            ++got;
        }
        i = j;
        if (got < need) {
            out[produced++] = kReplacement;
        } else if (cp >= 0x10000) {
            cp -= 0x10000;
            out[produced++] = char16_t(0xD800 + (cp >> 10));
            out[produced++] = char16_t(0xDC00 + (cp & 0x3FF));
        } else {
            out[produced++] = char16_t(cp);
        }
    }
    return produced;
}

}  // namespace

CodePageConverter::CodePageConverter(std::int32_t codePage) : m_codePage(codePage) {
    if (codePage == 0) {
        m_kind = Kind::raw;
        return;
    }
    if (codePage == 65001) {
        m_kind = Kind::utf8;
        return;
    }
    for (std::size_t i = 0; i < kSingleBytePages.size(); ++i) {
        if (kSingleBytePages[i].codePage != codePage) continue;
        const SingleByteTables& tables = singleByteTables();
        if (tables.available[i]) {
            m_kind = Kind::singleByte;
            m_table = tables.tables[i].data();
        }
        return;
    }
    for (const DoubleBytePage& page : kDoubleBytePages) {
        if (page.codePage != codePage) continue;
        UErrorCode err = U_ZERO_ERROR;
        m_icu = ucnv_open(page.icuName, &err);
        if (U_SUCCESS(err)) {
            ucnv_setToUCallBack(m_icu, toUnicodeCallback, codePage == 932 ? &kIs932 : nullptr, nullptr, nullptr, &err);
        }
        if (U_FAILURE(err)) {
            if (m_icu != nullptr) ucnv_close(m_icu);
            m_icu = nullptr;
            return;
        }
        m_kind = Kind::doubleByte;
        return;
    }
}

CodePageConverter::~CodePageConverter() {
    if (m_icu != nullptr) ucnv_close(m_icu);
}

std::size_t CodePageConverter::toUtf16(std::string_view bytes, std::span<char16_t> out) {
    if (bytes.empty() || out.size() < bytes.size()) return 0;
    switch (m_kind) {
        case Kind::singleByte: {
            const auto* s = reinterpret_cast<const unsigned char*>(bytes.data());
            for (std::size_t i = 0; i < bytes.size(); ++i) out[i] = m_table[s[i]];
            return bytes.size();
        }
        case Kind::utf8: return utf8ToUtf16(bytes, out.data());
        case Kind::doubleByte: return viaIcu(bytes, out);
        case Kind::raw:
        case Kind::unsupported: return 0;
    }
    return 0;
}

std::size_t CodePageConverter::viaIcu(std::string_view bytes, std::span<char16_t> out) {
    const bool windows932 = m_codePage == 932;
    if (windows932 && m_offsets.size() < out.size()) m_offsets.resize(out.size());
    ucnv_reset(m_icu);
    UErrorCode err = U_ZERO_ERROR;
    UChar* target = out.data();
    const char* source = bytes.data();
    ucnv_toUnicode(m_icu, &target, out.data() + out.size(), &source, bytes.data() + bytes.size(),
                   windows932 ? m_offsets.data() : nullptr, true, &err);
    if (U_FAILURE(err)) return 0;  // includes a result longer than out
    const auto produced = std::size_t(target - out.data());
    if (windows932) {
        // ICU's table of 932 swaps 0x1A, 0x1C and 0x7F as IBM's does; Windows keeps them ASCII. None of
        // the three is ever part of a double-byte character, so the source byte tells the unit.
        for (std::size_t k = 0; k < produced; ++k) {
            const char16_t u = out[k];
            if ((u != 0x1A && u != 0x1C && u != 0x7F) || m_offsets[k] < 0) continue;
            const auto b = static_cast<unsigned char>(bytes[std::size_t(m_offsets[k])]);
            if (b == 0x1A || b == 0x1C || b == 0x7F) out[k] = char16_t(b);
        }
    }
    return produced;
}

std::u16string toUtf16(std::int32_t codePage, std::string_view bytes) {
    CodePageConverter converter(codePage);
    std::u16string units(bytes.size(), u'\0');
    if (converter.raw()) {
        for (std::size_t i = 0; i < bytes.size(); ++i) units[i] = char16_t(static_cast<unsigned char>(bytes[i]));
        return units;
    }
    units.resize(converter.toUtf16(bytes, units));
    return units;
}

std::string utf16ToUtf8(std::u16string_view text) {
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        std::uint32_t cp = text[i];
        if (cp >= 0xD800 && cp <= 0xDBFF && i + 1 < text.size() && text[i + 1] >= 0xDC00 && text[i + 1] <= 0xDFFF) {
            cp = 0x10000 + ((cp - 0xD800) << 10) + (std::uint32_t(text[i + 1]) - 0xDC00);
            ++i;
        } else if (cp >= 0xD800 && cp <= 0xDFFF) {
            cp = kReplacement;
        }
        if (cp < 0x80) {
            out += char(cp);
        } else if (cp < 0x800) {
            out += char(0xC0 | cp >> 6);
            out += char(0x80 | (cp & 0x3F));
        } else if (cp < 0x10000) {
            out += char(0xE0 | cp >> 12);
            out += char(0x80 | (cp >> 6 & 0x3F));
            out += char(0x80 | (cp & 0x3F));
        } else {
            out += char(0xF0 | cp >> 18);
            out += char(0x80 | (cp >> 12 & 0x3F));
            out += char(0x80 | (cp >> 6 & 0x3F));
            out += char(0x80 | (cp & 0x3F));
        }
    }
    return out;
}

}  // namespace zelm
