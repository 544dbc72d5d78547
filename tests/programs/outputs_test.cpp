// What zelm does to the files it writes when writing fails: a device or a pipe is written in place and
// never removed, and a regular file it was to replace stays as it was. The devices are the test's own
// nodes in its folder (made with mknod where the system allows, a FIFO otherwise), so that a fault
// in the code under test can never remove one of the system's.

#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "program_folder.hpp"

namespace zelm::test {
namespace {

class ZelmOutputs : public ProgramFolder {};

// The three commands that write a file, each told to write `name` (plus `extension` when it is
// given, the extension that command's format needs).
std::vector<std::vector<std::string>> writingCommands(const std::string& name, bool extension) {
    const std::string json = name + (extension ? ".geojson" : "");
    const std::string png = name + (extension ? ".png" : "");
    return {
        {"export", "m.zelm", "-o", json, "-O"},
        {"render", "m.zelm", "-o", png, "-O", "--format", "png"},
        {"route", "m.zelm", "37.5840,55.8169", "37.62,55.82", "--geojson", json, "-O"},
    };
}

// Reads a little from a FIFO and closes it, so that the writer's next write fails (EPIPE).
class ClosingReader {
public:
    explicit ClosingReader(const std::string& fifo)
        : m_thread([fifo] {
              const int fd = ::open(fifo.c_str(), O_RDONLY | O_NONBLOCK);
              if (fd < 0) return;
              pollfd wait{fd, POLLIN, 0};
              char byte = 0;
              // Until the writer has sent something, or long enough for any failure to have shown.
              while (::poll(&wait, 1, 30000) > 0 && ::read(fd, &byte, 1) < 0 && errno == EAGAIN) {
              }
              ::close(fd);
          }) {}
    ~ClosingReader() { m_thread.join(); }
    ClosingReader(const ClosingReader&) = delete;
    ClosingReader& operator=(const ClosingReader&) = delete;

private:
    std::thread m_thread;
};

TEST_F(ZelmOutputs, AFailingDeviceIsWrittenInPlaceAndNeverRemoved) {
    const std::string node = at("full").string();
    // The system's full device (1, 7) once more, as a node of our own: every write fails with ENOSPC.
    const bool device =
        ::mknod(node.c_str(), S_IFCHR | 0666, ::makedev(1, 7)) == 0 && ::access(node.c_str(), W_OK) == 0;
    if (!device) {
        ::unlink(node.c_str());
        ASSERT_EQ(::mkfifo(node.c_str(), 0666), 0);
    }
    for (const std::vector<std::string>& args : writingCommands("full", false)) {
        SCOPED_TRACE(args[0]);
        std::optional<ClosingReader> reader;
        if (!device) reader.emplace(node);
        // The route's text on stdout is not what this is about; its GeoJSON is small.
        const ProgramRun r = run(ZELM, args, {.ignoreBrokenPipe = true, .discardStandardOutput = true});
        reader.reset();
        EXPECT_EQ(r.status, 1);
        EXPECT_EQ(r.err, std::string("zelm: cannot write 'full': ") +
                             (device ? "No space left on device" : "Broken pipe") + "\n");
        struct stat st {};
        ASSERT_EQ(::lstat(node.c_str(), &st), 0) << "the device is gone";
        if (device) {
            EXPECT_TRUE(S_ISCHR(st.st_mode));
            EXPECT_EQ(st.st_rdev, ::makedev(1, 7));
        } else {
            EXPECT_TRUE(S_ISFIFO(st.st_mode));
        }
        EXPECT_TRUE(temporaries().empty());
    }
}

TEST_F(ZelmOutputs, APipeIsWrittenInPlaceWithoutOverwrite) {
    const std::string fifo = at("pipe").string();
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0666), 0);
    std::string received;
    std::thread reader([&] { received = readAll(fifo); });
    const ProgramRun r = run(ZELM, {"export", "m.zelm", "-o", "pipe"});
    reader.join();
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(received, run(ZELM, {"export", "m.zelm"}).out);
    struct stat st {};
    ASSERT_EQ(::lstat(fifo.c_str(), &st), 0);
    EXPECT_TRUE(S_ISFIFO(st.st_mode));
}

// A write that fails (here past the file size limit, EFBIG, which any file system gives) leaves the
// file the command was to replace byte for byte as it was, and no temporary file beside it.
TEST_F(ZelmOutputs, AFailedWriteLeavesTheReplacedFileAsItWas) {
    for (const std::vector<std::string>& args : writingCommands("old", true)) {
        const std::string& target = args[0] == "route" ? args[5] : args[3];
        SCOPED_TRACE(args[0] + " -> " + target);
        writeAll(at(target), kKept);
        const ProgramRun r = run(ZELM, args, {.fileSizeLimit = 1024, .discardStandardOutput = true});
        EXPECT_EQ(r.status, 1);
        EXPECT_EQ(r.err, "zelm: cannot write '" + target + "': File too large\n");
        EXPECT_EQ(readAll(at(target)), kKept);
        EXPECT_TRUE(temporaries().empty());
    }
}

}  // namespace
}  // namespace zelm::test
