#pragma once
// Validation of a whole map file: everything the reader checks (every offset, count and
// cross-reference, the order of the sections, the file length) and what only a tool that follows the
// links needs (a link's vertex indices lie within its road's polyline).

#include <cstddef>
#include <optional>
#include <string>

#include "zelm/byte_view.hpp"
#include "zelm/map_reader.hpp"

namespace zelm::inspect {

struct CheckResult {
    bool ok = true;
    std::size_t offset = 0;  // where the first problem was found
    std::string problem;     // what it is, offset included
};

// Never reads outside file, whatever its bytes.
[[nodiscard]] CheckResult checkMap(ByteView file);

// The checks beyond the reader's on a file that readMap accepted; the first problem, or nothing.
[[nodiscard]] std::optional<CheckResult> checkLinks(const MapFile& map);

// A FormatError's message without the reader's "map file: " prefix.
[[nodiscard]] std::string problemText(const FormatError& error);

}  // namespace zelm::inspect
