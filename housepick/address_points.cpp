#include "address_points.hpp"

#include <utility>

namespace housepick {

namespace {

bool has(std::string_view text, std::string_view key) { return text.find(key) != std::string_view::npos; }

// Passes the input through to the copy and remembers its last byte.
class CopyingSource final : public ByteSource {
public:
    CopyingSource(ByteSource& input, ByteSink& copy) : m_input(input), m_copy(copy) {}

    std::size_t read(char* into, std::size_t capacity) override {
        const std::size_t n = m_input.read(into, capacity);
        if (n > 0) {
            m_copy.write(std::string_view(into, n));
            m_last = into[n - 1];
            m_empty = false;
        }
        return n;
    }

    [[nodiscard]] bool endsWithLineEnd() const { return m_empty || m_last == '\n'; }

private:
    ByteSource& m_input;
    ByteSink& m_copy;
    char m_last = 0;
    bool m_empty = true;
};

// Only the first coordinate pair of a data line stays. A line without a second pair is copied whole
// and then followed by an empty line: the LF it was read with, and the one every data line gets.
void appendDataLine(std::string& to, const Line& line) {
    const std::string_view text = line.text;
    const std::size_t cut = text.find(",(");
    if (cut != std::string_view::npos) {
        to += text.substr(0, cut);
    } else {
        to += text;
        if (line.ended) to += '\n';
    }
    to += '\n';
}

}  // namespace

void AddressPoints::endPoint() {
    if (m_open) {
        m_text += "[END]\n\n";
        if (!m_pointHasPair) m_withoutPosition.push_back(m_headLine);
    }
    m_open = false;
}

void AddressPoints::startPoint() {
    if (m_open) return;
    m_text += "[POI]\nType=0x2800\n";
    if (!m_label.empty()) copyLine(m_label);
    m_text += m_firstData;
    m_pointHasPair = m_firstDataHasPair;
    m_firstData.clear();
    m_firstDataHasPair = false;
    m_open = true;
}

// A copied line keeps its bytes and always ends with LF: a line that arrived without its line end
// (a part of an over-long line, a line cut at a NUL byte, the input's last line) gets one, so that
// the next line of the point is not glued to it.
void AddressPoints::copyLine(std::string_view text) {
    m_text += text;
    m_text += '\n';
}

void AddressPoints::readLine(const Line& line) {
    const std::string_view text = line.text;
    if (has(text, "[POLYGON]") || has(text, "[RGN80]")) {
        endPoint();
        m_section = Section::Polygon;
        m_label.clear();
        m_firstData.clear();
        m_firstDataHasPair = false;
        m_headLine = line.number;
    }
    if (has(text, "[POI]") || has(text, "[RGN40]") || has(text, "[RGN10]") || has(text, "[POLYLINE]")) {
        endPoint();
        m_section = Section::Other;
    }
    // Other heads ("[IMG ID]", "[Restrict]") and the polygon's own "[END]" change nothing: an
    // open point stays open until the next head of the kinds above or the end of the input.
    if (m_section != Section::Polygon) return;

    // A line with both keys is copied twice, a line with a key and "Data" as well: each test sees
    // every line.
    if (has(text, "HouseNumber=")) {
        startPoint();
        copyLine(text);
    }
    if (has(text, "StreetDesc=")) {
        startPoint();
        copyLine(text);
    }
    if (has(text, "Label=")) m_label.assign(text);
    if (has(text, "Data")) {
        // A data line gives the point a position when it holds a pair.
        const bool pair = has(text, "(");
        if (m_open) {
            appendDataLine(m_text, line);
            m_pointHasPair = m_pointHasPair || pair;
        } else if (m_firstData.empty()) {
            appendDataLine(m_firstData, line);
            m_firstDataHasPair = pair;
        }
    }
}

void AddressPoints::endOfInput() { endPoint(); }

Scan scanInput(ByteSource& input, ByteSink& copy, std::size_t lineLimit) {
    CopyingSource source(input, copy);
    LineReader reader(source, lineLimit);
    AddressPoints points;
    Line line;
    while (reader.next(line)) points.readLine(line);
    points.endOfInput();
    Scan scan{{}, points.withoutPosition()};
    scan.points = std::move(points).take();
    if (!scan.points.empty() && !source.endsWithLineEnd()) scan.points.insert(0, 1, '\n');
    return scan;
}

}  // namespace housepick
