#include "convert/output_path.hpp"

#include <cstddef>

#include "base/replacement_file.hpp"

namespace zelm::convert {

namespace {
// Paths are UTF-8 bytes, but the rules count characters as the dialog's UTF-16 strings do: one
// unit per character, two for a character beyond the basic plane; a byte of a broken sequence
// counts as one.
std::size_t sequenceLength(unsigned char lead) {
    if (lead < 0x80) return 1;
    if (lead >= 0xF0 && lead <= 0xF4) return 4;
    if (lead >= 0xE0) return lead <= 0xEF ? 3 : 1;
    if (lead >= 0xC2) return 2;
    return 1;
}

struct Unit {
    std::size_t bytes;  // bytes of the character
    std::size_t units;  // its UTF-16 code units
};

Unit characterAt(const std::string& s, std::size_t at) {
    const std::size_t n = sequenceLength(static_cast<unsigned char>(s[at]));
    if (n == 1 || at + n > s.size()) return {1, 1};
    for (std::size_t i = 1; i < n; ++i)
        if ((static_cast<unsigned char>(s[at + i]) & 0xC0) != 0x80) return {1, 1};
    return {n, n == 4 ? std::size_t{2} : std::size_t{1}};
}

std::size_t utf16Length(const std::string& s) {
    std::size_t units = 0;
    for (std::size_t at = 0; at < s.size();) {
        const Unit c = characterAt(s, at);
        at += c.bytes;
        units += c.units;
    }
    return units;
}

// A path whose second character is ':' (a drive letter) is never prefixed, in either form; on Linux a
// path that begins with '/' counts the same.
bool isNotRelative(const std::string& path, PathStyle style) {
    if (path.empty()) return false;
    if (style == PathStyle::posix && path[0] == '/') return true;
    // The second UTF-16 unit is ':' only when the first character takes one unit.
    const Unit first = characterAt(path, 0);
    return first.units == 1 && first.bytes < path.size() && path[first.bytes] == ':';
}
}  // namespace

ReportClash reportClash(const std::string& reportPath, const std::string& inputPath, const std::string& outputPath) {
    if (base::namesSameFile(reportPath, inputPath)) return ReportClash::input;
    if (base::namesSameFile(reportPath, outputPath)) return ReportClash::output;
    return ReportClash::none;
}

std::string fixOutputPath(const std::string& inputPath, const std::string& outputPath, PathStyle style) {
    std::string out = outputPath;
    if (utf16Length(out) > 2 && !isNotRelative(out, style)) {
        const char separator = style == PathStyle::posix ? '/' : '\\';
        const std::size_t last = inputPath.rfind(separator);
        const std::string prefix = last == std::string::npos ? std::string() : inputPath.substr(0, last + 1);
        out = prefix + out;
    }
    constexpr std::string_view kSuffix = ".zelm";
    if (utf16Length(out) > 6 && !std::string_view(out).ends_with(kSuffix)) out += kSuffix;
    return out;
}

}  // namespace zelm::convert
