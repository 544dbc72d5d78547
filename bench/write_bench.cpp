// The writing stage alone: an MP file is converted once (granularity 6), then its map file is written
// again and again to a new output file (made, handed to the file in pieces of 2 MiB as the pipeline
// does, committed), with one thread and with THREADS (default: the machine's cores), each time with
// the time of making the bytes and of the commit. OUTPUT is removed before each write, outside the
// time: replacing a file would add the freeing of the old one's blocks.
//   write_bench INPUT.mp OUTPUT.zelm [THREADS] [REPEATS]

#include <fcntl.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>

#include "convert/driver.hpp"
#include "convert/output_file.hpp"
#include "convert/pipeline.hpp"
#include "map/map_data.hpp"
#include "mp/line_source.hpp"
#include "zelm/byte_writer.hpp"
#include "zelm/map_writer.hpp"

namespace {

class QuietDriver final : public zelm::Driver {
public:
    [[nodiscard]] bool abortRequested() const override { return false; }
    void pumpMessages() override {}
    zelm::ProgressDisplay& progress() override { return m_progress; }
    void errorBox(std::string_view text) override { std::fprintf(stderr, "%.*s\n", int(text.size()), text.data()); }

private:
    zelm::NullProgress m_progress;
};

// Takes bytes and keeps none.
class NoSink final : public zelm::ByteSink {
public:
    void writeAt(std::uint64_t, std::span<const std::uint8_t>) override {}
};

double secondsSince(std::chrono::steady_clock::time_point start) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 3) {
        std::fprintf(stderr, "usage: %s INPUT.mp OUTPUT.zelm [THREADS] [REPEATS]\n", argv[0]);
        return 2;
    }
    const int many = argc > 3 ? std::atoi(argv[3]) : int(std::thread::hardware_concurrency());
    const int repeats = argc > 4 ? std::atoi(argv[4]) : 3;
    QuietDriver driver;
    zelm::MapData map;
    {
        const int fd = ::open(argv[1], O_RDONLY | O_CLOEXEC);
        if (fd < 0) {
            std::perror(argv[1]);
            return 1;
        }
        zelm::mp::FileSource source(fd);
        NoSink none;
        zelm::convert::ConvertOptions options;
        options.threads = many;
        options.sink = &none;
        if (!zelm::convert::convertMp(map, driver, source, options)) {
            return 1;
        }
        ::close(fd);
    }
    std::size_t listed = 0;
    for (const zelm::MapLevel& level : map.levels)
        listed += level.pointCells.ids.size() + level.polylineCells.ids.size() + level.polygonCells.ids.size();
    const std::size_t houses = map.streets.houseCount();
    std::size_t items = 0;
    for (const zelm::TypeIndexEntry& group : map.typeIndex) items += group.items.size();
    std::printf("%zu points, %zu polylines, %zu polygons, %zu levels listing %zu, %zu streets of %zu houses, "
                "%zu type index items\n",
                map.points.size(), map.polylines.size(), map.polygons.size(), map.levels.size(), listed,
                map.streets.size(), houses, items);
    for (int r = 0; r < repeats; ++r) {
        for (const int threads : {1, many}) {
            ::unlink(argv[2]);
            const auto start = std::chrono::steady_clock::now();
            zelm::convert::OutputFile out(argv[2]);
            zelm::ByteWriter bytes(out, std::size_t{2} << 20);
            const zelm::WriteResult written = zelm::WriteMapFile(map, bytes, zelm::base::TaskPool(threads));
            bytes.finishStream();
            const double made = secondsSince(start);
            out.commit();
            const double all = secondsSince(start);
            const zelm::SectionDirectory& d = written.directory;
            if (r == 0 && threads == 1) {
                const zelm::MapStats& st = written.stats;
                std::printf("point records %u bytes, polylines %u (geometry %u), polygons %u (geometry %u), cells %u, "
                            "cell tables %u\n",
                            st.pointBytes, st.polylineBytes, st.polylineGeometryBytes, st.polygonBytes,
                            st.polygonGeometryBytes, st.cellBytes, st.cellTableBytes);
                std::printf("cell tables at %u, links at %u, roads at %u, streets at %u, types at %u\n",
                            written.cellTableOffsets.empty() ? 0u : written.cellTableOffsets.front(), d.linkTableOffset,
                            d.roadTableOffset, d.streetIndexOffset, d.typeIndexOffset);
            }
            std::printf("-j %-2d  made %.3f s  commit %.3f s  writing %.3f s\n", threads, made, all - made, all);
        }
    }
    return 0;
}
