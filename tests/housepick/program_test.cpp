// Runs the real housepick binary: console texts, exit statuses, the files it touches.

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

namespace fs = std::filesystem;

std::string readFile(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

void writeFile(const fs::path& path, const std::string& bytes) {
    std::ofstream(path, std::ios::binary) << bytes;
}

struct Outcome {
    int status = -1;
    std::string out;
    std::string err;
};

// A fresh empty folder per test, which is also the program's current folder.
class Housepick : public ::testing::Test {
protected:
    void SetUp() override {
        const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
        m_dir = fs::temp_directory_path() / ("housepick_test_" + std::to_string(::getpid()) + "_" + info->name());
        fs::remove_all(m_dir);
        fs::create_directories(m_dir);
    }
    void TearDown() override { fs::remove_all(m_dir); }

    fs::path at(const std::string& name) const { return m_dir / name; }

    Outcome run(const std::vector<std::string>& args) const {
        const fs::path out = m_dir / ".stdout";
        const fs::path err = m_dir / ".stderr";
        const pid_t pid = ::fork();
        if (pid == 0) {
            if (::chdir(m_dir.c_str()) != 0) ::_exit(127);
            const int o = ::open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
            const int e = ::open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
            if (o < 0 || e < 0 || ::dup2(o, 1) < 0 || ::dup2(e, 2) < 0) ::_exit(127);
            std::vector<char*> argv{const_cast<char*>(HOUSEPICK_BINARY)};
            for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
            argv.push_back(nullptr);
            ::execv(HOUSEPICK_BINARY, argv.data());
            ::_exit(127);
        }
        Outcome r;
        int wstatus = 0;
        if (pid > 0 && ::waitpid(pid, &wstatus, 0) == pid && WIFEXITED(wstatus)) r.status = WEXITSTATUS(wstatus);
        r.out = readFile(out);
        r.err = readFile(err);
        fs::remove(out);
        fs::remove(err);
        return r;
    }

    // Files of the folder, apart from the captured console streams.
    std::vector<std::string> files() const {
        std::vector<std::string> names;
        for (const auto& entry : fs::directory_iterator(m_dir)) names.push_back(entry.path().filename().string());
        std::sort(names.begin(), names.end());
        return names;
    }

private:
    fs::path m_dir;
};

const std::string kInput =
    "[IMG ID]\r\nName=Test\r\n[END-IMG ID]\r\n"
    "[POLYGON]\r\nType=0x13\r\nLabel=\xC4\xEE\xEC\r\nStreetDesc=\xCB\xE5\xED\xE8\xED\xE0\r\nHouseNumber=12\r\n"
    "Data0=(55.5,37.5),(55.6,37.5),(55.6,37.6)\r\n[END]\r\n"
    "[POLYLINE]\r\nType=0x6\r\nData0=(55.1,37.1),(55.2,37.2)\r\n[END]\r\n";
const std::string kPoints =
    "[POI]\nType=0x2800\nLabel=\xC4\xEE\xEC\nStreetDesc=\xCB\xE5\xED\xE8\xED\xE0\nHouseNumber=12\n"
    "Data0=(55.5,37.5)\n[END]\n\n";
const std::string kUsage = "Usage: housepick.exe mp_file res_file\n";

TEST_F(Housepick, WritesTheInputFollowedByItsAddressPoints) {
    writeFile(at("in.mp"), kInput);
    writeFile(at("out.mp"), std::string(5000, 'z'));  // an existing output is emptied first
    const Outcome r = run({"in.mp", "out.mp"});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, "Reading data...Done\nSaving result...Done\n");
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(readFile(at("out.mp")), kInput + kPoints);
    EXPECT_EQ(readFile(at("in.mp")), kInput);
    EXPECT_EQ(files(), (std::vector<std::string>{"in.mp", "out.mp"}));  // no scratch file left behind
}

