#pragma once
// Address points of building polygons. A polygon section with "HouseNumber=" or "StreetDesc=" lines
// gets one point section of type 0x2800 appended behind a copy of the input:
//
//   [POI]
//   Type=0x2800
//   <the last "Label=" line seen in any polygon section so far, if there was one>
//   <the polygon's address lines, and its "Data" lines cut after their first coordinate pair,
//    in input order from the first address line on>
//   [END]
//   <empty line>
//
// so that the converter puts the building into its street index. Every line of the points ends
// with LF, whatever the line ends of the input.

#include "byte_io.hpp"
#include "line_reader.hpp"

#include <string>

namespace housepick {

class AddressPoints {
public:
    // Every line of the input, in order. All tests are tried on every line, in a fixed order.
    void readLine(const Line& line);
    // Ends a point still open when the input ends inside its polygon section.
    void endOfInput();

    // The point sections collected so far.
    [[nodiscard]] const std::string& text() const { return m_text; }
    [[nodiscard]] std::string take() && { return std::move(m_text); }

private:
    enum class Section { None, Polygon, Other };

    void endPoint();
    void startPoint();
    void copyLine(std::string_view text);

    Section m_section = Section::None;
    // A point has been started for the current polygon section. Only a polygon section opens one,
    // and leaving it ends the point, so this implies m_section == Polygon.
    bool m_open = false;
    // The last line holding "Label=" seen in a polygon section, without its line end. Never
    // cleared: a polygon without a label of its own repeats the one of an earlier polygon.
    std::string m_label;
    std::string m_text;
};

// Reads the whole input, handing every byte to `copy` unchanged as it arrives, and returns what is
// to follow the copy: the address points, preceded by an LF when the input has points and does
// not end with a line end (its last line and "[POI]" would otherwise merge into one line).
[[nodiscard]] std::string scanInput(ByteSource& input, ByteSink& copy, std::size_t lineLimit = kLineLimit);

}  // namespace housepick
