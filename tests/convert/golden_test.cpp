// Whole conversions compared byte for byte with stored results. A golden file made by our own writer
// only proves that the output has not changed: review any change with `zelm dump` before committing
// it. ZELM_UPDATE_GOLDEN=1 rewrites the stored files.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "../support/files.hpp"
#include "../support/recording_driver.hpp"
#include "convert/pipeline.hpp"
#include "mp/line_source.hpp"
#include "report/build_log.hpp"

namespace zelm::convert {
namespace {

namespace fs = std::filesystem;
using test::readAll;
using test::writeAll;

struct Golden {
    fs::path mp;
    int granularityIndex;
};

// Only the presence of the variable is tested, so an empty value or 0 also selects rewriting, and
// nothing is compared then.
void compareOrUpdate(const fs::path& stored, const std::string& actual) {
    if (std::getenv("ZELM_UPDATE_GOLDEN") != nullptr) {
        writeAll(stored, actual);
        return;
    }
    const std::string want = readAll(stored);
    if (want == actual) return;
    // When one text is a prefix of the other this stops at the shorter length: a file cut from 100
    // to 90 bytes is reported at offset 90.
    std::size_t at = 0;
    while (at < want.size() && at < actual.size() && want[at] == actual[at]) ++at;
    // Goes to the working directory, so the stored file stays as it was. The failure added below
    // does not end the test, so a changed map does not keep the report from being compared.
    const fs::path saved = fs::current_path() / ("actual-" + stored.filename().string());
    writeAll(saved, actual);
    ADD_FAILURE() << stored << " differs first at offset " << at << " (stored " << want.size() << " bytes, now "
                  << actual.size() << "); the new output is in " << saved;
}

TEST(Golden, ConversionsKeepTheirBytes) {
    const fs::path folder = fs::path(ZELM_SOURCE_DIR) / "tests" / "data" / "golden";
    const fs::path example = fs::path(ZELM_SOURCE_DIR) / "examples" / "moscow-2013.mp";
    const std::vector<Golden> cases = {
        {example, 5},
        {example, 0},
        {folder / "junction.mp", 5},
        {folder / "points.mp", 2},
    };
    for (const Golden& c : cases) {
        SCOPED_TRACE(c.mp.string());
        const std::string text = readAll(c.mp);
        // A new driver for each case brings its own map, so nothing of an earlier conversion can
        // reach the next result.
        test::RecordingDriver driver;
        mp::MemorySource source(text);
        ConvertOptions options;
        options.granularityIndex = c.granularityIndex;
        const auto converted = convertMp(driver.map(), driver, source, options);
        // Ends the whole test, remaining cases included, because converted is dereferenced below.
        ASSERT_TRUE(converted);
        // The index counts from 0 and the name from 1: moscow-2013.mp with index 5 gives
        // moscow-2013-g6, apart from moscow-2013-g1 for index 0.
        const std::string stem = c.mp.stem().string() + "-g" + std::to_string(c.granularityIndex + 1);
        compareOrUpdate(folder / (stem + ".zelm"), std::string(converted->bytes.begin(), converted->bytes.end()));
        compareOrUpdate(folder / (stem + ".html"), report::BuildLogBytes(driver.map(), converted->written));
    }
}

}  // namespace
}  // namespace zelm::convert
