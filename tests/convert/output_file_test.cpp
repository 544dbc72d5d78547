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

// Fails the chosen call once; an early sync fails (or cannot be done) when it ends.
class FailingOps final : public FileOps {
public:
    enum class At { none, create, write, pwrite, earlySync, unsupportedSync, fsync, close, rename };
    explicit FailingOps(At at) : m_at(at) {}
    int createTemp(std::string& t) override { return fail(At::create) ? -1 : FileOps::createTemp(t); }
    ssize_t write(int fd, const void* d, std::size_t n) override { return fail(At::write) ? -1 : FileOps::write(fd, d, n); }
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
};

TEST(OutputFile, CommitReplacesTheTargetAndLeavesNoTemporary) {
    TempFolder dir;
    const fs::path target = dir.path / "map.zelm";
    writeAll(target, "old");
    {
        OutputFile out(target.string());
        EXPECT_NE(out.temporaryPath(), target.string());
        EXPECT_EQ(readAll(target), "old");  // untouched until commit
        const std::uint8_t bytes[] = {'n', 'e', 'w'};
        out.write(bytes);
        out.commit();
    }
    EXPECT_EQ(readAll(target), "new");
    EXPECT_EQ(entries(dir.path), 1u);
}

// With an early sync after every write. A failed early sync fails the output too: the system reports
// a lost write only once, so the commit's fsync might not see it again.
TEST(OutputFile, EveryFailureKeepsTheOldFileAndRemovesTheTemporary) {
    using At = FailingOps::At;
    for (At at : {At::write, At::pwrite, At::earlySync, At::fsync, At::close, At::rename}) {
        SCOPED_TRACE(int(at));
        TempFolder dir;
        const fs::path target = dir.path / "map.zelm";
        writeAll(target, "old");
        FailingOps ops(at);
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
