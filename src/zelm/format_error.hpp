#pragma once
// A map file that deviates from the layout. Our own format is read strictly: every deviation is one of
// these, with the file offset where it was found.

#include <cstddef>
#include <stdexcept>
#include <string>

namespace zelm {

class FormatError : public std::runtime_error {
public:
    // A read of length bytes at `at` that the data, which ends at end, does not hold.
    FormatError(std::size_t at, std::size_t length, std::size_t end);
    // Any other deviation, found at `at`; what names it ("cell table of level 2 at 96, expected 120").
    FormatError(std::size_t at, const std::string& what);

    std::size_t offset;
};

}  // namespace zelm
