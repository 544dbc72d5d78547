#include "base/flat_table.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <map>
#include <random>
#include <string>
#include <unordered_map>
#include <vector>

namespace zelm::base {
namespace {

// Few distinct hashes, all of them with equal low bits now and then: long probes that wrap around
// the end of the array, and entries of one hash scattered by the growing.
struct PoorHash {
    std::size_t operator()(std::uint32_t key) const { return key % 7 == 0 ? 0 : (key % 13) << 3; }
};

TEST(FlatTable, MapAgreesWithTheStandardMapOnRandomInput) {
    std::mt19937 engine(42);
    const auto random = [&] { return std::uint32_t(engine()); };
    for (int round = 0; round < 50; ++round) {
        SCOPED_TRACE("round " + std::to_string(round));
        const std::size_t expected = random() % 40;
        FlatMap<std::uint32_t, std::uint64_t, PoorHash> table(expected);
        std::unordered_map<std::uint32_t, std::uint64_t> reference;
        const std::uint32_t keys = 1 + random() % 300;
        for (std::uint64_t step = 0; step < 600; ++step) {
            const std::uint32_t key = random() % keys;
            if (random() % 3 == 0) {
                std::uint64_t* found = table.find(key);
                const auto it = reference.find(key);
                ASSERT_EQ(found != nullptr, it != reference.end()) << "key " << key;
                if (found != nullptr) {
                    EXPECT_EQ(*found, it->second);
                }
            } else {
                std::uint64_t& value = table[key];
                ASSERT_EQ(value, reference[key]) << "key " << key;  // 0 when just entered
                value += step;
                reference[key] += step;
            }
            ASSERT_EQ(table.size(), reference.size());
        }
        for (std::uint32_t key = 0; key < keys + 5; ++key) {
            const std::uint64_t* found = table.find(key);
            ASSERT_EQ(found != nullptr, reference.count(key) == 1) << "key " << key;
            if (found != nullptr) {
                EXPECT_EQ(*found, reference.at(key));
            }
        }
    }
}

// Entries that hold a record's number and its key's hash only, the key staying in the record: the
// test of a match reads the record. Distinct keys of one hash must each get a number of their own.
struct NumberSlot {
    std::uint32_t hash = 0;
    std::uint32_t numberPlusOne = 0;  // 0: free
};
struct NumberSlotTraits {
    static bool taken(const NumberSlot& s) { return s.numberPlusOne != 0; }
    static std::size_t hash(const NumberSlot& s) { return s.hash; }
};

TEST(FlatTable, NumbersRecordsByKeysTheyHold) {
    std::mt19937 engine(7);
    const auto random = [&] { return std::uint32_t(engine()); };
    std::vector<std::string> records;  // the keys, in order of first appearance
    std::map<std::string, std::uint32_t> reference;
    FlatTable<NumberSlot, NumberSlotTraits> table;
    const std::size_t startCapacity = table.capacity();
    for (int step = 0; step < 5000; ++step) {
        std::string key(1 + random() % 4, 'a');
        for (char& c : key) c = char('a' + random() % 5);
        const auto hash = std::uint32_t(key.size());  // colliding on purpose
        const auto next = std::uint32_t(records.size());
        const auto [slot, added] = table.findOrAdd(
            hash, [&](const NumberSlot& s) { return s.hash == hash && records[s.numberPlusOne - 1] == key; },
            NumberSlot{hash, next + 1});
        const auto [it, new_] = reference.try_emplace(key, next);
        ASSERT_EQ(added, new_) << key;
        ASSERT_EQ(slot->numberPlusOne - 1, it->second) << key;
        if (added) records.push_back(key);
        ASSERT_LE(2 * table.size(), table.capacity());
    }
    EXPECT_GT(table.capacity(), startCapacity);  // it grew on the way
    for (const auto& entry : reference) {
        const std::string& key = entry.first;  // not a structured binding, which clang cannot capture
        const auto hash = std::uint32_t(key.size());
        const NumberSlot* s = table.find(
            hash, [&](const NumberSlot& e) { return e.hash == hash && records[e.numberPlusOne - 1] == key; });
        ASSERT_NE(s, nullptr) << key;
        EXPECT_EQ(s->numberPlusOne - 1, entry.second);
    }
    // Emptied, with its room given back, it serves as new.
    FlatTable<NumberSlot, NumberSlotTraits> emptied;
    emptied.swap(table);
    EXPECT_EQ(table.size(), 0u);
    const auto none = [](const NumberSlot&) { return false; };
    for (std::uint32_t k = 0; k < 9; ++k) {  // one past half of the least capacity
        table.findOrAdd(k, none, NumberSlot{k, k + 1});
        ASSERT_LE(2 * table.size(), table.capacity());
    }
    table.swap(emptied);
    const std::string absent = "abcf";  // of a hash that many keys have
    EXPECT_EQ(table.find(4, [&](const NumberSlot& e) { return e.hash == 4 && records[e.numberPlusOne - 1] == absent; }),
              nullptr);
}

}  // namespace
}  // namespace zelm::base
