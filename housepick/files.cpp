#include "files.hpp"

#include <cerrno>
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
    if (::fstat(m_fd, &st) != 0) {
        const int error = errno;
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

OutputFile::OutputFile(std::string path, const InputFile& input) : m_path(std::move(path)) {
    // Checked before the open as well as after it: opening the input for writing may be refused
    // (a read-only map), and the user should then hear that it is the input, not "permission denied".
    struct stat st {};
    if (::stat(m_path.c_str(), &st) == 0 && sameFile(st, input.identity()))
        throw FileError{FileError::Kind::SameFile, m_path, 0, input.path()};

    // No O_TRUNC: the file is emptied only once it is known not to be the input.
    m_fd = ::open(m_path.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0666);
    if (m_fd < 0) throw FileError{FileError::Kind::Create, m_path, errno};
    int error = 0;
    if (::fstat(m_fd, &st) != 0) {
        error = errno;
    } else if (sameFile(st, input.identity())) {
        ::close(m_fd);
        m_fd = -1;
        throw FileError{FileError::Kind::SameFile, m_path, 0, input.path()};
    } else if (S_ISREG(st.st_mode) && ::ftruncate(m_fd, 0) != 0) {
        // Devices and pipes (/dev/null, a FIFO) cannot be truncated and need not be.
        error = errno;
    }
    if (error != 0) {
        ::close(m_fd);
        m_fd = -1;
        throw FileError{FileError::Kind::Create, m_path, error};
    }
}

OutputFile::~OutputFile() {
    if (m_fd >= 0) ::close(m_fd);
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

void OutputFile::close() {
    const int fd = std::exchange(m_fd, -1);
    if (fd >= 0 && ::close(fd) != 0 && errno != EINTR) throw FileError{FileError::Kind::Write, m_path, errno};
}

}  // namespace housepick
