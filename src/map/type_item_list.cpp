#include "map/type_item_list.hpp"

#include <algorithm>
#include <cstdint>
#include <iterator>
#include <set>

#include "map/length_prefixed.hpp"

namespace zelm {

namespace {

struct Entered {
    std::string_view label;
    std::size_t labelAt = 0;
    std::uint32_t point = 0;
    std::int32_t level = 0;
};
struct ByLabel {
    bool operator()(const Entered& a, const Entered& b) const { return a.label < b.label; }
};
using EnteredList = std::multiset<Entered, ByLabel>;

void enter(EnteredList& items, const Entered& item) {
    const auto found = items.lower_bound(item);
    if (found == items.end()) {
        items.insert(items.end(), item);
    } else if (item.level > found->level) {
        return;
    } else if (item.level < found->level) {
        // The new label is not greater than the old one and greater than every label before it, so
        // the replaced item keeps its place in the order.
        const auto next = std::next(found);
        auto node = items.extract(found);
        node.value() = item;
        items.insert(next, std::move(node));
    } else {
        items.insert(found, item);
    }
}

// An item to sort and the first 8 bytes of its label as one big-endian number (0 past its end).
// Where these differ, the labels are ordered as they are: at the first byte in which they differ
// either both labels have bytes or the one that ended is a prefix of the other.
struct Sorted {
    std::uint64_t leading = 0;
    std::uint32_t item = 0;
};

std::uint64_t leadingBytes(std::string_view label) {
    std::uint64_t w = 0;
    const std::size_t n = std::min<std::size_t>(label.size(), 8);
    for (std::size_t i = 0; i < n; ++i) w |= std::uint64_t(static_cast<unsigned char>(label[i])) << (56 - 8 * i);
    return w;
}

}  // namespace

void TypeItemList::add(std::string_view label, std::uint32_t point, std::int32_t level) {
    m_items.push_back(TypeIndexItem{m_text.size(), point, level});
    detail::appendLengthPrefixed(m_text, label);
}

std::string_view TypeItemList::label(const TypeIndexItem& item) const {
    return detail::lengthPrefixedAt(m_text, item.labelAt);
}

void TypeItemList::settle() {
    if (settled()) return;
    std::vector<TypeIndexItem> order;
    const bool oneLevel = m_settled == 0 && std::all_of(m_items.begin(), m_items.end(), [&](const TypeIndexItem& i) {
                              return i.level == m_items.front().level;
                          });
    if (oneLevel) {
        // Of one level, every item is entered, each just before the first not less than it: by label,
        // equal labels the later-read first.
        // The labels are found once, and most comparisons are settled by their first 8 bytes.
        std::vector<std::string_view> labels(m_items.size());
        std::vector<Sorted> at(m_items.size());
        for (std::uint32_t i = 0; i < at.size(); ++i) {
            labels[i] = label(m_items[i]);
            at[i] = Sorted{leadingBytes(labels[i]), i};
        }
        std::sort(at.begin(), at.end(), [&](const Sorted& a, const Sorted& b) {
            if (a.leading != b.leading) return a.leading < b.leading;
            const int c = labels[a.item].compare(labels[b.item]);
            return c != 0 ? c < 0 : a.item > b.item;
        });
        order.reserve(m_items.size());
        for (const Sorted& i : at) order.push_back(m_items[i.item]);
    } else {
        EnteredList entered;
        for (std::size_t i = 0; i < m_items.size(); ++i) {
            const TypeIndexItem& item = m_items[i];
            const Entered e{label(item), item.labelAt, item.point, item.level};
            if (i < m_settled) entered.insert(entered.end(), e);
            else enter(entered, e);
        }
        order.reserve(entered.size());
        for (const Entered& e : entered) order.push_back(TypeIndexItem{e.labelAt, e.point, e.level});
    }
    // The text again in the items' order, without the labels of items that were not entered or replaced.
    std::string text;
    std::size_t bytes = 0;
    for (const TypeIndexItem& item : order) bytes += detail::lengthPrefixedBytes(label(item).size());
    text.reserve(bytes);
    for (TypeIndexItem& item : order) {
        const std::string_view l = label(item);
        item.labelAt = text.size();
        detail::appendLengthPrefixed(text, l);
    }
    m_text.swap(text);
    m_items.swap(order);
    m_settled = m_items.size();
}

}  // namespace zelm