TEST_F(Housepick, NamesAnAddressPointWithoutAPositionOnStderr) {
    writeFile(at("in.mp"), kInput + "[POLYGON]\r\nHouseNumber=7\r\n[END]\r\n");
    const Outcome r = run({"in.mp", "out.mp"});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, "Reading data...Done\nSaving result...Done\n");
    EXPECT_EQ(r.err, "in.mp:15: warning: polygon with address lines but no coordinate pair: its address point gets "
                     "no position [address-no-position]\n");
    EXPECT_EQ(readFile(at("out.mp")), kInput + "[POLYGON]\r\nHouseNumber=7\r\n[END]\r\n" + kPoints +
                                          "[POI]\nType=0x2800\nHouseNumber=7\n[END]\n\n");
}

TEST_F(Housepick, LeavesAScratchFileOfTheUserAlone) {
    writeFile(at("in.mp"), kInput);
    writeFile(at("tmp.tmp"), "the user's own file\n");
    ASSERT_EQ(run({"in.mp", "out.mp"}).status, 0);
    EXPECT_EQ(readFile(at("tmp.tmp")), "the user's own file\n");
    EXPECT_EQ(readFile(at("out.mp")), kInput + kPoints);
}

TEST_F(Housepick, WritesToADevice) {
    writeFile(at("in.mp"), kInput);
    const Outcome r = run({"in.mp", "/dev/null"});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.err, "");
}

TEST_F(Housepick, PrintsUsageForAnyOtherNumberOfArguments) {
    writeFile(at("in.mp"), kInput);
    for (const auto& args : std::vector<std::vector<std::string>>{{}, {"in.mp"}, {"in.mp", "out.mp", "x"}}) {
        SCOPED_TRACE(std::to_string(args.size()) + " arguments");
        const Outcome r = run(args);
        EXPECT_EQ(r.status, 0);
        EXPECT_EQ(r.out, kUsage);
        EXPECT_EQ(r.err, "");
        EXPECT_EQ(files(), (std::vector<std::string>{"in.mp"}));
    }
}

TEST_F(Housepick, FailsOnAMissingInput) {
    const Outcome r = run({"missing.mp", "out.mp"});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, "housepick: cannot open 'missing.mp': No such file or directory\n");
    EXPECT_TRUE(files().empty());
}

TEST_F(Housepick, FailsOnAnInputThatCannotBeRead) {
    fs::create_directories(at("folder.mp"));
    const Outcome r = run({"folder.mp", "out.mp"});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, "housepick: cannot read 'folder.mp': Is a directory\n");
}

TEST_F(Housepick, FailsOnAnOutputThatCannotBeCreated) {
    writeFile(at("in.mp"), kInput);
    const Outcome r = run({"in.mp", "no/such/folder/out.mp"});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, "housepick: cannot create 'no/such/folder/out.mp': No such file or directory\n");
}

TEST_F(Housepick, RefusesToWriteOverItsInput) {
    writeFile(at("in.mp"), kInput);
    fs::create_hard_link(at("in.mp"), at("link.mp"));
    fs::create_symlink("in.mp", at("symlink.mp"));
    for (const std::string output : {"in.mp", "./in.mp", "link.mp", "symlink.mp"}) {
        SCOPED_TRACE(output);
        const Outcome r = run({"in.mp", output});
        EXPECT_EQ(r.status, 1);
        EXPECT_EQ(r.out, "");
        EXPECT_EQ(r.err, "housepick: output '" + output + "' is the input file 'in.mp'; nothing written\n");
        EXPECT_EQ(readFile(at("in.mp")), kInput);
    }
}

TEST_F(Housepick, RefusesAReadOnlyInputAsOutputAsTheSameFile) {
    writeFile(at("in.mp"), kInput);
    fs::permissions(at("in.mp"), fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read);
    const Outcome r = run({"in.mp", "in.mp"});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, "housepick: output 'in.mp' is the input file 'in.mp'; nothing written\n");
    EXPECT_EQ(readFile(at("in.mp")), kInput);
}

}  // namespace
