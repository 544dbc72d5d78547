#pragma once
// Where labels may still go on a picture. Each placed label covers a few axis-parallel boxes (one per
// glyph for a name along a street, one for a point's name or a shield); a new label is placed only
// when all its boxes lie inside the picture and meet no box placed before, so no two labels ever
// overlap, and only when no label of the same name was placed near by, so a name shows at most once
// in each part of the picture.
//
// The boxes sit in a grid of buckets, so a test costs what the boxes near by cost and a picture full
// of labels stays linear in the labels tried.

#include <cstdint>
#include <span>
#include <string>
#include <unordered_map>
#include <vector>

namespace zelm::inspect {

struct LabelBox {
    double x0 = 0, y0 = 0, x1 = 0, y1 = 0;  // pixels, x0 <= x1 and y0 <= y1

    // Boxes that only touch do not overlap.
    [[nodiscard]] bool overlaps(const LabelBox& o) const { return x0 < o.x1 && o.x0 < x1 && y0 < o.y1 && o.y0 < y1; }
};

class LabelSpace {
public:
    LabelSpace(double width, double height);

    // The boxes lie inside the picture and meet no placed box.
    [[nodiscard]] bool fits(std::span<const LabelBox> boxes) const;
    void place(std::span<const LabelBox> boxes);

    // A label of this name was placed less than `spacing` pixels from (x, y).
    [[nodiscard]] bool nameNear(const std::string& name, double x, double y, double spacing) const;
    void placeName(const std::string& name, double x, double y);

private:
    struct Range {
        std::size_t c0, c1, r0, r1;  // buckets, inclusive
    };
    [[nodiscard]] Range bucketsOf(const LabelBox& box) const;

    double m_width;
    double m_height;
    std::size_t m_columns;
    std::size_t m_rows;
    std::vector<LabelBox> m_boxes;
    std::vector<std::vector<std::uint32_t>> m_buckets;  // row-major; indices into m_boxes
    struct Spot {
        double x, y;
    };
    std::unordered_map<std::string, std::vector<Spot>> m_names;
};

}  // namespace zelm::inspect
