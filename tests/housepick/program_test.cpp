// Runs the real housepick binary: console texts, exit statuses, the files it touches.

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include "../support/run_program.hpp"
#include "../support/scratch_mount.hpp"

namespace {

namespace fs = std::filesystem;
using zelm::test::ProgramRun;
using zelm::test::RunLimits;
using zelm::test::runProgram;

// Binary mode keeps CR LF as it is. On a FIFO the open waits for a writer and the read lasts until
// the writing end is closed, which WritesToADeviceInPlace relies on.
std::string readFile(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// The stream is a temporary, so the bytes are flushed and the file closed when the statement ends,
// before the program under test starts.
void writeFile(const fs::path& path, const std::string& bytes) { std::ofstream(path, std::ios::binary) << bytes; }

// A fresh empty folder per test, which is also the program's current folder.
class Housepick : public ::testing::Test {
protected:
    void SetUp() override {
        const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
        // The process id and the test name keep tests that run at the same time in separate
        // processes out of each other's folder.
        m_dir = fs::temp_directory_path() / ("housepick_test_" + std::to_string(::getpid()) + "_" + info->name());
        // A run that was killed may have left a folder of the same name, and its files would upset
        // the checks on files().
        fs::remove_all(m_dir);
        fs::create_directories(m_dir);
    }
    void TearDown() override { fs::remove_all(m_dir); }

    [[nodiscard]] fs::path at(const std::string& name) const { return m_dir / name; }

    // Tests pass names relative to m_dir, so the expected messages can quote them without the
    // changing path of the temporary folder.
    [[nodiscard]] ProgramRun run(const std::vector<std::string>& args, const RunLimits& limits = {}) const {
        return runProgram(HOUSEPICK_BINARY, args, m_dir, limits);
    }

    // Files of the folder.
    [[nodiscard]] std::vector<std::string> files() const {
        std::vector<std::string> names;
        for (const auto& entry : fs::directory_iterator(m_dir)) names.push_back(entry.path().filename().string());
        // A directory iterator gives its entries in no set order, and the tests compare the whole
        // list.
        std::sort(names.begin(), names.end());
        return names;
    }

private:
    fs::path m_dir;
};

// Only the polygon has address lines, so it alone yields a point; the polyline shows that other
// objects add nothing. The text has 14 lines, which matters to the line number expected in the
// warning test.
const std::string kInput =
    "[IMG ID]\r\nName=Test\r\n[END-IMG ID]\r\n"
    "[POLYGON]\r\nType=0x13\r\nLabel=\xC4\xEE\xEC\r\nStreetDesc=\xCB\xE5\xED\xE8\xED\xE0\r\nHouseNumber=12\r\n"
    "Data0=(55.5,37.5),(55.6,37.5),(55.6,37.6)\r\n[END]\r\n"
    "[POLYLINE]\r\nType=0x6\r\nData0=(55.1,37.1),(55.2,37.2)\r\n[END]\r\n";
// The point takes over the label, street and house number bytes unchanged, and only the first of
// the three coordinate pairs. Its lines end in LF although the input uses CR LF.
const std::string kPoints =
    "[POI]\nType=0x2800\nLabel=\xC4\xEE\xEC\nStreetDesc=\xCB\xE5\xED\xE8\xED\xE0\nHouseNumber=12\n"
    "Data0=(55.5,37.5)\n[END]\n\n";
const std::string kUsage = "Usage: housepick.exe mp_file res_file\n";

TEST_F(Housepick, WritesTheInputFollowedByItsAddressPoints) {
    writeFile(at("in.mp"), kInput);
    writeFile(at("out.mp"), std::string(5000, 'z'));  // an existing output is emptied first
    const ProgramRun r = run({"in.mp", "out.mp"});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, "Reading data...Done\nSaving result...Done\n");
    EXPECT_EQ(r.err, "");
    // The old output of 5000 bytes is longer than the result, so any of its bytes left at the end
    // would show here.
    EXPECT_EQ(readFile(at("out.mp")), kInput + kPoints);
    EXPECT_EQ(readFile(at("in.mp")), kInput);
    EXPECT_EQ(files(), (std::vector<std::string>{"in.mp", "out.mp"}));  // no scratch file left behind
}

TEST_F(Housepick, NamesAnAddressPointWithoutAPositionOnStderr) {
    writeFile(at("in.mp"), kInput + "[POLYGON]\r\nHouseNumber=7\r\n[END]\r\n");
    const ProgramRun r = run({"in.mp", "out.mp"});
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

// A device or a pipe is written in place: never replaced by a file, never removed. The node is the
// test's own (the system's null device, made again in the test folder), so a fault cannot touch
// the system's; without the right to make one, a FIFO stands in.
TEST_F(Housepick, WritesToADeviceInPlace) {
    writeFile(at("in.mp"), kInput);
    // Making a device node takes a privilege that ordinary users lack. The call then fails and the
    // test goes on with a FIFO.
    const bool device = ::mknod(at("null").c_str(), S_IFCHR | 0666, ::makedev(1, 3)) == 0;
    if (!device) {
        ASSERT_EQ(::mkfifo(at("null").c_str(), 0666), 0);
    }
    std::string piped;
    std::thread reader;
    // The reader has to be waiting on its own thread before the program starts: opening a FIFO for
    // writing blocks until somebody opens it for reading, and a pipe holds only a limited number
    // of bytes.
    if (!device) reader = std::thread([&] { piped = readFile(at("null")); });
    const ProgramRun r = run({"in.mp", "null"});
    // The thread fills piped, so it must be joined before piped is looked at.
    if (reader.joinable()) reader.join();
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.err, "");
    struct stat st {};
    // lstat looks at the name itself, so a symlink put in place of the node would not pass for it.
    ASSERT_EQ(::lstat(at("null").c_str(), &st), 0);
    EXPECT_TRUE(device ? S_ISCHR(st.st_mode) : S_ISFIFO(st.st_mode));
    // What is written to the null device is gone, so the bytes can be compared only for the FIFO.
    if (!device) {
        EXPECT_EQ(piped, kInput + kPoints);
    }
    EXPECT_EQ(files(), (std::vector<std::string>{"in.mp", "null"}));
}

TEST_F(Housepick, ReplacesTheOutputOnlyOnceItIsComplete) {
    writeFile(at("in.mp"), kInput);
    writeFile(at("out.mp"), "old");
    // Mode 0640 differs from the 0644 that a new file gets under the common umask 022, so a
    // replacement that forgot the old mode would be noticed.
    fs::permissions(at("out.mp"), fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
    fs::create_symlink("out.mp", at("link.mp"));
    ASSERT_EQ(run({"in.mp", "link.mp"}).status, 0);
    EXPECT_TRUE(fs::is_symlink(at("link.mp")));  // the file it points at is replaced, not the link
    EXPECT_EQ(readFile(at("out.mp")), kInput + kPoints);
    EXPECT_EQ(fs::status(at("out.mp")).permissions(),
              fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);  // the old file's mode
    EXPECT_EQ(files(), (std::vector<std::string>{"in.mp", "link.mp", "out.mp"}));
}

TEST_F(Housepick, HelpListsTheExitStatuses) {
    for (const char* help : {"-h", "--help"}) {
        const ProgramRun r = run({help});
        EXPECT_EQ(r.status, 0);
        // rfind with position 0 can match only at the very start, which makes it a test for a
        // prefix.
        EXPECT_EQ(r.out.rfind(kUsage, 0), 0u) << r.out;  // the usage line first, as it always was
        EXPECT_NE(r.out.find("Exit status: 0 "), std::string::npos) << r.out;
        EXPECT_EQ(r.err, "");
    }
}

TEST_F(Housepick, CommandLineMistakesTouchNoFile) {
    writeFile(at("in.mp"), kInput);
    // The lists stand for no arguments, too few, too many, an unknown option, and "-" as the
    // output name. Each must end with status 2, apart from the status 1 of a run that fails on its
    // files.
    for (const auto& args : std::vector<std::vector<std::string>>{
             {}, {"in.mp"}, {"in.mp", "out.mp", "x"}, {"-x", "in.mp", "out.mp"}, {"in.mp", "-"}}) {
        SCOPED_TRACE(std::to_string(args.size()) + " arguments");
        const ProgramRun r = run(args);
        EXPECT_EQ(r.status, 2);
        EXPECT_EQ(r.out, "");
        // The usage line comes last; the text before it is left open, as it depends on the
        // mistake.
        EXPECT_TRUE(r.err.ends_with(kUsage)) << r.err;
        EXPECT_EQ(files(), (std::vector<std::string>{"in.mp"}));
    }
    // "--" ends the options: a file may begin with '-'.
    writeFile(at("-in.mp"), kInput);
    EXPECT_EQ(run({"--", "-in.mp", "out.mp"}).status, 0);
    EXPECT_EQ(readFile(at("out.mp")), kInput + kPoints);
}

TEST_F(Housepick, FailsOnAMissingInput) {
    const ProgramRun r = run({"missing.mp", "out.mp"});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, "housepick: cannot open 'missing.mp': No such file or directory\n");
    // The output was not created either, since the input is opened first.
    EXPECT_TRUE(files().empty());
}

// Whatever fails, an existing output stays byte for byte as it was and no temporary file is left:
// the input is opened first, and the result replaces the output only once it is complete.
TEST_F(Housepick, LeavesAnExistingOutputAsItWasOnEveryFailure) {
    const std::string old = "the previous result\n";
    // An input larger than the scratch disk below, so that it fills up while the copy is written.
    std::string big = kInput;
    while (big.size() < 256 * 1024) big += "; a comment line that pads the map out to a good size\r\n";
    writeFile(at("in.mp"), kInput);
    // At least 256 KiB, four times the 64 KiB of the scratch disk and of the file size limit, so
    // writing fails part way through and not at the first byte.
    writeFile(at("big.mp"), big);
    writeFile(at("locked.mp"), kInput);
    // Root may read a file whatever its mode, which is why the case for this file asks for an
    // unprivileged run.
    fs::permissions(at("locked.mp"), fs::perms::none);
    fs::create_directories(at("folder.mp"));
    fs::create_directories(at("ro"));
    fs::create_directories(at("full"));
    // The mounts must come before the old outputs are written, because a mount hides what its
    // folder held. Making one read-only has to wait in turn until ro/out.mp is in it.
    const zelm::test::ScratchMount readOnly(at("ro"), 64 * 1024);
    const zelm::test::ScratchMount full(at("full"), 64 * 1024);
    writeFile(at("out.mp"), old);
    writeFile(at("ro/out.mp"), old);
    writeFile(at("full/out.mp"), old);
    if (readOnly.ok()) {
        ASSERT_TRUE(readOnly.makeReadOnly());
    } else {
        // Without a mount the folder's mode stands in: with no write permission no file can be
        // created in it. Root is not held back by that, so the case is then possible only for
        // other users.
        fs::permissions(at("ro"), fs::perms::owner_read | fs::perms::owner_exec);
    }

    struct Case {
        const char* what;
        std::vector<std::string> args;
        RunLimits limits;
        // A prefix is enough, as the reason at the end may differ: a read-only mount and a folder
        // without write permission give different system errors.
        std::string message;   // the start of stderr
        const char* output;    // the output that must stay as it was
        bool possible = true;  // a folder root cannot write needs a scratch mount, a full disk always
    };
    // The cases follow the course of a run: opening the input, reading it, creating the output,
    // writing it. /proc/self/mem can be opened, but a read at its start fails because nothing is
    // mapped at address 0.
    const std::vector<Case> cases = {
        {"input a folder",
         {"folder.mp", "out.mp"},
         {},
         "housepick: cannot open 'folder.mp': Is a directory\n",
         "out.mp"},
        {"input missing",
         {"missing.mp", "out.mp"},
         {},
         "housepick: cannot open 'missing.mp': No such file or directory\n",
         "out.mp"},
        {"input unreadable",
         {"locked.mp", "out.mp"},
         {.unprivileged = true},
         "housepick: cannot open 'locked.mp': Permission denied\n",
         "out.mp"},
        {"input failing while read",
         {"/proc/self/mem", "out.mp"},
         {},
         "housepick: cannot read '/proc/self/mem': Input/output error\n",
         "out.mp"},
        {"output folder read-only",
         {"in.mp", "ro/out.mp"},
         {},
         "housepick: cannot create 'ro/out.mp': ",
         "ro/out.mp",
         readOnly.ok() || ::geteuid() != 0},
        {"write past the file size limit",
         {"big.mp", "out.mp"},
         {.fileSizeLimit = 64 * 1024},
         "housepick: cannot write 'out.mp': File too large\n",
         "out.mp"},
        {"disk full",
         {"big.mp", "full/out.mp"},
         {},
         "housepick: cannot write 'full/out.mp': No space left on device\n",
         "full/out.mp",
         full.ok()},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        if (!c.possible) {
            std::cout << "[ SKIPPED  ] " << c.what << ": this process may not mount a scratch file system\n";
            // Goes on to the next case, where GTEST_SKIP would leave the test and drop the cases
            // after this one.
            continue;
        }
        const ProgramRun r = run(c.args, c.limits);
        EXPECT_EQ(r.status, 1);
        EXPECT_EQ(r.err.rfind(c.message, 0), 0u) << r.err;
        EXPECT_EQ(readFile(at(c.output)), old);
        // All three folders are searched after each case, so a temporary file is found even when
        // it was made in another folder than that of the output.
        for (const char* folder : {".", "ro", "full"}) {
            for (const auto& entry : fs::directory_iterator(at(folder))) {
                EXPECT_EQ(entry.path().filename().string().find(".tmp-"), std::string::npos) << entry.path();
            }
        }
    }
    std::error_code ignored;
    // TearDown cannot delete ro/out.mp while its folder lacks write permission. An error here is
    // dropped, as the checks are already done.
    if (!readOnly.ok()) fs::permissions(at("ro"), fs::perms::owner_all, ignored);
}

TEST_F(Housepick, FailsOnAnOutputThatCannotBeCreated) {
    writeFile(at("in.mp"), kInput);
    const ProgramRun r = run({"in.mp", "no/such/folder/out.mp"});
    EXPECT_EQ(r.status, 1);
    // Not even the first progress text may appear: the output has to be creatable before the
    // program reports that it reads.
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, "housepick: cannot create 'no/such/folder/out.mp': No such file or directory\n");
}

