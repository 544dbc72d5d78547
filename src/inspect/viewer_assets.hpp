#pragma once
// The files of the map viewer that `zelm serve` hands to the browser: its page, script and style, and
// the map library with its images, built into the program so that it needs nothing at run time and
// the page asks for nothing beyond the program.

#include <span>
#include <string_view>

namespace zelm::inspect {

struct Asset {
    std::string_view path;  // as requested, "/index.html"
    std::string_view contentType;
    std::span<const unsigned char> bytes;
};

[[nodiscard]] std::span<const Asset> viewerAssets();

}  // namespace zelm::inspect
