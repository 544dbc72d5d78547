#include "map/street_index.hpp"

#include <algorithm>
#include <cassert>
#include <cstring>
#include <limits>
#include <memory>

#include "base/memory_policy.hpp"
#include "base/short_copy.hpp"
#include "map/errors.hpp"
#include "map/length_prefixed.hpp"

namespace zelm {

namespace {

// A word of 8 bytes of a text, as a little-endian load gives them.
std::uint64_t wordAt(const char* bytes) {
    std::uint64_t w = 0;
    std::memcpy(&w, bytes, 8);
    return w;
}

// Whether two names of n bytes each are the same, 8 bytes at a time (the last word ending at their end).
bool sameName(const char* a, const char* b, std::size_t n) {
    if (n < 8) {
        for (std::size_t i = 0; i < n; ++i)
            if (a[i] != b[i]) return false;
        return true;
    }
    for (std::size_t at = 0; at + 8 < n; at += 8)
        if (wordAt(a + at) != wordAt(b + at)) return false;
    return wordAt(a + n - 8) == wordAt(b + n - 8);
}

// A street name's hash, from words of 8 bytes (the last one ending at the name's end), so that the
// look-up of a name of a few dozen bytes costs a few multiplications. The low bits are mixed too:
// the table takes only those.
std::uint32_t hashOf(std::string_view name) {
    constexpr std::uint64_t kMultiplier = 0x9E3779B97F4A7C15u;
    const auto word = [&](std::size_t at) { return wordAt(name.data() + at); };
    const std::size_t n = name.size();
    std::uint64_t h = n * kMultiplier;
    if (n >= 8) {
        std::size_t at = 0;
        for (; at + 8 < n; at += 8) h = (h ^ word(at)) * kMultiplier;
        h = (h ^ word(n - 8)) * kMultiplier;
    } else {
        std::uint64_t w = 0;
        for (std::size_t i = 0; i < n; ++i) w |= std::uint64_t(static_cast<unsigned char>(name[i])) << (8 * i);
        h = (h ^ w) * kMultiplier;
    }
    h ^= h >> 32;
    h *= 0xBF58476D1CE4E5B9u;
    return std::uint32_t(h >> 32 ^ h);
}

// The order of a house as far as 8 bytes of key tell it: the value, the number's first 7 bytes (0 past
// its end) and its length, or 8 for any longer number. Numbers of at most 7 bytes are equal when
// their keys are and ordered as their keys are: where two keys agree on the bytes, the shorter number
// is a prefix of the other. Longer numbers that agree on the first 7 bytes have equal keys and are
// ordered by all their bytes.
struct HouseKey {
    static constexpr std::size_t kBytes = 7;
    std::uint64_t high = 0;  // value, bytes 0..3
    std::uint32_t low = 0;   // bytes 4..6, length

