#include "inspect/result_file.hpp"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "inspect/errors.hpp"

namespace zelm::inspect {

namespace {

std::string existsMessage(const std::string& path) { return "'" + path + "' exists; use -O to replace it"; }

mode_t currentUmask() {
    const mode_t mask = ::umask(0);
    ::umask(mask);
    return mask;
}

// A stdio stream over a descriptor of ours that keeps the errno of the first failure.
std::FILE* streamOver(ResultFile::Descriptor& descriptor) {
    cookie_io_functions_t io{};
    io.write = [](void* cookie, const char* data, std::size_t size) -> ssize_t {
        auto& d = *static_cast<ResultFile::Descriptor*>(cookie);
        std::size_t done = 0;
        while (done < size) {
            const ssize_t n = ::write(d.fd, data + done, size - done);
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0) {
                if (d.error == 0) d.error = n < 0 ? errno : EIO;
                return 0;  // stdio's sign of a failed write
            }
            done += std::size_t(n);
        }
        return ssize_t(done);
    };
    io.close = [](void* cookie) -> int {
        auto& d = *static_cast<ResultFile::Descriptor*>(cookie);
        if (!d.closedWithStream) return 0;  // the replacement's file: it names and closes it itself
        const int closed = ::close(d.fd);
        if (closed != 0 && d.error == 0) d.error = errno;
        d.fd = -1;
        return closed;
    };
    return ::fopencookie(&descriptor, "w", io);
}

}  // namespace

void refuseInput(const std::string& path, const std::string& mapPath) {
    if (path != kStandardOutput && base::namesSameFile(path, mapPath))
        throw Failure{2, "'" + path + "' is the map file being read; nothing written"};
}

void refuseExisting(const std::string& path, bool overwrite) {
    if (path == kStandardOutput) return;
    struct stat info {};
    if (::stat(path.c_str(), &info) != 0) return;  // nothing there yet (or the creation will say why not)
    if (S_ISDIR(info.st_mode)) throw Failure{1, "'" + path + "' is a folder"};
    if (S_ISREG(info.st_mode) && !overwrite) throw Failure{1, existsMessage(path)};
}

ResultFile::ResultFile(std::string path, bool overwrite, std::FILE* standardOutput)
    : m_path(std::move(path)), m_target(m_path), m_overwrite(overwrite) {
    if (m_path == kStandardOutput) {
        m_file = standardOutput;
        return;
    }
    refuseExisting(m_path, overwrite);  // again: the map was read since the first look
    if (m_path.empty()) throw Failure{1, "cannot create '': " + std::string(std::strerror(ENOENT))};
    // A replaced file is what a symbolic link points at, not the link itself.
    if (char* resolved = ::realpath(m_path.c_str(), nullptr)) {
        m_target = resolved;
        std::free(resolved);
    }
    mode_t mode = 0666 & ~currentUmask();
    struct stat info {};
    int fd = -1;
    if (::stat(m_target.c_str(), &info) == 0 && !S_ISREG(info.st_mode)) {
        // A device or a pipe: renaming over it would replace the node itself, so it is written in
        // place. Opened without O_CREAT or O_TRUNC, so it is never made or emptied as a file.
        fd = ::open(m_target.c_str(), O_WRONLY | O_NOCTTY | O_CLOEXEC);
        if (fd < 0) throw Failure{1, "cannot open '" + m_path + "': " + std::strerror(errno)};
    } else {
        if (S_ISREG(info.st_mode)) mode = info.st_mode & 07777;
        if (const int error = m_replacement.create(m_target, mode); error != 0)
            throw Failure{1, "cannot create '" + m_path + "': " + std::strerror(error)};
        fd = m_replacement.fd();
        m_replacing = true;
        m_descriptor.closedWithStream = false;
    }
    m_descriptor.fd = fd;
    m_file = streamOver(m_descriptor);
    if (m_file == nullptr) {
        const int error = errno;
        if (!m_replacing) ::close(fd);
        m_replacement.discard();
        throw Failure{1, "cannot open '" + m_path + "': " + std::strerror(error)};
    }
    m_owned = true;
}

ResultFile::~ResultFile() {
    if (m_owned && m_file != nullptr) std::fclose(m_file);
    m_replacement.discard();
}

void ResultFile::commit() {
    // Standard output is not ours: a failure there is told by the stream alone, so errno is cleared
    // first, and an error seen only through the stream's flag is not blamed on an older one.
    errno = 0;
    bool failed = std::fflush(m_file) != 0;
    int error = errno;
    failed = failed || std::ferror(m_file) != 0;
    const auto note = [&](bool callFailed) {
        if (callFailed && !failed) {
            failed = true;
            error = errno;
        }
    };
    if (m_owned) {
        note(std::fclose(m_file) != 0);
        if (m_descriptor.error != 0) error = m_descriptor.error;
    }
    m_file = nullptr;
    // Synced, named, closed and renamed into place; without overwrite never over a file that
    // appeared meanwhile.
    if (m_replacing && !failed) {
        error = m_replacement.commit(m_overwrite);
        if (error == EEXIST) throw Failure{1, existsMessage(m_path)};
        failed = error != 0;
    }
    if (!failed) return;
    m_replacement.discard();
    const std::string reason = error != 0 ? std::strerror(error) : "a write failed";
    if (m_path == kStandardOutput) throw Failure{1, "cannot write to stdout: " + reason};
    throw Failure{1, "cannot write '" + m_path + "': " + reason};
}

}  // namespace zelm::inspect
