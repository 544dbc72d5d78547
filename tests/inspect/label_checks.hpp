#pragma once
// What every drawing's labels must be: inside the picture, none over another, and no MP label code
// (or any control character) among the texts drawn.

#include <gtest/gtest.h>
#include <string>
#include <vector>

#include "inspect/labels.hpp"

namespace zelm::inspect::test {

inline bool drawnRaw(const std::string& text) {
    if (text.find("~[") != std::string::npos) return true;
    for (const char c : text)
        if (static_cast<unsigned char>(c) < 0x20) return true;
    return false;
}

// Every box against every box of the other labels: the straightforward test that the label space's
// buckets stand in for.
inline void expectLegible(const std::vector<PlacedLabel>& labels, const Viewport& view) {
    for (std::size_t i = 0; i < labels.size(); ++i) {
        const PlacedLabel& a = labels[i];
        EXPECT_FALSE(drawnRaw(a.text)) << "label '" << a.text << "'";
        EXPECT_FALSE(a.boxes.empty()) << "label '" << a.text << "'";
        for (const LabelBox& b : a.boxes) {
            EXPECT_TRUE(b.x0 >= 0 && b.y0 >= 0 && b.x1 <= view.width && b.y1 <= view.height)
                << "label '" << a.text << "'";
        }
        for (std::size_t j = i + 1; j < labels.size(); ++j) {
            for (const LabelBox& p : a.boxes) {
                for (const LabelBox& q : labels[j].boxes) {
                    if (p.overlaps(q)) {
                        ADD_FAILURE() << "labels '" << a.text << "' and '" << labels[j].text << "' overlap";
                        return;
                    }
                }
            }
        }
    }
}

}  // namespace zelm::inspect::test
