#pragma once
// The section directory: eleven u32 fields right after the header, the offsets and counts of the
// sections that follow, in file order.

#include <cstdint>

namespace zelm {

struct SectionDirectory {
    std::uint32_t levelTableOffset = 0;  // always the directory's own offset + 44
    std::uint32_t levelCount = 0;
    std::uint32_t roadTableOffset = 0;
    std::uint32_t roadCount = 0;
    std::uint32_t linkTableOffset = 0;
    std::uint32_t linkCount = 0;
    std::uint32_t nodeCount = 0;  // nodes have no records: links name them by index below this count
    std::uint32_t streetIndexOffset = 0;
    std::uint32_t streetCount = 0;
    std::uint32_t typeIndexOffset = 0;
    std::uint32_t typeCount = 0;
};

}  // namespace zelm
