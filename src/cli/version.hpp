/*
 * Keeps the version text of the program in one constant.
 */
#pragma once

namespace zelm::cli {
inline constexpr const char* kVersion = "0.1.0";
}
