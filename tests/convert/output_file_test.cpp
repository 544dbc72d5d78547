#include "convert/output_file.hpp"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

#include "../support/files.hpp"
#include "map/errors.hpp"

namespace zelm::convert {
namespace {

namespace fs = std::filesystem;
using test::readAll;
using test::TempFolder;
using test::writeAll;

std::size_t entries(const fs::path& folder) {
    return std::size_t(std::distance(fs::directory_iterator(folder), fs::directory_iterator()));
}

// An early sync that always ends with the given error.
class EndingSync final : public EarlySync {
public:
    explicit EndingSync(int error) : m_error(error) {}
    bool start() override { return true; }
    bool ended(bool, int& error) override {
        error = m_error;
        return true;
    }

private:
    int m_error;
};

// Fails the chosen call once; an early sync fails (or cannot be done) when it ends. With `named`, the
// file system makes no unnamed files, so the new file is named from the start.
class FailingOps final : public FileOps {
public:
    enum class At { none, create, write, pwrite, earlySync, unsupportedSync, fsync, link, close, rename };
    explicit FailingOps(At at, bool named = false) : m_at(at), m_named(named) {}
    int createUnnamed(const std::string& folder, mode_t mode) override {
        if (m_named) {
            errno = EOPNOTSUPP;
            return -1;
        }
        return fail(At::create) ? -1 : FileOps::createUnnamed(folder, mode);
    }
    int createTemp(std::string& t) override { return fail(At::create) ? -1 : FileOps::createTemp(t); }
    int link(int fd, const char* path) override { return fail(At::link) ? -1 : FileOps::link(fd, path); }
    ssize_t write(int fd, const void* d, std::size_t n) override {
        return fail(At::write) ? -1 : FileOps::write(fd, d, n);
    }
    ssize_t pwrite(int fd, const void* d, std::size_t n, off_t at) override {
        return fail(At::pwrite) ? -1 : FileOps::pwrite(fd, d, n, at);
    }
    std::unique_ptr<EarlySync> earlySync(int fd) override {
        if (m_at == At::earlySync) return std::make_unique<EndingSync>(EIO);
        if (m_at == At::unsupportedSync) return std::make_unique<EndingSync>(EINVAL);
        return FileOps::earlySync(fd);
    }
    int fsync(int fd) override { return fail(At::fsync) ? -1 : FileOps::fsync(fd); }
    int close(int fd) override {
        const int r = FileOps::close(fd);
        return fail(At::close) ? -1 : r;
    }
    int rename(const char* a, const char* b) override { return fail(At::rename) ? -1 : FileOps::rename(a, b); }

private:
    bool fail(At at) {
        if (at != m_at) return false;
        m_at = At::none;
        errno = EIO;
        return true;
    }
    At m_at;
    bool m_named;
};

// Unnamed until the commit where the system makes such files; named beside the target from the start
// where it does not.
TEST(OutputFile, CommitReplacesTheTargetAndLeavesNoTemporary) {
    for (const bool named : {false, true}) {
        SCOPED_TRACE(named);
        TempFolder dir;
        const fs::path target = dir.path / "map.zelm";
        writeAll(target, "old");
        FailingOps ops(FailingOps::At::none, named);
        {
            OutputFile out(target.string(), ops);
            EXPECT_EQ(out.temporaryPath().empty(), !named);
            EXPECT_EQ(entries(dir.path), named ? 2u : 1u);
            EXPECT_EQ(readAll(target), "old");  // untouched until commit
            const std::uint8_t bytes[] = {'n', 'e', 'w'};
            out.write(bytes);
            out.commit();
        }
        EXPECT_EQ(readAll(target), "new");
        EXPECT_EQ(entries(dir.path), 1u);
    }
}

// The temporaries that a killed conversion of the same target left go with the next one; those of
// running processes, of other targets and of other shapes of name stay.
TEST(OutputFile, RemovesTheTemporariesOfEndedProcessesOfTheSameTarget) {
    TempFolder dir;
    const pid_t child = ::fork();
    if (child == 0) std::_Exit(0);
    ASSERT_GT(child, 0);
    ASSERT_EQ(::waitpid(child, nullptr, 0), child);  // its id names no process now
    const std::string ended = std::to_string(child);
    const std::string running = std::to_string(::getppid());
    const std::vector<std::string> gone = {".map.zelm.tmp-" + ended + "-aB3xYz"};
    const std::vector<std::string> kept = {".map.zelm.tmp-" + running + "-aB3xYz",
                                           ".other.zelm.tmp-" + ended + "-aB3xYz", ".map.zelm.tmp-aB3xYz",
                                           ".map.zelm.tmp-" + ended + "-toolong", "map.zelm"};
    for (const auto& name : gone) writeAll(dir.path / name, "x");
    for (const auto& name : kept) writeAll(dir.path / name, "x");
    OutputFile out((dir.path / "map.zelm").string());
    for (const auto& name : gone) EXPECT_FALSE(fs::exists(dir.path / name)) << name;
    for (const auto& name : kept) EXPECT_TRUE(fs::exists(dir.path / name)) << name;
}

// With an early sync after every write. A failed early sync fails the output too: the system reports
// a lost write only once, so the commit's fsync might not see it again.
TEST(OutputFile, EveryFailureKeepsTheOldFileAndRemovesTheTemporary) {
    using At = FailingOps::At;
    struct Case {
        At at;
        bool named;
    };
    std::vector<Case> cases;
    for (const bool named : {false, true})
        for (At at : {At::write, At::pwrite, At::earlySync, At::fsync, At::link, At::close, At::rename})
            if (!named || at != At::link) cases.push_back({at, named});  // a named file is never linked
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << "call " << int(c.at) << (c.named ? ", named" : ", unnamed"));
        TempFolder dir;
        const fs::path target = dir.path / "map.zelm";
        writeAll(target, "old");
        FailingOps ops(c.at, c.named);
        {
            OutputFile out(target.string(), ops, 1);
            const std::uint8_t bytes[] = {1, 2, 3};
            try {
                out.write(bytes);
                out.writeAt(3, bytes);
                out.writeAt(1, bytes);
                out.commit();
                ADD_FAILURE() << "no error";
            } catch (const WriteError& e) {
                EXPECT_EQ(e.path, target.string());
                EXPECT_EQ(e.errorNumber, EIO);
            }
        }
        EXPECT_EQ(readAll(target), "old");
        EXPECT_EQ(entries(dir.path), 1u);
    }
}

