#pragma once
// The output path that choosing an MP file proposes.

#include <string>
#include <string_view>

namespace zelm::app {

// The input path up to, not including, its last '.', followed by ".zelm". The '.' is searched in the
// whole path, folders included: "/my.maps/roads" proposes "/my.zelm", and a path without any '.'
// proposes ".zelm" alone (which the output-path fix-up at Convert then places beside the input).
[[nodiscard]] std::string outputPathForInput(std::string_view inputPath);

}  // namespace zelm::app
