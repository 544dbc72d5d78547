// The section readers alone, on one thread: an MP file is read into memory once, then read again and
// again from memory through the reading loop of the whole file (header, then the body's sections),
// into a new map each time. Prints the best CPU time of the thread over the repeats, so that a loaded
// machine disturbs the figure less than it does a wall time (valgrind --tool=callgrind on one repeat
// gives the instruction count).
//   read_bench INPUT.mp [REPEATS]

#include <time.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <string_view>

#include "map/map_data.hpp"
#include "map/stage_context.hpp"
#include "mp/header_reader.hpp"
#include "mp/indexes.hpp"
#include "mp/line_source.hpp"
#include "mp/sections.hpp"
#include "mp/values.hpp"

namespace {

class QuietContext final : public zelm::StageContext {
public:
    [[nodiscard]] bool abortRequested() const override { return false; }
    void pumpMessages() override {}
    zelm::ProgressDisplay& progress() override { return m_progress; }

private:
    zelm::NullProgress m_progress;
};

double threadSeconds() {
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return double(t.tv_sec) + 1e-9 * double(t.tv_nsec);
}

}  // namespace

int main(int argc, char** argv) {
    using namespace zelm;
    if (argc < 2) {
        std::fprintf(stderr, "usage: read_bench INPUT.mp [REPEATS]\n");
        return 2;
    }
    std::ifstream in(argv[1], std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    const std::string bytes = std::move(text).str();
    const int repeats = argc > 2 ? std::atoi(argv[2]) : 5;
    double best = 1e30;
    std::size_t objects = 0;
    for (int r = 0; r < repeats; ++r) {
        MapData map;
        QuietContext context;
        mp::PendingIndex pending;
        mp::MemorySource source(bytes);
        mp::LineSource lines(source);
        const double start = threadSeconds();
        mp::ReadingState state = mp::ReadingState::beforeHeader;
        std::string_view line;
        while (lines.next(mp::kMainLineLimit, line)) {
            if (mp::isSkippedLine(line)) continue;
            if (state == mp::ReadingState::beforeHeader) {
                if (mp::contains(line, mp::kHeaderHead)) state = mp::readHeaderSection(lines, map, context.warnings());
            } else {
                mp::readSectionsOpenedBy(line, lines, map, context, pending);
            }
        }
        const double seconds = threadSeconds() - start;
        if (seconds < best) best = seconds;
        objects = map.points.size() + map.polylines.size() + map.polygons.size();
    }
    std::printf("%s: %zu objects, best of %d: %.3f s CPU (%.0f MB/s)\n", argv[1], objects, repeats, best,
                double(bytes.size()) / best / 1e6);
    return 0;
}
