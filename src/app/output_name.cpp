/*
 * Swaps the input path's last extension for .zelm as plain text: "a.b.mp" gives "a.b.zelm".
 */
#include "app/output_name.hpp"

namespace zelm::app {

std::string outputPathForInput(std::string_view inputPath) {
    const std::size_t dot = inputPath.rfind('.');
    std::string out(dot == std::string_view::npos ? std::string_view{} : inputPath.substr(0, dot));
    out += ".zelm";
    return out;
}

}  // namespace zelm::app
