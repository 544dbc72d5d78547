#pragma once
// What a label of an MP map says once its codes are read. MP labels carry codes written as text,
// "~[0x05]O2 Kongens Nytorv" or "Pic de Sotllo~[0x1f]3072", or as the control byte of the same value:
// a highway shield code makes the word after it a road number drawn in a shield, the elevation code
// makes the number after it a height, and every other code only separates words. None of them is
// ever drawn as written.

#include <cstdint>
#include <string>
#include <string_view>

namespace zelm::inspect {

// The shapes a road number is drawn in, from the shield codes 0x01 to 0x06 (0x2a to 0x2f are the
// same six shields).
enum class Shield : std::uint8_t { none, motorway, national, regional, box, major, minor };

struct LabelText {
    std::string name;  // the words, codes removed and blanks collapsed; may be empty
    Shield shield = Shield::none;
    std::string shieldRef;  // the road number of a shield ("E47", "CG2")
    std::string elevation;  // a height rounded to whole units ("2644"), empty when none

    // What a name label shows: the name, and the height after it.
    [[nodiscard]] std::string shown() const;
};

// utf8: a label decoded from the map file.
[[nodiscard]] LabelText readLabelText(std::string_view utf8);

}  // namespace zelm::inspect
