/*
 * Builds the message texts of the typed errors and fills the fields that a handler reads. Limit
 * and write errors name their cause in the text; the two memory factories keep the fixed text and
 * set just the fields of their cause.
 */
#include "map/errors.hpp"

#include <cstring>

namespace zelm {

namespace {
const char* kindName(MapLimitError::Kind kind) {
    switch (kind) {
        case MapLimitError::Kind::levels: return "levels";
        case MapLimitError::Kind::vertices: return "vertices";
        case MapLimitError::Kind::houses: return "houses";
        case MapLimitError::Kind::fileSize: return "file size";
    }
    return "limit";
}
}  // namespace

// The text holds the kind and the value, as in "map limit: vertices 70000"; the source line is
// kept in its field alone.
MapLimitError::MapLimitError(Kind k, std::uint64_t v, std::uint32_t line)
    : std::runtime_error(std::string("map limit: ") + kindName(k) + " " + std::to_string(v)), kind(k), value(v),
      sourceLine(line) {}

OutOfMemoryError OutOfMemoryError::grid(std::uint32_t level, double cells) {
    OutOfMemoryError e;
    e.cause = Cause::grid;
    e.level = level;
    e.cells = cells;
    return e;
}

OutOfMemoryError OutOfMemoryError::lists(std::uint64_t entries, std::uint64_t limitBytes) {
    OutOfMemoryError e;
    e.cause = Cause::lists;
    e.entries = entries;
    e.limitBytes = limitBytes;
    return e;
}

// The base is built before the members, so the text has used p before the move empties it.
WriteError::WriteError(std::string p, int e)
    : std::runtime_error("cannot write '" + p + "': " + std::strerror(e)), path(std::move(p)), errorNumber(e) {}

}  // namespace zelm