// Writes in any order, each followed by an early sync (the system's own, where it has them, or one
// the system cannot do), give the file as written.
TEST(OutputFile, EarlySyncsLeaveTheBytesAsWritten) {
    for (const auto syncs : {FailingOps::At::none, FailingOps::At::unsupportedSync}) {
        TempFolder dir;
        const fs::path target = dir.path / "map.zelm";
        FailingOps ops(syncs);
        std::string want(40000, '\0');
        {
            OutputFile out(target.string(), ops, 1000);
            for (std::size_t k = 0; k < 40; ++k) {
                const std::size_t at = (k * 17) % 40 * 1000;  // every thousand bytes once, out of order
                std::vector<std::uint8_t> piece(1000, std::uint8_t(k + 1));
                std::memcpy(want.data() + at, piece.data(), piece.size());
                out.writeAt(at, piece);
            }
            out.commit();
        }
        EXPECT_EQ(readAll(target), want);
        EXPECT_EQ(entries(dir.path), 1u);
    }
}

TEST(OutputFile, CannotBeBegunWhereNoFileCanBeWritten) {
    TempFolder dir;
    fs::create_directory(dir.path / "folder");
    EXPECT_THROW(OutputFile(""), CreateError);
    EXPECT_THROW(OutputFile((dir.path / "folder").string()), CreateError);
    EXPECT_THROW(OutputFile((dir.path / "missing" / "x.zelm").string()), CreateError);
    EXPECT_THROW(OutputFile("/dev/null"), CreateError);  // not a regular file: never replaced
    FailingOps ops(FailingOps::At::create);
    EXPECT_THROW(OutputFile((dir.path / "x.zelm").string(), ops), CreateError);
    EXPECT_EQ(entries(dir.path), 1u);
}

TEST(OutputFile, ASymbolicLinkKeepsPointingAtTheNewMap) {
    TempFolder dir;
    const fs::path real = dir.path / "real.zelm";
    writeAll(real, "old");
    fs::create_symlink(real, dir.path / "link.zelm");
    OutputFile out((dir.path / "link.zelm").string());
    const std::uint8_t bytes[] = {'x'};
    out.write(bytes);
    out.commit();
    EXPECT_TRUE(fs::is_symlink(dir.path / "link.zelm"));
    EXPECT_EQ(readAll(real), "x");
}

TEST(OutputFile, ReplacedFileKeepsItsPermissions) {
    TempFolder dir;
    const fs::path target = dir.path / "map.zelm";
    writeAll(target, "old");
    ::chmod(target.c_str(), 0640);
    OutputFile out(target.string());
    out.commit();
    struct stat st {};
    ASSERT_EQ(::stat(target.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0640u);
}

}  // namespace
}  // namespace zelm::convert
