/*
 * Does the integer arithmetic behind converting dialog units to pixels.
 */
#include "app/dialog_units.hpp"

#include <cstdint>
#include <cstdlib>

namespace zelm::app {

DialogBaseUnits baseUnitsFromFont(int alphabetWidth, int height) { return {(alphabetWidth / 26 + 1) / 2, height}; }

int mulDiv(int a, int b, int c) {
    if (c == 0) return 0;
    const std::int64_t product = std::int64_t{a} * b;
    const std::int64_t divisor = c;
    // Adding half the divisor rounds: 7 * 6 / 4 gives (42 + 2) / 4 = 11, and -7 gives -11.
    const std::int64_t magnitude = (std::llabs(product) + std::llabs(divisor) / 2) / std::llabs(divisor);
    return int((product < 0) != (divisor < 0) ? -magnitude : magnitude);
}

}  // namespace zelm::app
