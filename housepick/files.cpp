#include "files.hpp"

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>

namespace housepick {

FileError::FileError(Kind kindOf, std::string pathOf, int errorOf, std::string other)
    : std::runtime_error("file error: " + pathOf), kind(kindOf), path(std::move(pathOf)), error(errorOf),
      otherPath(std::move(other)) {}

namespace {

bool sameFile(const struct stat& st, FileIdentity id) { return st.st_dev == id.device && st.st_ino == id.inode; }

std::string descriptorPath(int fd) { return "/proc/self/fd/" + std::to_string(fd); }

// Temporary names hold the id of the process that made them: "<folder>.<name>.tmp-<pid>-".
std::string temporaryStem(const std::string& folder, const std::string& name, pid_t pid) {
    return folder + "." + name + ".tmp-" + std::to_string(pid) + "-";
}

// Removes the temporary files of earlier runs with the same result whose process is gone (killed
// while it held a named temporary).
void removeLeftovers(const std::string& folder, const std::string& name) {
    DIR* dir = ::opendir(folder.empty() ? "." : folder.c_str());
    if (dir == nullptr) return;
    const std::string start = "." + name + ".tmp-";
    while (const dirent* entry = ::readdir(dir)) {
        const std::string file = entry->d_name;
        if (file.compare(0, start.size(), start) != 0) continue;
        char* end = nullptr;
        const long pid = std::strtol(file.c_str() + start.size(), &end, 10);
        if (pid <= 0 || *end != '-' || std::strlen(end + 1) != 6 || pid == ::getpid()) continue;
        if (::kill(pid_t(pid), 0) != 0 && errno == ESRCH) ::unlinkat(::dirfd(dir), entry->d_name, 0);
    }
    ::closedir(dir);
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
    m_folder = slash == std::string::npos ? std::string() : m_target.substr(0, slash + 1);
    m_name = m_target.substr(m_folder.size());
    removeLeftovers(m_folder, m_name);
    // Without a name until it is complete (where the file system makes such files): a run that is
    // killed leaves nothing behind.
    m_fd = ::open(m_folder.empty() ? "." : m_folder.c_str(), O_TMPFILE | O_WRONLY | O_CLOEXEC, mode);
    if (m_fd >= 0 && ::access(descriptorPath(m_fd).c_str(), F_OK) != 0) {
        ::close(m_fd);
        m_fd = -1;
    }
    m_unnamed = m_fd >= 0;
    if (!m_unnamed) {
        std::string pattern = temporaryStem(m_folder, m_name, ::getpid()) + "XXXXXX";
        m_fd = ::mkostemp(pattern.data(), O_CLOEXEC);
        if (m_fd < 0) throw FileError{FileError::Kind::Create, m_path, errno};
        m_temp = std::move(pattern);
    }
    ::fchmod(m_fd, mode);
}

OutputFile::~OutputFile() {
    if (m_fd >= 0) ::close(m_fd);
    if (!m_temp.empty()) ::unlink(m_temp.c_str());
}

int OutputFile::nameUnnamed() {
    const std::string stem = temporaryStem(m_folder, m_name, ::getpid());
    for (unsigned n = 0; n < 1000; ++n) {
        char suffix[8];
        std::snprintf(suffix, sizeof suffix, "%06u", n);
        const std::string path = stem + suffix;
        if (::linkat(AT_FDCWD, descriptorPath(m_fd).c_str(), AT_FDCWD, path.c_str(), AT_SYMLINK_FOLLOW) == 0) {
            m_temp = path;
            return 0;
        }
        if (errno != EEXIST) return errno;
    }
    return EEXIST;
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
    const bool replacing = m_unnamed || !m_temp.empty();
    if (replacing && ::fsync(m_fd) != 0 && errno != EINVAL && errno != EROFS)
        throw FileError{FileError::Kind::Write, m_path, errno};
    if (m_unnamed) {
        if (const int error = nameUnnamed(); error != 0) throw FileError{FileError::Kind::Write, m_path, error};
    }
    const int fd = std::exchange(m_fd, -1);
    if (::close(fd) != 0 && errno != EINTR) throw FileError{FileError::Kind::Write, m_path, errno};
    if (m_temp.empty()) return;
    if (::rename(m_temp.c_str(), m_target.c_str()) != 0) throw FileError{FileError::Kind::Write, m_path, errno};
    m_temp.clear();
}

}  // namespace housepick
