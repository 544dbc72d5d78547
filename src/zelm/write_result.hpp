#pragma once
// What writing a map file tells of the file beyond its bytes: the directory it wrote, the bytes of
// each part (which the build report prints) and where each level's cell table lies.

#include <cstdint>
#include <vector>

#include "zelm/section_directory.hpp"

namespace zelm {

// Bytes written to the file, by part; none of them covers the header, the directory, the level
// table, the link and road tables or the two indexes. Counters wrap at 2^32, as u32 arithmetic does.
struct MapStats {
    std::uint32_t pointBytes = 0;      // every point record: 13 + its label bytes
    std::uint32_t polylineBytes = 0;   // every polyline record: 7 + label bytes + geometry bytes
    std::uint32_t polygonBytes = 0;    // every polygon record: 7 + geometry bytes
    std::uint32_t cellBytes = 0;       // every cell record: 12 + 4 per object it lists
    std::uint32_t cellTableBytes = 0;  // every level: 4 per cell
    std::uint32_t polygonGeometryBytes = 0;
    std::uint32_t polylineGeometryBytes = 0;
    std::uint32_t polygonLabelBytes = 0;  // always 0: a polygon's label is never stored
    std::uint32_t polylineLabelBytes = 0;

    MapStats& operator+=(const MapStats& o) {
        pointBytes += o.pointBytes;
        polylineBytes += o.polylineBytes;
        polygonBytes += o.polygonBytes;
        cellBytes += o.cellBytes;
        cellTableBytes += o.cellTableBytes;
        polygonGeometryBytes += o.polygonGeometryBytes;
        polylineGeometryBytes += o.polylineGeometryBytes;
        polygonLabelBytes += o.polygonLabelBytes;
        polylineLabelBytes += o.polylineLabelBytes;
        return *this;
    }
    bool operator==(const MapStats&) const = default;
};

struct WriteResult {
    SectionDirectory directory;
    MapStats stats;
    std::vector<std::uint32_t> cellTableOffsets;  // one per level, in level order
};

}  // namespace zelm
