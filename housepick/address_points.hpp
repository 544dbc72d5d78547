#pragma once
// Address points of building polygons. A polygon section with "HouseNumber=" or "StreetDesc=" lines
// gets one point section of type 0x2800 appended behind a copy of the input:
//
//   [POI]
//   Type=0x2800
//   <the last "Label=" line of the polygon section before its first address line, if there was one>
//   <the section's first "Data" line cut after its first coordinate pair, if it came before the
//    first address line>
//   <the polygon's address lines, and its "Data" lines cut after their first coordinate pair,
//    in input order from the first address line on>
//   [END]
//   <empty line>
//
// so that the converter puts the building into its street index. Map makers write a building's
// outline before or after its address lines; either way the point gets a coordinate, and no data
// line is written twice. Every line of the points ends with LF, whatever the line ends of the input.

#include "byte_io.hpp"
#include "line_reader.hpp"

#include <cstdint>
#include <string>
#include <vector>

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
    // Head lines of the polygon sections whose address point got no coordinate pair: the converter
    // gives such a point no position, so the address never reaches its street index.
    [[nodiscard]] const std::vector<std::uint64_t>& withoutPosition() const { return m_withoutPosition; }

private:
    enum class Section { None, Polygon, Other };

    void endPoint();
    void startPoint();
    void copyLine(std::string_view text);

    Section m_section = Section::None;
    // A point has been started for the current polygon section. Only a polygon section opens one,
    // and leaving it ends the point, so this implies m_section == Polygon.
    bool m_open = false;
    // Both belong to the current polygon section and are emptied at its head, so that a polygon
    // without a label or outline of its own never takes an earlier polygon's. Each holds at most one
    // line as the reader delivers it (kLineLimit bytes), kept whole: that bounds their size.
    //
    // The last line holding "Label=" seen in the section, without its line end.
    std::string m_label;
    // The section's first "Data" line read while no point was open, as the point will hold it: cut
    // after its first coordinate pair, with its line end. Empty when there was none (a held line is
    // never empty: it ends with LF). Later data lines before the point do not replace it; the point
    // takes it when it starts and data lines after that go straight into the point.
    std::string m_firstData;
    std::string m_text;
    std::uint64_t m_headLine = 0;     // of the current polygon section
    bool m_firstDataHasPair = false;  // m_firstData holds a coordinate pair
    bool m_pointHasPair = false;      // the open point holds one
    std::vector<std::uint64_t> m_withoutPosition;
};

// What scanInput found: the text to follow the copy and the polygons whose point has no position.
struct Scan {
    std::string points;
    std::vector<std::uint64_t> withoutPosition;
};

// Reads the whole input, handing every byte to `copy` unchanged as it arrives, and returns what is
// to follow the copy: the address points, preceded by an LF when the input has points and does
// not end with a line end (its last line and "[POI]" would otherwise merge into one line).
[[nodiscard]] Scan scanInput(ByteSource& input, ByteSink& copy, std::size_t lineLimit = kLineLimit);

}  // namespace housepick
