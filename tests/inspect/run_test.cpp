/*
 * Runs whole command lines against real files and checks exit status, standard output, standard
 * error and the files written. The fixture gives each test a fresh folder with a valid town map in
 * it, and its zelm method parses the arguments and runs the command with temporary files in place
 * of the two streams. The statuses tell outcomes apart: 0 for success, 1 for a problem with files
 * or an empty search, 2 for a selection the map does not have. The last test drives Progress
 * directly, without a command.
 */
#include "inspect/run.hpp"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <iterator>

#include "fixture_map.hpp"
#include "inspect/progress.hpp"

namespace zelm::inspect {
namespace {

namespace fs = std::filesystem;

// Reads from the start whatever the position, so a stream just written to can be passed as it is.
// The caller still has to close it.
std::string readAll(std::FILE* f) {
    std::rewind(f);
    std::string text;
    char buffer[4096];
    for (std::size_t n; (n = std::fread(buffer, 1, sizeof buffer, f)) > 0;) text.append(buffer, n);
    return text;
}

// Binary mode keeps the bytes of a PNG unchanged. A file that cannot be opened gives an empty
// string, not an error.
std::string fileText(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

void writeBytes(const fs::path& path, const std::vector<std::uint8_t>& bytes) {
    std::ofstream out(path, std::ios::binary);
    out.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
}

class RunCommand : public ::testing::Test {
protected:
    void SetUp() override {
        // mkdtemp replaces the X characters in place, so it needs a writable string, and m_dir can
        // be set only after the call. A failure here is fatal and keeps the test body from
        // running.
        std::string pattern = (fs::temp_directory_path() / "zelm-run-XXXXXX").string();
        ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
        m_dir = pattern;
        m_map = m_dir / "town.zelm";
        writeBytes(m_map, test::writeFile(test::townMap()));
    }
    // Removes the map together with everything the test wrote beside it.
    void TearDown() override { fs::remove_all(m_dir); }

    struct Result {
        int status;
        std::string out;
        std::string err;
    };
    // Runs the command line as zelm would.
    Result zelm(const std::vector<std::string>& args) {
        const ParseResult parsed = parseCommandLine(args);
        // A command line that yields no invocation, such as one with bad arguments, ends here with
        // the parser's own status and texts; run is not called.
        if (!parsed.invocation) return {parsed.status, parsed.out, parsed.err};
        std::FILE* out = std::tmpfile();
        std::FILE* err = std::tmpfile();
        const int status = run(*parsed.invocation, out, err);
        // Both streams are read in full before they are closed, since a temporary file is deleted
        // on closing.
        Result r{status, readAll(out), readAll(err)};
        std::fclose(out);
        std::fclose(err);
        return r;
    }

    fs::path m_dir;
    fs::path m_map;
};

TEST_F(RunCommand, EveryCommandOnAGoodMapSucceedsQuietly) {
    const std::string map = m_map.string();
    const std::vector<std::vector<std::string>> commands = {
        {"info", map},
        {"check", map},
        {"dump", map},
        {"dump", map, "--level", "1"},
        {"dump", map, "--level", "0", "--cell", "1,1"},
        {"dump", map, "--offset", "0", "--length", "4"},
        {"export", map},
        {"route", map, "37.601,55.701", "37.619,55.719"},
        {"find", map, "Lenina"},
        {"find", map, "--type", "2a00"},
    };
    for (const auto& args : commands) {
        SCOPED_TRACE(args[0]);
        const Result r = zelm(args);
        EXPECT_EQ(r.status, 0);
        EXPECT_EQ(r.err, "");
        EXPECT_FALSE(r.out.empty());
    }
    EXPECT_EQ(zelm({"check", map}).out, "ok\n");
    // 22 characters cover the offset (8), two spaces and four bytes of three characters each,
    // which leaves out the rest of the line.
    EXPECT_EQ(zelm({"dump", map, "--offset", "0", "--length", "4"}).out.substr(0, 22), "00000000  5a 45 4c 4d ");
    EXPECT_NE(zelm({"route", map, "37.601,55.701", "37.619,55.719"}).out.find("total: 2400 m"), std::string::npos);
}

TEST_F(RunCommand, FilesAreWrittenOnlyWhenNewOrWithOverwrite) {
    const std::string map = m_map.string();
    const fs::path json = m_dir / "town.geojson";
    const fs::path png = m_dir / "town.png";
    const fs::path route = m_dir / "route.geojson";
    EXPECT_EQ(zelm({"export", map, "-o", json.string()}).status, 0);
    EXPECT_EQ(fileText(json).rfind("{\"type\":\"FeatureCollection\"", 0), 0u);
    EXPECT_EQ(zelm({"render", map, "-o", png.string(), "--size", "64x64"}).status, 0);
    EXPECT_EQ(fileText(png).substr(0, 4), "\x89PNG");
    EXPECT_EQ(zelm({"route", map, "37.601,55.701", "37.619,55.719", "--geojson", route.string()}).status, 0);
    EXPECT_NE(fileText(route).find("\"LineString\""), std::string::npos);

    for (const fs::path& existing : {json, png, route}) {
        // Opening truncates the file, and the temporary stream closes at the end of the statement,
        // so "keep" is on disk before the next command. Any later write to the file would show as
        // a changed text.
        std::ofstream(existing) << "keep";
    }
    const std::vector<std::vector<std::string>> refused = {
        {"export", map, "-o", json.string()},
        {"render", map, "-o", png.string()},
        {"route", map, "37.601,55.701", "37.619,55.719", "--geojson", route.string()},
    };
    for (const auto& args : refused) {
        SCOPED_TRACE(args[0]);
        const Result r = zelm(args);
        EXPECT_EQ(r.status, 1);
        EXPECT_NE(r.err.find("exists; use -O to replace it"), std::string::npos) << r.err;
        // Without --geojson, route prints its result here; a refused command must not print even
        // part of it.
        EXPECT_EQ(r.out, "");
    }
    for (const fs::path& existing : {json, png, route}) EXPECT_EQ(fileText(existing), "keep");
    // Refused before the map is read: an existing output wins over a missing map.
    EXPECT_EQ(zelm({"render", (m_dir / "missing.zelm").string(), "-o", png.string()}).err,
              "zelm: '" + png.string() + "' exists; use -O to replace it\n");

    // The same commands with -O now replace the "keep" files.
    EXPECT_EQ(zelm({"export", map, "-o", json.string(), "-O"}).status, 0);
    EXPECT_EQ(zelm({"render", map, "-o", png.string(), "-O", "--size", "8x8"}).status, 0);
    EXPECT_NE(fileText(json), "keep");
    EXPECT_EQ(fileText(png).substr(0, 4), "\x89PNG");

    // The folder "no" does not exist, and the command is expected to fail instead of making it.
    const Result noFolder = zelm({"export", map, "-o", (m_dir / "no" / "x.geojson").string()});
    EXPECT_EQ(noFolder.status, 1);
    EXPECT_NE(noFolder.err.find("cannot create"), std::string::npos);
}

TEST_F(RunCommand, ProblemsGiveStatusOneWithAMessageOnStderr) {
    const std::string map = m_map.string();
    const Result missing = zelm({"info", (m_dir / "missing.zelm").string()});
    EXPECT_EQ(missing.status, 1);
    EXPECT_EQ(missing.err,
              "zelm: cannot open '" + (m_dir / "missing.zelm").string() + "': No such file or directory\n");
    // A folder given as the map must fail as well; its message is left open.
    EXPECT_EQ(zelm({"info", m_dir.string()}).status, 1);

    std::vector<std::uint8_t> bytes = test::writeFile(test::townMap());
    // One byte short is enough for the map to be rejected as a whole.
    bytes.resize(bytes.size() - 1);
    const fs::path cut = m_dir / "cut.zelm";
    writeBytes(cut, bytes);
    const Result check = zelm({"check", cut.string()});
    EXPECT_EQ(check.status, 1);
    // For check the damage is the answer it was asked for, so it goes to standard output and
    // standard error stays empty. The commands below report the same damage on standard error and
    // print nothing else.
    EXPECT_EQ(check.out.rfind(cut.string() + ": ", 0), 0u) << check.out;
    EXPECT_EQ(check.err, "");
    for (const char* command : {"info", "dump", "export", "find"}) {
        SCOPED_TRACE(command);
        std::vector<std::string> args{command, cut.string()};
        // find also needs something to search for. The string_view makes this a comparison of
        // text, not of pointers.
        if (std::string_view(command) == "find") args.push_back("Lenina");
        const Result r = zelm(args);
        EXPECT_EQ(r.status, 1);
        EXPECT_EQ(r.err.rfind("zelm: map file '" + cut.string() + "': ", 0), 0u) << r.err;
        EXPECT_EQ(r.out, "");
    }
    // The raw dump needs no parsing, so it shows the bytes of a damaged file.
    EXPECT_EQ(zelm({"dump", cut.string(), "--offset", "0"}).status, 0);

    // A search without a match counts as a failure, so scripts can test the status.
    const Result nothing = zelm({"find", map, "Pushkina"});
    EXPECT_EQ(nothing.status, 1);
    EXPECT_EQ(nothing.err, "zelm: nothing found\n");
}

TEST_F(RunCommand, SelectionsTheMapDoesNotHaveAreUsageErrors) {
    const std::string map = m_map.string();
    for (const auto& args :
         std::vector<std::vector<std::string>>{{"dump", map, "--level", "2"},
                                               {"dump", map, "--cell", "4"},
                                               {"export", map, "--level", "2"},
                                               {"render", map, "-o", (m_dir / "x.png").string(), "--level", "7"}}) {
        const Result r = zelm(args);
        // Level 2 is well formed as an argument and only turns out wrong once the map is read, yet
        // the status is 2 as for a usage error, not 1.
        EXPECT_EQ(r.status, 2);
        EXPECT_NE(r.err.find("the map has"), std::string::npos) << r.err;
    }
    // The level has to be checked before the output is created, or a refused render would leave a
    // file behind.
    EXPECT_FALSE(fs::exists(m_dir / "x.png"));
}

TEST_F(RunCommand, ProgressAndTimingsGoToStderrOnly) {
    const std::string map = m_map.string();
    const Result quiet = zelm({"export", map});
    const Result drawn = zelm({"export", map, "--progress"});
    // Progress must not alter the exported data, which may be piped into another program.
    EXPECT_EQ(drawn.out, quiet.out);
    EXPECT_NE(drawn.err.find("exporting 100%"), std::string::npos) << drawn.err;
    EXPECT_EQ(drawn.err.back(), '\r');  // the line is cleared at the end
    const Result timed = zelm({"check", map, "-v"});
    EXPECT_EQ(timed.out, "ok\n");
    EXPECT_NE(timed.err.find("zelm: read '" + map + "'"), std::string::npos) << timed.err;
}

TEST(Progress, RedrawsOnlyWhenThePercentageChangesAndClearsTheLine) {
    std::FILE* f = std::tmpfile();
    {
        // The inner block matters: the line is cleared when p is destroyed, so the text may be
        // read only after it.
        Progress p(f, true);
        p.start("work", 1000);
        // 1001 updates pass through 101 percentages, so about ten updates share one redraw.
        for (std::uint64_t i = 0; i <= 1000; ++i) p.update(i);
    }
    const std::string text = readAll(f);
    std::fclose(f);
    std::size_t redraws = 0;
    for (const char c : text) redraws += c == '\r';
    EXPECT_EQ(redraws, 101u + 2u);  // 0 % to 100 %, and the two returns of the clearing
    EXPECT_NE(text.find("\rwork  50%"), std::string::npos);
    // "work  50%" and "work 100%" are both nine characters wide because the number is padded, so
    // nine spaces wipe the line.
    EXPECT_TRUE(text.ends_with("\r         \r"));

    std::FILE* g = std::tmpfile();
    {
        // Switched off, it must write nothing even though it has a usable stream.
        Progress off(g, false);
        off.start("work", 10);
        off.update(5);
    }
    EXPECT_EQ(readAll(g), "");
    std::fclose(g);
}

}  // namespace
}  // namespace zelm::inspect
