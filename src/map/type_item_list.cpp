#include "map/type_item_list.hpp"

#include <algorithm>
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
        std::vector<std::uint32_t> at(m_items.size());
        for (std::uint32_t i = 0; i < at.size(); ++i) at[i] = i;
        std::sort(at.begin(), at.end(), [&](std::uint32_t a, std::uint32_t b) {
            const int c = label(m_items[a]).compare(label(m_items[b]));
            return c != 0 ? c < 0 : a > b;
        });
        order.reserve(m_items.size());
        for (const std::uint32_t i : at) order.push_back(m_items[i]);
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
