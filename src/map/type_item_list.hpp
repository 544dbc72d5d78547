#pragma once
// The named points of one type for the name index, in ascending byte order of their labels. Each
// text is kept once, back to back in one buffer, so that the items cost a dozen bytes each.
//
// Points are added in reading order and put in place by settle(), once reading is done, as if each
// had been entered on its arrival: the first item whose label is not less than the new one decides.
// A lower level takes its place, a higher level is not entered, an equal level goes in just before it
// (equal labels side by side, the later-read first); with no such item the new one goes at the end.

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace zelm {

struct TypeIndexItem {
    std::size_t labelAt = 0;  // in the list's text: its length (see length_prefixed.hpp), then its bytes
    std::uint32_t point = 0;
    std::int32_t level = 0;  // the point's dataLevel; orders entries, never written
};

class TypeItemList {
public:
    void add(std::string_view label, std::uint32_t point, std::int32_t level);
    // Puts the items added since the last settle() in place (see above).
    void settle();
    [[nodiscard]] bool settled() const { return m_settled == m_items.size(); }

    // In their order once settled.
    [[nodiscard]] std::span<const TypeIndexItem> items() const { return m_items; }
    [[nodiscard]] std::size_t size() const { return m_items.size(); }
    [[nodiscard]] bool empty() const { return m_items.empty(); }
    [[nodiscard]] std::string_view label(const TypeIndexItem& item) const;
    // Where the label's bytes and length begin, to be fetched ahead of its reading.
    [[nodiscard]] const char* textStart(const TypeIndexItem& item) const { return m_text.data() + item.labelAt; }

private:
    std::string m_text;
    std::vector<TypeIndexItem> m_items;
    std::size_t m_settled = 0;  // the first items, in their order; the others in order of arrival
};

}  // namespace zelm
