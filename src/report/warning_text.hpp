#pragma once
// The words of the warnings: one line per finding, as compilers write theirs, so that editors and
// build systems can jump to the MP line, and one summary line per code.

#include <string>
#include <string_view>
#include <vector>

#include "map/warnings.hpp"

namespace zelm::report {

// What the finding says, without place or code: "polyline with 1 vertex".
[[nodiscard]] std::string findingText(const Finding& finding, const Warnings& warnings);

// "roads.mp:12: warning: polyline with 1 vertex [degenerate]"
[[nodiscard]] std::string findingLine(std::string_view mpPath, const Finding& finding, const Warnings& warnings);
// The same line, with its line end, appended to out.
void appendFindingLine(std::string& out, std::string_view mpPath, const Finding& finding, const Warnings& warnings);

// One line per code that has findings, in the order of the codes:
// "zelmbuild: warning: 407 sections whose objects took a type, end level or label stated after them
// [late-attributes]".
[[nodiscard]] std::vector<std::string> summaryLines(std::string_view program, const Warnings& warnings);

}  // namespace zelm::report
