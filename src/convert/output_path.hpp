#pragma once
// The fix-up applied to the output path before a conversion opens it.

#include <string>

namespace zelm::convert {

enum class PathStyle {
    windows,  // separator '\', a second character ':' marks a path that is not relative
    posix,    // separator '/'; a path beginning with '/' is not relative either
};

// A path longer than 2 characters that is relative (see PathStyle) is prefixed with the input path up
// to and including its last separator (nothing when it has none); then a path longer than 6
// characters that does not end in exactly ".zelm" gets ".zelm" appended.
[[nodiscard]] std::string fixOutputPath(const std::string& inputPath, const std::string& outputPath,
                                        PathStyle style = PathStyle::posix);

// Which file of the conversion a report path names (base::namesSameFile): a report must never be
// written over the input or the map.
enum class ReportClash { none, input, output };
[[nodiscard]] ReportClash reportClash(const std::string& reportPath, const std::string& inputPath,
                                      const std::string& outputPath);

}  // namespace zelm::convert
