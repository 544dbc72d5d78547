#pragma once
// The section directory: eleven u32 fields right after the header, the offsets and counts of the
// sections that follow. Its fields are listed once, in file order, in kDirectoryFieldTable: the writer
// patches them, the reader reads them and the inspection tool prints them from that table.

#include <array>
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "zelm/layout.hpp"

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

struct DirectoryField {
    std::uint32_t SectionDirectory::*member;
    // What the field gives: the offset of a section, named as messages name the section, or a count
    // of entries, named in the plural.
    enum class Kind { offset, count } kind;
    std::string_view name;
};

inline constexpr std::array<DirectoryField, kDirectoryFields> kDirectoryFieldTable = {{
    {&SectionDirectory::levelTableOffset, DirectoryField::Kind::offset, "level table"},
    {&SectionDirectory::levelCount, DirectoryField::Kind::count, "levels"},
    {&SectionDirectory::roadTableOffset, DirectoryField::Kind::offset, "road table"},
    {&SectionDirectory::roadCount, DirectoryField::Kind::count, "roads"},
    {&SectionDirectory::linkTableOffset, DirectoryField::Kind::offset, "link table"},
    {&SectionDirectory::linkCount, DirectoryField::Kind::count, "links"},
    {&SectionDirectory::nodeCount, DirectoryField::Kind::count, "nodes"},
    {&SectionDirectory::streetIndexOffset, DirectoryField::Kind::offset, "street index"},
    {&SectionDirectory::streetCount, DirectoryField::Kind::count, "streets"},
    {&SectionDirectory::typeIndexOffset, DirectoryField::Kind::offset, "type index"},
    {&SectionDirectory::typeCount, DirectoryField::Kind::count, "types"},
}};

// The table's entry of a field.
[[nodiscard]] constexpr const DirectoryField& directoryField(std::uint32_t SectionDirectory::*member) {
    for (const DirectoryField& field : kDirectoryFieldTable)
        if (field.member == member) return field;
    return kDirectoryFieldTable.front();  // unreachable: every member has its entry
}

// Where a field lies, counted from the start of the directory.
[[nodiscard]] constexpr std::size_t directoryFieldAt(std::uint32_t SectionDirectory::*member) {
    for (std::size_t i = 0; i < kDirectoryFieldTable.size(); ++i)
        if (kDirectoryFieldTable[i].member == member) return 4 * i;
    return kDirectoryBytes;  // unreachable: every member has its entry
}

static_assert(directoryFieldAt(&SectionDirectory::levelTableOffset) == 0);
static_assert(directoryFieldAt(&SectionDirectory::linkTableOffset) == 16);
static_assert(directoryFieldAt(&SectionDirectory::typeCount) == kDirectoryBytes - 4);
static_assert(sizeof(SectionDirectory) == kDirectoryBytes, "one table entry per field");

}  // namespace zelm
