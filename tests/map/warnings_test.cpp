/*
 * Checks that warnings gathered in separate parts come out like those of a single run: in line
 * order, with repeated section heads merged. The append tests build collectors with emptyLike()
 * from one setup and join them to a whole in file order, giving a base that is added to the part's
 * line numbers. The remaining tests cover collectors that drop findings or codes, and the code
 * names.
 */
#include "map/warnings.hpp"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

namespace zelm {
namespace {

// A finding as (line, code, values), and ignored heads as (line, head, sections).
std::vector<std::string> describe(Warnings& w) {
    std::vector<std::string> out;
    for (const Finding& f : w.inLineOrder()) {
        std::string text = std::to_string(f.line) + " " + std::string(codeOf(f.code));
        // For an ignored head values[1] is the number of times it was met; for the other codes
        // values[0] is the number given to add().
        if (f.code == Warning::ignoredSection) text += " " + std::string(w.head(f)) + " " + std::to_string(f.values[1]);
        else text += " " + std::to_string(f.values[0]);
        out.push_back(text);
    }
    return out;
}

TEST(Warnings, PartsJoinInFileOrderWithTheirLinesShifted) {
    const Warnings all(Warnings::Keep::findings, Warnings::kAllCodes);
    Warnings whole = all.emptyLike();
    whole.add(Warning::noType, 9, 1);
    whole.ignoredHead(3, IgnoredBecause::notRead, "[COUNTRIES]");
    Warnings first = all.emptyLike();
    first.ignoredHead(2, IgnoredBecause::notRead, "[CITIES]");
    first.ignoredHead(4, IgnoredBecause::notRead, "[COUNTRIES]");
    first.add(Warning::degenerate, 1, 1);
    Warnings second = all.emptyLike();
    second.ignoredHead(1, IgnoredBecause::notRead, "[CITIES]");
    second.ignoredHead(2, IgnoredBecause::noHeader, "[CITIES]");  // another reason: a head of its own
    second.add(Warning::degenerate, 1, 2);
    whole.append(std::move(first), 10);
    whole.append(std::move(second), 20);
    EXPECT_EQ(describe(whole), (std::vector<std::string>{"3 ignored-section [COUNTRIES] 2", "9 no-type 1",
                                                         "11 degenerate 1", "12 ignored-section [CITIES] 2",
                                                         "21 degenerate 2", "22 ignored-section [CITIES] 1"}));
    EXPECT_EQ(whole.count(Warning::degenerate), 2u);
    // count() takes a merged head once, giving 3, while ignoredSections() adds up the occurrences:
    // 2 + 2 + 1 = 5.
    EXPECT_EQ(whole.count(Warning::ignoredSection), 3u);
    EXPECT_EQ(whole.ignoredSections(), 5u);
    EXPECT_TRUE(describe(first).empty());  // a part appended is emptied
}

// Thousands of findings, over several chunks and parts whose last chunks are short: all of them, in
// line order, the findings of one line in the order they were made.
TEST(Warnings, ManyFindingsKeepTheirOrder) {
    const Warnings all(Warnings::Keep::findings, Warnings::kAllCodes);
    Warnings whole = all.emptyLike();
    std::vector<std::pair<std::uint32_t, std::int32_t>> want;  // line, value
    std::int32_t value = 0;
    std::uint32_t base = 0;
    for (const std::uint32_t findings : {2500u, 1u, 1024u, 3000u}) {
        Warnings part = all.emptyLike();
        for (std::uint32_t i = 0; i < findings; ++i) {
            part.add(Warning::degenerate, 1 + i / 2, value);  // two findings a line
            want.emplace_back(base + 1 + i / 2, value++);
        }
        whole.append(std::move(part), base);
        base += findings;
    }
    whole.add(Warning::noLevel, 1, value);  // a later stage's finding about an early line
    want.emplace(want.begin() + 2, 1, value);
    std::vector<std::pair<std::uint32_t, std::int32_t>> got;
    for (const Finding& f : whole.inLineOrder()) got.emplace_back(f.line, f.values[0]);
    EXPECT_EQ(got, want);
}

TEST(Warnings, KeepsOnlyWhatItIsAskedFor) {
    // The mask clears the bit of noType, so adding that code below leaves its count at 0.
    Warnings counts(Warnings::Keep::counts, Warnings::kAllCodes & ~(Warnings::Codes{1} << unsigned(Warning::noType)));
    counts.add(Warning::degenerate, 5);
    counts.add(Warning::noType, 6);
    counts.ignoredHead(7, IgnoredBecause::notRead, "[X]");
    EXPECT_EQ(counts.count(Warning::degenerate), 1u);
    EXPECT_EQ(counts.count(Warning::noType), 0u);
    EXPECT_EQ(counts.count(Warning::ignoredSection), 1u);
    EXPECT_TRUE(counts.inLineOrder().empty());
    Warnings& none = Warnings::none();
    none.add(Warning::degenerate, 5);
    none.ignoredHead(7, IgnoredBecause::notRead, "[X]");
    EXPECT_EQ(none.count(Warning::degenerate), 0u);
    EXPECT_EQ(none.count(Warning::ignoredSection), 0u);
}

TEST(Warnings, CodesNameTheirWarnings) {
    // The index is cast to Warning, so the table has to list the codes in the order of the
    // enumerators.
    for (std::size_t w = 0; w < kWarningCount; ++w) EXPECT_EQ(warningByCode(kWarningCodes[w]), Warning(w));
    EXPECT_EQ(warningByCode("no-such-code"), std::nullopt);
}

}  // namespace
}  // namespace zelm
