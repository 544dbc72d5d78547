#pragma once
// Reading of the body of an MP file in parts, side by side. The file is cut at lines where one section
// ends and the next begins; each part is read on its own into a map of its own, as if the reading loop
// began there in the body of the map; the parts are then joined in file order. A cut holds only when
// the part before it was read to its last byte by the loop itself (no section reader ran into the
// cut); from the first cut that does not, the rest of the file is read again as one part. So the map
// is the same, record for record, as reading the whole file in one go.

#include <cstddef>
#include <cstdint>
#include <vector>

#include "mp/line_source.hpp"

namespace zelm {
struct MapData;
class StageContext;
}  // namespace zelm

namespace zelm::convert {

// Reads source from byte `from` (a position the reading loop reached in the body of the map, after
// lineBase line ends) to its end into the map, on up to `threads` worker threads; the calling
// thread pumps, moves the loading bar and sets the counters meanwhile. False when the user's abort
// ended it. The source must be random-access. Parts are minPartBytes long or more.
bool readBodyInParts(MapData& map, StageContext& context, const mp::ByteSource& source, std::uint64_t from,
                     std::uint32_t lineBase, int threads, std::uint64_t minPartBytes);

// The cuts readBodyInParts would try for `parts` parts of [from, size): ascending offsets after
// `from`, each the start of a line that begins with a section head and follows a line holding "[END".
[[nodiscard]] std::vector<std::uint64_t> findCuts(const mp::ByteSource& source, std::uint64_t from, std::uint64_t size,
                                                  std::size_t parts);

}  // namespace zelm::convert
