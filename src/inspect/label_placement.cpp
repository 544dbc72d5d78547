#include "inspect/label_placement.hpp"

#include <algorithm>
#include <cmath>

namespace zelm::inspect {

namespace {

// About the height of two lines of text: a glyph box meets one to four buckets.
constexpr double kBucket = 32;

std::size_t bucketCount(double extent) { return std::size_t(std::max(1.0, std::ceil(extent / kBucket))); }

}  // namespace

LabelSpace::LabelSpace(double width, double height)
    : m_width(width), m_height(height), m_columns(bucketCount(width)), m_rows(bucketCount(height)),
      m_buckets(m_columns * m_rows) {}

LabelSpace::Range LabelSpace::bucketsOf(const LabelBox& box) const {
    const auto bucket = [](double v, std::size_t n) {
        return std::min(n - 1, std::size_t(std::max(0.0, std::floor(v / kBucket))));
    };
    return {bucket(box.x0, m_columns), bucket(box.x1, m_columns), bucket(box.y0, m_rows), bucket(box.y1, m_rows)};
}

bool LabelSpace::fits(std::span<const LabelBox> boxes) const {
    for (const LabelBox& box : boxes) {
        if (!(box.x0 >= 0 && box.y0 >= 0 && box.x1 <= m_width && box.y1 <= m_height)) return false;  // NaN too
        const Range r = bucketsOf(box);
        for (std::size_t row = r.r0; row <= r.r1; ++row) {
            for (std::size_t column = r.c0; column <= r.c1; ++column) {
                for (const std::uint32_t i : m_buckets[row * m_columns + column]) {
                    if (box.overlaps(m_boxes[i])) return false;
                }
            }
        }
    }
    return true;
}

void LabelSpace::place(std::span<const LabelBox> boxes) {
    for (const LabelBox& box : boxes) {
        const auto index = std::uint32_t(m_boxes.size());
        m_boxes.push_back(box);
        const Range r = bucketsOf(box);
        for (std::size_t row = r.r0; row <= r.r1; ++row) {
            for (std::size_t column = r.c0; column <= r.c1; ++column)
                m_buckets[row * m_columns + column].push_back(index);
        }
    }
}

bool LabelSpace::nameNear(const std::string& name, double x, double y, double spacing) const {
    const auto it = m_names.find(name);
    if (it == m_names.end()) return false;
    // A name is placed again only this far from its other places, so the list of one name stays as
    // short as the picture is large in units of `spacing`.
    return std::any_of(it->second.begin(), it->second.end(),
                       [&](const Spot& s) { return std::hypot(s.x - x, s.y - y) < spacing; });
}

void LabelSpace::placeName(const std::string& name, double x, double y) { m_names[name].push_back({x, y}); }

}  // namespace zelm::inspect
