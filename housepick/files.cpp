#include "files.hpp"

#include <cerrno>
#include <cstdlib>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>

namespace housepick {

FileError::FileError(Kind kindOf, std::string pathOf, int errorOf, std::string other)
    : std::runtime_error("file error: " + pathOf),
      kind(kindOf),
      path(std::move(pathOf)),
      error(errorOf),
      otherPath(std::move(other)) {}

namespace {

bool sameFile(const struct stat& st, FileIdentity id) {
    return st.st_dev == id.device && st.st_ino == id.inode;
}

}  // namespace

InputFile::InputFile(std::string path) : m_path(std::move(path)) {
    m_fd = ::open(m_path.c_str(), O_RDONLY | O_CLOEXEC);
    if (m_fd < 0) throw FileError{FileError::Kind::Open, m_path, errno};
    struct stat st {};
    int error = 0;
    if (::fstat(m_fd, &st) != 0) {
        error = errno;
    } else if (S_ISDIR(st.st_mode)) {
        // A folder opens for reading on some systems and fails only when read; say so at once.
        error = EISDIR;
    }
    if (error != 0) {
        ::close(m_fd);
        throw FileError{FileError::Kind::Open, m_path, error};
    }
    m_identity = {st.st_dev, st.st_ino};
}

InputFile::~InputFile() {
    if (m_fd >= 0) ::close(m_fd);
}

std::size_t InputFile::read(char* into, std::size_t capacity) {
    for (;;) {
        const ssize_t n = ::read(m_fd, into, capacity);
        if (n >= 0) return static_cast<std::size_t>(n);
        if (errno != EINTR) throw FileError{FileError::Kind::Read, m_path, errno};
    }
}

OutputFile::OutputFile(std::string path, const InputFile& input) : m_path(std::move(path)), m_target(m_path) {
    struct stat st {};
    const bool exists = ::stat(m_path.c_str(), &st) == 0;
    if (exists && sameFile(st, input.identity())) throw FileError{FileError::Kind::SameFile, m_path, 0, input.path()};
    if (exists && !S_ISREG(st.st_mode)) {
        // No O_CREAT, no O_TRUNC: a device or a pipe is neither made nor emptied as a file would be.
        m_fd = ::open(m_path.c_str(), O_WRONLY | O_NOCTTY | O_CLOEXEC);
        if (m_fd < 0) throw FileError{FileError::Kind::Create, m_path, errno};
        return;
    }
    // The result replaces what a symbolic link points at, not the link.
    if (char* resolved = ::realpath(m_path.c_str(), nullptr)) {
        m_target = resolved;
        std::free(resolved);
    }
    const mode_t mask = ::umask(0);
    ::umask(mask);
    const mode_t mode = exists ? (st.st_mode & 07777) : (0666 & ~mask);
    const std::size_t slash = m_target.rfind('/');
    const std::size_t nameStart = slash == std::string::npos ? 0 : slash + 1;
    std::string pattern = m_target.substr(0, nameStart) + "." + m_target.substr(nameStart) + ".tmp-XXXXXX";
    m_fd = ::mkostemp(pattern.data(), O_CLOEXEC);
    if (m_fd < 0) throw FileError{FileError::Kind::Create, m_path, errno};
    m_temp = std::move(pattern);
    ::fchmod(m_fd, mode);
}

OutputFile::~OutputFile() {
    if (m_fd >= 0) ::close(m_fd);
    if (!m_temp.empty()) ::unlink(m_temp.c_str());
}

void OutputFile::write(std::string_view bytes) {
    while (!bytes.empty()) {
        const ssize_t n = ::write(m_fd, bytes.data(), bytes.size());
        if (n < 0) {
            if (errno == EINTR) continue;
            throw FileError{FileError::Kind::Write, m_path, errno};
        }
        if (n == 0) throw FileError{FileError::Kind::Write, m_path, EIO};
        bytes.remove_prefix(static_cast<std::size_t>(n));
    }
}

void OutputFile::commit() {
    // A sync the file system cannot do (EINVAL, EROFS; a device or pipe) is no failure.
    if (!m_temp.empty() && ::fsync(m_fd) != 0 && errno != EINVAL && errno != EROFS)
        throw FileError{FileError::Kind::Write, m_path, errno};
    const int fd = std::exchange(m_fd, -1);
    if (::close(fd) != 0 && errno != EINTR) throw FileError{FileError::Kind::Write, m_path, errno};
    if (m_temp.empty()) return;
    if (::rename(m_temp.c_str(), m_target.c_str()) != 0) throw FileError{FileError::Kind::Write, m_path, errno};
    m_temp.clear();
}

}  // namespace housepick
