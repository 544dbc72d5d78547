#pragma once
// A file mapped read-only into memory: pages are read when they are first touched, so a command
// that looks at a few records of a large map reads only those. The mapping is private and read-only;
// a file that is cut short while it is mapped ends the process at the next touch of a page beyond its
// new end, so a map being served must not be rewritten in place (zelmbuild always writes a new file
// and renames it).

#include <cstddef>
#include <cstdint>
#include <string>

#include "zelm/byte_view.hpp"

namespace zelm::inspect {

class MappedFile {
public:
    // A Failure (status 1) when the file cannot be opened or mapped, is no regular file, or is too
    // large for a map file.
    explicit MappedFile(const std::string& path);
    MappedFile(const MappedFile&) = delete;
    MappedFile& operator=(const MappedFile&) = delete;
    ~MappedFile();

    [[nodiscard]] ByteView bytes() const { return {m_data, m_size}; }
    [[nodiscard]] const std::string& path() const { return m_path; }

private:
    std::string m_path;
    const std::uint8_t* m_data = nullptr;
    std::size_t m_size = 0;
};

}  // namespace zelm::inspect