    HouseKey(std::int32_t value, std::string_view number) {
        std::uint64_t bytes = std::min(number.size(), kBytes + 1);
        for (std::size_t i = 0; i < std::min(number.size(), kBytes); ++i)
            bytes |= std::uint64_t(static_cast<unsigned char>(number[i])) << (56 - 8 * i);
        set(value, bytes);
    }
    // The key of the number whose length begins at `at` in `text`: when its length takes one byte
    // and 8 bytes from there lie inside the text (its closing 0 included), the length and the first 7
    // bytes come in one load.
    HouseKey(std::int32_t value, std::string_view text, std::size_t at) {
        const auto length = static_cast<unsigned char>(text[at]);
        if (length < detail::kMoreLength && at + 8 <= text.size() + 1) {
            const std::uint64_t word = __builtin_bswap64(wordAt(text.data() + at)) << 8;
            const std::uint64_t kept = length >= kBytes ? ~std::uint64_t(0) << 8
                                       : length == 0    ? 0
                                                        : ~std::uint64_t(0) << (64 - 8 * length);
            set(value, (word & kept) | std::min<std::uint64_t>(length, kBytes + 1));
        } else {
            *this = HouseKey(value, detail::lengthPrefixedAt(text, at));
        }
    }
    void set(std::int32_t value, std::uint64_t bytes) {
        high = std::uint64_t(std::uint32_t(value) ^ 0x80000000u) << 32 | bytes >> 32;
        low = std::uint32_t(bytes);
    }
    [[nodiscard]] bool whole() const { return (low & 0xFF) <= kBytes; }
    [[nodiscard]] bool operator<(const HouseKey& o) const { return high != o.high ? high < o.high : low < o.low; }
    [[nodiscard]] bool sameAs(const HouseKey& o) const { return high == o.high && low == o.low; }
    [[nodiscard]] std::uint32_t hash() const {
        return std::uint32_t((high ^ (std::uint64_t(low) * 0x9E3779B97F4A7C15u)) * 0xBF58476D1CE4E5B9u >> 32);
    }
};

}  // namespace

namespace detail {

void StreetText::append(std::string_view text) {
    char* const to = room(text.size());
    if (!text.empty()) std::memcpy(to, text.data(), text.size());
    used(text.size());
}

void StreetText::reserve(std::size_t bytes) {
    if (bytes + kRoom > m_capacity) reallocate(bytes + kRoom);
}

void StreetText::shrinkToFit() {
    if (m_bytes != nullptr && m_size + kRoom < m_capacity) reallocate(m_size + kRoom);
}

void StreetText::grow(std::size_t bytes) { reallocate(std::max(m_size + bytes + kRoom, 2 * m_capacity)); }

void StreetText::reallocate(std::size_t capacity) {
    char* const bytes = new char[capacity];
    if (m_size != 0) std::memcpy(bytes, m_bytes, m_size);
    bytes[m_size] = 0;
    delete[] m_bytes;
    m_bytes = bytes;
    m_capacity = capacity;
}

}  // namespace detail

std::string_view Street::number(const HouseEntry& house) const {
    return detail::lengthPrefixedAt(m_text.view(), house.numberAt);
}

std::uint32_t StreetIndex::streetOf(std::string_view name) { return findOrAddStreet(name); }

void StreetIndex::add(std::uint32_t street, std::string_view number, std::uint32_t point, std::int32_t value) {
    addHouse(m_streets[street], number, point, value);
}

void StreetIndex::add(std::string_view street, std::string_view number, std::uint32_t point, std::int32_t value) {
    addHouse(m_streets[findOrAddStreet(street)], number, point, value);
}

inline std::uint32_t StreetIndex::findOrAddStreet(std::string_view name) {
    if (m_byName.size() != m_streets.size()) {
        base::FlatTable<Slot, SlotTraits> table(m_streets.size());
        for (std::uint32_t s = 0; s < m_streets.size(); ++s)
            table.findOrAdd(
                hashOf(m_streets[s].name()), [](const Slot&) { return false; },
                Slot{hashOf(m_streets[s].name()), s + 1});
        m_byName.swap(table);
    }
    const std::uint32_t hash = hashOf(name);
    const auto [slot, added] = m_byName.findOrAdd(
        hash,
        [&](const Slot& s) {
            if (s.hash != hash) return false;
            const Street& street = m_streets[s.numberPlusOne - 1];
            return street.m_nameSize == name.size() && sameName(street.m_text.data(), name.data(), name.size());
        },
        Slot{hash, std::uint32_t(m_streets.size() + 1)});
    if (added) {
        Street& street = m_streets.emplace_back();
        street.m_text.append(name);
        street.m_nameSize = std::uint32_t(name.size());
        // A new street goes after the others until the next sort.
        if (m_streets.size() > 1 && m_streets[m_streets.size() - 2].name() > name) m_sorted = false;
    }
    return slot->numberPlusOne - 1;
}

inline void StreetIndex::addHouse(Street& s, std::string_view number, std::uint32_t point, std::int32_t value) {
    // Offsets into a street's text are 32 bits: a street that long would hold tens of millions of
    // houses, far more than a map file can give one street.
    if (s.m_text.size() + detail::lengthPrefixedBytes(number.size()) > std::numeric_limits<std::uint32_t>::max())
        throw MapLimitError{MapLimitError::Kind::houses, s.m_houses.size() + 1};
    s.m_houses.push_back(HouseEntry{std::uint32_t(s.m_text.size()), point, value});
    const std::size_t n = number.size();
    if (n < detail::kMoreLength) {
        // A number of one length byte is written in one piece, its bytes copied in pieces of fixed
        // size (the last one ending at its end, read inside it) into the room the text keeps.
        char* const prefixed = s.m_text.room(n + 1);
        prefixed[0] = char(n);
        base::copyInPieces(prefixed + 1, number.data(), n);
        s.m_text.used(n + 1);
    } else {
        std::string prefixed;
        detail::appendLengthPrefixed(prefixed, number);
        s.m_text.append(prefixed);
    }
    m_sorted = false;
}

template <class F>
void StreetIndex::forStreets(const base::ForEach& forEach, const F& f) {
    constexpr std::size_t kTasks = 16;
    const std::size_t tasks = std::min(kTasks, m_streets.size());
    forEach(tasks, [&](std::size_t task) {
        for (std::size_t s = task; s < m_streets.size(); s += tasks) f(s);
    });
}

void StreetIndex::take(const std::vector<StreetIndex*>& parts, const base::ForEach& forEach) {
    if (empty() && parts.size() == 1) {
        std::swap(m_streets, parts[0]->m_streets);
        m_byName.swap(parts[0]->m_byName);
        std::swap(m_sorted, parts[0]->m_sorted);
        parts[0]->clear();
        return;
    }
    // The streets of the parts that each street of this index takes, in the order of the parts.
    struct Source {
        std::uint32_t part = 0;
        std::uint32_t street = 0;
    };
    std::vector<std::uint32_t> first;  // of each street, in sources; then the end
    std::vector<Source> sources;
    {
        std::vector<std::vector<std::uint32_t>> numbers(parts.size());  // of each street of a part
        for (std::size_t p = 0; p < parts.size(); ++p) {
            numbers[p].reserve(parts[p]->m_streets.size());
            for (const Street& street : parts[p]->m_streets) {
                const std::uint32_t s = streetOf(street.name());
                if (s >= first.size()) first.resize(s + 1);
                ++first[s];
                numbers[p].push_back(s);
            }
        }
        std::uint32_t laid = 0;
        for (std::uint32_t& f : first) f = laid += f;  // the end, until the sources are in
        first.push_back(laid);
        sources.resize(laid);
        for (std::size_t p = parts.size(); p-- > 0;)
            for (std::size_t k = numbers[p].size(); k-- > 0;)
                sources[--first[numbers[p][k]]] = Source{std::uint32_t(p), std::uint32_t(k)};
    }
    forStreets(forEach, [&](std::size_t s) {
        if (s + 1 >= first.size()) return;
        Street& into = m_streets[s];
        const auto from = [&](const Source& source) -> Street& { return parts[source.part]->m_streets[source.street]; };
        if (into.m_houses.empty() && first[s + 1] - first[s] == 1) {
            std::swap(into, from(sources[first[s]]));
            return;
        }
        std::size_t houses = into.m_houses.size();
        std::size_t text = into.m_text.size();
        for (std::uint32_t i = first[s]; i < first[s + 1]; ++i) {
            const Street& part = from(sources[i]);
            houses += part.m_houses.size();
            text += part.m_text.size() - part.m_nameSize;
        }
        if (text > std::numeric_limits<std::uint32_t>::max()) throw MapLimitError{MapLimitError::Kind::houses, houses};
        into.m_houses.reserve(houses);
        into.m_text.reserve(text);
        for (std::uint32_t i = first[s]; i < first[s + 1]; ++i) {
            Street& part = from(sources[i]);
            assert(part.m_sorted == 0 && "a part's houses in their order of arrival");
            // The part's numbers move along with the bytes after its name.
            const auto shift = std::uint32_t(into.m_text.size() - part.m_nameSize);
            into.m_text.append(part.m_text.view().substr(part.m_nameSize));
            for (HouseEntry h : part.m_houses) {
                h.numberAt += shift;
                into.m_houses.push_back(h);
            }
            part = Street{};
        }
    });
    for (StreetIndex* part : parts) part->clear();
    m_sorted = false;
}

void StreetIndex::shiftPoints(std::uint32_t by) {
    for (Street& s : m_streets)
        for (HouseEntry& h : s.m_houses) h.point += by;
}

void StreetIndex::sort(const base::ForEach& forEach) {
    if (m_sorted) return;
    const auto sortHouses = [](Street& s) {
        const std::size_t n = s.m_houses.size();
        const std::uint32_t sorted = s.m_sorted;
        if (sorted == n) return;
        // Of equal houses the newest goes first. Those added since the last sort are newer than the
        // houses in order, and newer the later they came; the houses in order are newer the nearer
        // they stand to the front.
        const auto age = [&](std::uint32_t at) {
            return at < sorted ? std::uint32_t(n) - sorted + at : std::uint32_t(n) - 1 - at;
        };
        // Houses of equal keys are grouped first, by a hash of the key, so that only the distinct keys
        // are sorted: a street holds each number once or a few times, and a map made of copies of a
        // region each number once per copy.
        struct Group {
            HouseKey key;
            std::uint32_t count = 0;
            std::uint32_t first = 0;  // of its houses in `at`
        };
        // Room for as many groups as houses, up to a bound: a street's table then never grows, and a
        // street of millions of houses still takes no more than it gives.
        constexpr std::size_t kGroupRoom = std::size_t(1) << 16;
        std::vector<Group> groups;
        groups.reserve(std::min(n, kGroupRoom));
        // The helpers are written before they are read: no need to fill them first.
        const std::unique_ptr<std::uint32_t[]> groupOf(new std::uint32_t[n]);
        {
            base::FlatTable<Slot, SlotTraits> table(std::min(n, kGroupRoom));
            for (std::uint32_t i = 0; i < n; ++i) {
                const HouseKey key(s.m_houses[i].value, s.m_text.view(), s.m_houses[i].numberAt);
                const std::uint32_t hash = key.hash();
                const auto [slot, added] = table.findOrAdd(
                    hash, [&](const Slot& g) { return g.hash == hash && groups[g.numberPlusOne - 1].key.sameAs(key); },
                    Slot{hash, std::uint32_t(groups.size() + 1)});
                if (added) groups.push_back(Group{key});
                ++groups[slot->numberPlusOne - 1].count;
                groupOf[i] = slot->numberPlusOne - 1;
            }
        }
        std::vector<std::uint32_t> order(groups.size());
        for (std::uint32_t g = 0; g < order.size(); ++g) order[g] = g;
        std::sort(order.begin(), order.end(),
                  [&](std::uint32_t a, std::uint32_t b) { return groups[a].key < groups[b].key; });
        std::uint32_t laid = 0;
        for (const std::uint32_t g : order) {
            groups[g].first = laid;
            laid += groups[g].count;
        }
        // The houses' positions, grouped, each group in descending order of position: the order of
        // age when all of them are in order of arrival. Each group's `first` serves as its cursor and
        // ends at the group's end.
        const std::unique_ptr<std::uint32_t[]> at(new std::uint32_t[n]);
        for (std::uint32_t i = std::uint32_t(n); i-- > 0;) at[groups[groupOf[i]].first++] = i;
        for (const Group& g : groups) {
            if (g.count < 2) continue;
            std::uint32_t* const end = at.get() + g.first;
            std::uint32_t* const begin = end - g.count;
            if (!g.key.whole()) {
                // Numbers longer than a key holds, equal in their first bytes: all their bytes tell.
                std::sort(begin, end, [&](std::uint32_t a, std::uint32_t b) {
                    const int c = s.number(s.m_houses[a]).compare(s.number(s.m_houses[b]));
                    return c != 0 ? c < 0 : age(a) < age(b);
                });
            } else if (sorted != 0) {
                std::sort(begin, end, [&](std::uint32_t a, std::uint32_t b) { return age(a) < age(b); });
            }
        }
        std::vector<HouseEntry> houses;
        houses.reserve(n);
        for (std::size_t i = 0; i < n; ++i) houses.push_back(s.m_houses[at[i]]);
        s.m_houses.swap(houses);
        s.m_text.shrinkToFit();
        s.m_sorted = std::uint32_t(n);
    };
    forStreets(forEach, [&](std::size_t s) { sortHouses(m_streets[s]); });
    std::sort(m_streets.begin(), m_streets.end(), [](const Street& a, const Street& b) { return a.name() < b.name(); });
    base::freeAll(m_byName);
    m_sorted = true;
}

const Street* StreetIndex::find(std::string_view name) const {
    assert(m_sorted);
    const auto it = std::lower_bound(m_streets.begin(), m_streets.end(), name,
                                     [](const Street& s, std::string_view n) { return s.name() < n; });
    return it != m_streets.end() && it->name() == name ? &*it : nullptr;
}

std::size_t StreetIndex::houseCount() const {
    std::size_t n = 0;
    for (const Street& s : m_streets) n += s.m_houses.size();
    return n;
}

void StreetIndex::clear() {
    base::freeAll(m_streets);
    base::freeAll(m_byName);
    m_sorted = true;
}

}  // namespace zelm
