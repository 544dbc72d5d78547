#include "convert/output_file.hpp"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "map/errors.hpp"

namespace zelm::convert {

int FileOps::createTemp(std::string& pathTemplate) { return ::mkstemp(pathTemplate.data()); }
ssize_t FileOps::write(int fd, const void* data, std::size_t size) { return ::write(fd, data, size); }
ssize_t FileOps::pwrite(int fd, const void* data, std::size_t size, off_t offset) {
    return ::pwrite(fd, data, size, offset);
}
int FileOps::fsync(int fd) { return ::fsync(fd); }
int FileOps::close(int fd) { return ::close(fd); }
int FileOps::rename(const char* from, const char* to) { return ::rename(from, to); }
int FileOps::unlink(const char* path) { return ::unlink(path); }

FileOps& systemFileOps() {
    static FileOps ops;
    return ops;
}

CreateError::CreateError(std::string p, int e)
    : std::runtime_error("cannot create '" + p + "': " + std::strerror(e)), path(std::move(p)), errorNumber(e) {}

namespace {
mode_t currentUmask() {
    const mode_t mask = ::umask(0);
    ::umask(mask);
    return mask;
}
}  // namespace

OutputFile::OutputFile(std::string target, FileOps& ops) : m_ops(ops), m_target(target), m_shown(std::move(target)) {
    if (m_target.empty()) throw CreateError(m_shown, ENOENT);
    // The map replaces what a symbolic link points at, not the link itself.
    if (char* resolved = ::realpath(m_target.c_str(), nullptr)) {
        m_target = resolved;
        std::free(resolved);
    }
    mode_t mode = 0666 & ~currentUmask();
    struct stat st {};
    if (::stat(m_target.c_str(), &st) == 0) {
        if (S_ISDIR(st.st_mode)) throw CreateError(m_shown, EISDIR);
        if (!S_ISREG(st.st_mode)) throw CreateError(m_shown, EINVAL);
        // An existing file must be writable, as creating it over the old one would require.
        const int probe = ::open(m_target.c_str(), O_WRONLY | O_CLOEXEC | O_NOCTTY);
        if (probe < 0) throw CreateError(m_shown, errno);
        ::close(probe);
        mode = st.st_mode & 07777;
    }
    const std::size_t slash = m_target.rfind('/');
    const std::string folder = slash == std::string::npos ? std::string() : m_target.substr(0, slash + 1);
    const std::string name = slash == std::string::npos ? m_target : m_target.substr(slash + 1);
    std::string pattern = folder + "." + name + ".tmp-XXXXXX";
    m_fd = m_ops.createTemp(pattern);
    if (m_fd < 0) throw CreateError(m_shown, errno);
    m_temp = pattern;
    ::fchmod(m_fd, mode);
}

OutputFile::~OutputFile() { discard(); }

void OutputFile::discard() noexcept {
    if (m_done) return;
    m_done = true;
    if (m_fd >= 0) m_ops.close(m_fd);
    m_fd = -1;
    if (!m_temp.empty()) m_ops.unlink(m_temp.c_str());
}

void OutputFile::write(std::span<const std::uint8_t> bytes) {
    const std::uint8_t* at = bytes.data();
    std::size_t left = bytes.size();
    while (left > 0) {
        const ssize_t n = m_ops.write(m_fd, at, left);
        if (n < 0) {
            if (errno == EINTR) continue;
            throw WriteError(m_shown, errno);
        }
        if (n == 0) throw WriteError(m_shown, ENOSPC);
        at += n;
        left -= std::size_t(n);
    }
}

void OutputFile::writeAt(std::uint64_t offset, std::span<const std::uint8_t> bytes) {
    const std::uint8_t* at = bytes.data();
    std::size_t left = bytes.size();
    while (left > 0) {
        const ssize_t n = m_ops.pwrite(m_fd, at, left, off_t(offset));
        if (n < 0) {
            if (errno == EINTR) continue;
            throw WriteError(m_shown, errno);
        }
        if (n == 0) throw WriteError(m_shown, ENOSPC);
        at += n;
        left -= std::size_t(n);
        offset += std::uint64_t(n);
    }
}

void OutputFile::commit() {
    if (m_ops.fsync(m_fd) != 0 && errno != EINVAL && errno != EROFS) throw WriteError(m_shown, errno);
    const int fd = m_fd;
    m_fd = -1;
    if (m_ops.close(fd) != 0) throw WriteError(m_shown, errno);
    if (m_ops.rename(m_temp.c_str(), m_target.c_str()) != 0) throw WriteError(m_shown, errno);
    m_done = true;
}

}  // namespace zelm::convert
