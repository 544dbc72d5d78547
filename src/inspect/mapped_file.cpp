/*
 * Maps a whole regular file into memory for the life of one object. The constructor opens, checks
 * and maps it or throws a Failure naming the path, and the destructor unmaps it. The descriptor is
 * needed only until the mapping exists, so it is closed when the constructor ends.
 */
#include "inspect/mapped_file.hpp"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include "inspect/errors.hpp"
#include "zelm/layout.hpp"

namespace zelm::inspect {

namespace {

std::string systemError() { return std::strerror(errno); }

// Closes the descriptor on the throwing paths too, where ~MappedFile() does not run because the
// object was never completed.
struct Descriptor {
    int fd;
    ~Descriptor() {
        if (fd >= 0) ::close(fd);
    }
};

}  // namespace

MappedFile::MappedFile(const std::string& path) : m_path(path) {
    const Descriptor file{::open(path.c_str(), O_RDONLY | O_CLOEXEC)};
    if (file.fd < 0) throw Failure{1, "cannot open '" + path + "': " + systemError()};
    struct stat info {};
    if (::fstat(file.fd, &info) != 0) throw Failure{1, "cannot read '" + path + "': " + systemError()};
    if (!S_ISREG(info.st_mode)) throw Failure{1, "'" + path + "' is no regular file"};
    if (std::uint64_t(info.st_size) >= kFileSizeLimit) {
        throw Failure{1, "map file '" + path + "': " + std::to_string(info.st_size) +
                             " bytes, more than a map file can have (2 GiB)"};
    }
    m_size = std::size_t(info.st_size);
    // mmap refuses a length of 0, so an empty file keeps a null m_data and the destructor unmaps
    // nothing.
    if (m_size == 0) return;  // nothing to map; the reader finds no magic
    void* at = ::mmap(nullptr, m_size, PROT_READ, MAP_PRIVATE, file.fd, 0);
    if (at == MAP_FAILED) throw Failure{1, "cannot map '" + path + "': " + systemError()};
    m_data = static_cast<const std::uint8_t*>(at);
    // Records are read where the questions lead, not front to back.
    ::madvise(at, m_size, MADV_RANDOM);
}

MappedFile::~MappedFile() {
    if (m_data != nullptr) ::munmap(const_cast<std::uint8_t*>(m_data), m_size);
}

}  // namespace zelm::inspect
