#pragma once
// The map file is written to a new file beside the output path and renamed over it only when the
// whole conversion succeeded, so a failed or aborted conversion leaves the previous map as it was.
// The new file has no name until then, so that nothing is left behind however the program ends
// (base/replacement_file.hpp).

#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <stdexcept>
#include <string>
#include <sys/types.h>

#include "base/replacement_file.hpp"
#include "zelm/byte_writer.hpp"

namespace zelm::convert {

// Makes the data written so far durable while the writer goes on: an fdatasync that the system runs on
// its own (Linux asynchronous I/O). A disk that caches writes takes most of the final fsync to empty
// its cache; emptied part by part while the file is made, little is left for the commit.
class EarlySync {
public:
    virtual ~EarlySync() = default;  // waits for a sync still running
    // Starts a sync of the data written so far; false when none can be started.
    virtual bool start() = 0;
    // Whether the sync started last has ended (after waiting for it, with wait); its result goes to
    // error: 0, or the errno of the failed sync.
    virtual bool ended(bool wait, int& error) = 0;
};

// The system calls the output goes through (those of the replacement, and the writes); tests
// substitute calls that fail.
class FileOps : public base::FileCalls {
public:
    virtual ssize_t write(int fd, const void* data, std::size_t size);
    virtual ssize_t pwrite(int fd, const void* data, std::size_t size, off_t offset);
    // Early syncs of fd's data; nullptr where the system has none (the commit's fsync then does all).
    virtual std::unique_ptr<EarlySync> earlySync(int fd);
};
FileOps& systemFileOps();

// The output cannot be begun: an empty path, a folder, something that is no regular file, an existing
// file that cannot be written, or a folder in which the temporary file cannot be created.
class CreateError : public std::runtime_error {
public:
    CreateError(std::string path, int errorNumber);
    // A target that is never replaced, with the reason in words (errorNumber 0).
    CreateError(std::string path, const char* why);
    std::string path;
    int errorNumber;
    std::string reason;  // what the system says of errorNumber, or `why`
};

class OutputFile final : public ByteSink {
public:
    // Once this many bytes have been written since the last early sync began, the next one begins
    // (unless the last one is still running).
    static constexpr std::uint64_t kEarlySyncBytes = std::uint64_t{16} << 20;

    // Checks the target and creates the temporary file beside it. Throws CreateError.
    explicit OutputFile(std::string target, FileOps& ops = systemFileOps(),
                        std::uint64_t earlySyncBytes = kEarlySyncBytes);
    ~OutputFile() override;  // an uncommitted file's temporary is removed; errors are swallowed
    OutputFile(const OutputFile&) = delete;
    OutputFile& operator=(const OutputFile&) = delete;

    // Throws zelm::WriteError (naming the target) on any failure.
    void write(std::span<const std::uint8_t> bytes);
    // Writes bytes at offset (the file grows as needed). Throws zelm::WriteError.
    void writeAt(std::uint64_t offset, std::span<const std::uint8_t> bytes) override;
    // Waits for an early sync still running, flushes (fsync), closes and renames the temporary over the
    // target. Throws zelm::WriteError.
    void commit();
    // Removes the temporary now (abort, failure).
    void discard() noexcept;

    [[nodiscard]] const std::string& target() const { return m_target; }
    // The name the new file has beside the target; empty while it has none.
    [[nodiscard]] const std::string& temporaryPath() const { return m_file.temporaryPath(); }

private:
    void written(std::size_t bytes);
    void syncEnded(bool wait);

    FileOps& m_ops;
    std::string m_target;  // where the map goes (a symbolic link's destination when it is one)
    std::string m_shown;   // the path as the user gave it, for messages
    base::ReplacementFile m_file;
    int m_fd = -1;  // m_file's while it is open
    bool m_done = false;
    std::unique_ptr<EarlySync> m_sync;  // none once the system has refused one
    bool m_syncRunning = false;
    std::uint64_t m_earlySyncBytes;
    std::uint64_t m_unsynced = 0;  // bytes written since the last early sync began
};

}  // namespace zelm::convert
