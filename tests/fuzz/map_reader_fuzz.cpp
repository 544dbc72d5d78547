// Arbitrary bytes fed to the map file reader: it must return or throw FormatError, and never crash,
// read past the end of the data or take memory out of proportion to it.
#include <cstddef>
#include <cstdint>

#include "zelm/map_reader.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    try {
        const zelm::MapFile map = zelm::readMap(zelm::ByteView{data, size});
        // Follow the views the records keep, as a tool would.
        for (const zelm::LevelEntry& level : map.levels)
            for (const zelm::CellRecord& cell : level.cells) (void)level.cellOffset(cell.cell);
        for (const zelm::ShapeRecord& shape : map.polylines)
            for (std::size_t i = 0; i < shape.points.size(); ++i) (void)zelm::storedVertex(shape, i);
        (void)zelm::printableText(map.header, map.header.mapName);
    } catch (const zelm::FormatError&) {
    }
    return 0;
}
