#pragma once
// The map file is written to a temporary file beside the output path and renamed over it only when
// the whole conversion succeeded, so a failed or aborted conversion leaves the previous map as it was.

#include <cstddef>
#include <cstdint>
#include <span>
#include <stdexcept>
#include <string>
#include <sys/types.h>

#include "zelm/byte_writer.hpp"

namespace zelm::convert {

// The system calls the output goes through; tests substitute calls that fail.
class FileOps {
public:
    virtual ~FileOps() = default;
    virtual int createTemp(std::string& pathTemplate);  // mkstemp; returns fd or -1
    virtual ssize_t write(int fd, const void* data, std::size_t size);
    virtual ssize_t pwrite(int fd, const void* data, std::size_t size, off_t offset);
    virtual int fsync(int fd);
    virtual int close(int fd);
    virtual int rename(const char* from, const char* to);
    virtual int unlink(const char* path);
};
FileOps& systemFileOps();

// The output cannot be begun: an empty path, a folder, something that is no regular file, an existing
// file that cannot be written, or a folder in which the temporary file cannot be created.
class CreateError : public std::runtime_error {
public:
    CreateError(std::string path, int errorNumber);
    std::string path;
    int errorNumber;
};

class OutputFile final : public ByteSink {
public:
    // Checks the target and creates the temporary file beside it. Throws CreateError.
    explicit OutputFile(std::string target, FileOps& ops = systemFileOps());
    ~OutputFile() override;  // an uncommitted file's temporary is removed; errors are swallowed
    OutputFile(const OutputFile&) = delete;
    OutputFile& operator=(const OutputFile&) = delete;

    // Throws zelm::WriteError (naming the target) on any failure.
    void write(std::span<const std::uint8_t> bytes);
    // Writes bytes at offset (the file grows as needed). Throws zelm::WriteError.
    void writeAt(std::uint64_t offset, std::span<const std::uint8_t> bytes) override;
    // Flushes, closes and renames the temporary over the target. Throws zelm::WriteError.
    void commit();
    // Removes the temporary now (abort, failure).
    void discard() noexcept;

    [[nodiscard]] const std::string& target() const { return m_target; }
    [[nodiscard]] const std::string& temporaryPath() const { return m_temp; }

private:
    FileOps& m_ops;
    std::string m_target;  // where the map goes (a symbolic link's destination when it is one)
    std::string m_shown;   // the path as the user gave it, for messages
    std::string m_temp;
    int m_fd = -1;
    bool m_done = false;
};

}  // namespace zelm::convert
