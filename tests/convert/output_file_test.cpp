#include "convert/output_file.hpp"

#include <gtest/gtest.h>

#include <cerrno>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <sys/stat.h>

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

// Fails the chosen call once.
class FailingOps final : public FileOps {
public:
    enum class At { none, create, write, fsync, close, rename };
    explicit FailingOps(At at) : m_at(at) {}
    int createTemp(std::string& t) override { return fail(At::create) ? -1 : FileOps::createTemp(t); }
    ssize_t write(int fd, const void* d, std::size_t n) override { return fail(At::write) ? -1 : FileOps::write(fd, d, n); }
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

TEST(OutputFile, EveryFailureKeepsTheOldFileAndRemovesTheTemporary) {
    using At = FailingOps::At;
    for (At at : {At::write, At::fsync, At::close, At::rename}) {
        SCOPED_TRACE(int(at));
        TempFolder dir;
        const fs::path target = dir.path / "map.zelm";
        writeAll(target, "old");
        FailingOps ops(at);
        {
            OutputFile out(target.string(), ops);
            const std::uint8_t bytes[] = {1, 2, 3};
            try {
                out.write(bytes);
                out.commit();
                ADD_FAILURE() << "no error";
            } catch (const WriteError& e) {
                EXPECT_EQ(e.path, target.string());
            }
        }
        EXPECT_EQ(readAll(target), "old");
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