TEST_F(Housepick, RefusesToWriteOverItsInput) {
    writeFile(at("in.mp"), kInput);
    // A hard link has a path of its own but is the same file, so comparing names or resolved paths
    // would not reveal it. The program has to compare the identity of the files.
    fs::create_hard_link(at("in.mp"), at("link.mp"));
    fs::create_symlink("in.mp", at("symlink.mp"));
    for (const std::string output : {"in.mp", "./in.mp", "link.mp", "symlink.mp"}) {
        SCOPED_TRACE(output);
        const ProgramRun r = run({"in.mp", output});
        EXPECT_EQ(r.status, 1);
        EXPECT_EQ(r.out, "");
        EXPECT_EQ(r.err, "housepick: output '" + output + "' is the input file 'in.mp'; nothing written\n");
        // Emptying or replacing the output before the check would destroy the only copy of the
        // data.
        EXPECT_EQ(readFile(at("in.mp")), kInput);
    }
}

// For users other than root, opening this file for writing would fail on its permissions. The
// message expected is still the one about the same file, so that check has to come first.
TEST_F(Housepick, RefusesAReadOnlyInputAsOutputAsTheSameFile) {
    writeFile(at("in.mp"), kInput);
    fs::permissions(at("in.mp"), fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read);
    const ProgramRun r = run({"in.mp", "in.mp"});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, "housepick: output 'in.mp' is the input file 'in.mp'; nothing written\n");
    EXPECT_EQ(readFile(at("in.mp")), kInput);
}

}  // namespace
