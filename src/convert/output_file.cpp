/*
 * Carries the converter's output bytes to a replacement file while the kernel syncs them in the
 * background. The constructor checks the target and creates the replacement, both write methods
 * end in written(), which starts or polls an early sync, and commit() or discard() ends the job. A
 * sync must have ended before the replacement is committed or discarded, because it works on the
 * same descriptor. System failures become CreateError before writing begins and WriteError
 * afterwards.
 */
#include "convert/output_file.hpp"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#if defined(__linux__)
#include <linux/aio_abi.h>
#include <sys/syscall.h>
#endif

#include "map/errors.hpp"

namespace zelm::convert {

// The leading :: reaches the system call; without it the method would call itself.
ssize_t FileOps::write(int fd, const void* data, std::size_t size) { return ::write(fd, data, size); }
ssize_t FileOps::pwrite(int fd, const void* data, std::size_t size, off_t offset) {
    return ::pwrite(fd, data, size, offset);
}

namespace {

#if defined(__linux__)
// One asynchronous fdatasync at a time, through the kernel's asynchronous I/O interface (called
// directly: the C library has no wrapper for it).
class KernelAioSync final : public EarlySync {
public:
    static std::unique_ptr<EarlySync> open(int fd) {
        // io_setup requires the context to be zero beforehand.
        aio_context_t context = 0;
        if (::syscall(SYS_io_setup, 1, &context) != 0) return nullptr;
        return std::unique_ptr<EarlySync>(new KernelAioSync(fd, context));
    }
    ~KernelAioSync() override {
        // The kernel may still be using m_request, so the running sync is awaited before the
        // object goes.
        int error = 0;
        (void)ended(true, error);
        ::syscall(SYS_io_destroy, m_context);
    }
    KernelAioSync(const KernelAioSync&) = delete;
    KernelAioSync& operator=(const KernelAioSync&) = delete;

    bool start() override {
        if (m_running) return false;
        m_request = iocb{};
        m_request.aio_fildes = std::uint32_t(m_fd);
        m_request.aio_lio_opcode = IOCB_CMD_FDSYNC;
        iocb* requests[1] = {&m_request};
        // io_submit returns the number of requests accepted, so anything but 1 means that no sync
        // is running.
        if (::syscall(SYS_io_submit, m_context, 1, requests) != 1) return false;
        m_running = true;
        return true;
    }

    bool ended(bool wait, int& error) override {
        error = 0;
        if (!m_running) return true;
        io_event event{};
        timespec now{0, 0};
        for (;;) {
            // Asks for exactly one event: a null timeout blocks until it arrives, a zero one only
            // polls, and then a result of 0 means still running.
            const long n = ::syscall(SYS_io_getevents, m_context, 1, 1, &event, wait ? nullptr : &now);
            if (n == 1) break;
            if (n == 0 && !wait) return false;
            if (n < 0 && errno == EINTR) continue;
            // The outcome cannot be known: the sync counts as failed, so that no error goes unseen.
            error = n < 0 ? errno : EIO;
            m_running = false;
            return true;
        }
        m_running = false;
        // The result carries a negated errno: -5 becomes error 5.
        if (event.res < 0) error = int(-event.res);
        return true;
    }

private:
    KernelAioSync(int fd, aio_context_t context) : m_fd(fd), m_context(context) {}

    int m_fd;
    aio_context_t m_context;
    iocb m_request{};
    bool m_running = false;
};
#endif

}  // namespace

std::unique_ptr<EarlySync> FileOps::earlySync(int fd) {
#if defined(__linux__)
    return KernelAioSync::open(fd);
#else
    (void)fd;
    return nullptr;
#endif
}

FileOps& systemFileOps() {
    static FileOps ops;
    return ops;
}

// The base class is initialised before the members, so the message is built while p still holds
// its text.
CreateError::CreateError(std::string p, int e)
    : std::runtime_error("cannot create '" + p + "': " + std::strerror(e)), path(std::move(p)), errorNumber(e),
      reason(std::strerror(e)) {}

CreateError::CreateError(std::string p, const char* why)
    : std::runtime_error("cannot create '" + p + "': " + why), path(std::move(p)), errorNumber(0), reason(why) {}

namespace {
mode_t currentUmask() {
    // The mask can only be read by setting another, so it is put back at once.
    const mode_t mask = ::umask(0);
    ::umask(mask);
    return mask;
}
}  // namespace

OutputFile::OutputFile(std::string target, FileOps& ops, std::uint64_t earlySyncBytes)
    : m_ops(ops), m_target(target), m_shown(std::move(target)), m_file(ops), m_earlySyncBytes(earlySyncBytes) {
    if (m_target.empty()) throw CreateError(m_shown, ENOENT);
    // The map replaces what a symbolic link points at, not the link itself.
    if (char* resolved = ::realpath(m_target.c_str(), nullptr)) {
        m_target = resolved;
        std::free(resolved);
    }
    // Permissions for a new target: a umask of 022 gives 0644. An existing file's own mode
    // replaces this below.
    mode_t mode = 0666 & ~currentUmask();
    struct stat st {};
    if (::stat(m_target.c_str(), &st) == 0) {
        if (S_ISDIR(st.st_mode)) throw CreateError(m_shown, EISDIR);
        if (!S_ISREG(st.st_mode)) throw CreateError(m_shown, "not a regular file, so never replaced");
        // An existing file must be writable, as creating it over the old one would require.
        const int probe = ::open(m_target.c_str(), O_WRONLY | O_CLOEXEC | O_NOCTTY);
        if (probe < 0) throw CreateError(m_shown, errno);
        ::close(probe);
        mode = st.st_mode & 07777;
    }
    if (const int error = m_file.create(m_target, mode); error != 0) throw CreateError(m_shown, error);
    m_fd = m_file.fd();
    m_sync = m_ops.earlySync(m_fd);
}

OutputFile::~OutputFile() { discard(); }

void OutputFile::discard() noexcept {
    if (m_done) return;
    m_done = true;
    m_sync.reset();  // a sync still running ends before its file goes
    m_file.discard();
    m_fd = -1;
}

void OutputFile::write(std::span<const std::uint8_t> bytes) {
    const std::uint8_t* at = bytes.data();
    std::size_t left = bytes.size();
    while (left > 0) {
        const ssize_t n = m_ops.write(m_fd, at, left);
        // A call may take only part of the data: if 4 of 10 bytes are written, the loop goes on
        // with the remaining 6.
        if (n < 0) {
            if (errno == EINTR) continue;
            throw WriteError(m_shown, errno);
        }
        // Zero bytes taken would repeat the loop forever, so it is reported as a full disk.
        if (n == 0) throw WriteError(m_shown, ENOSPC);
        at += n;
        left -= std::size_t(n);
    }
    written(bytes.size());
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
        // pwrite leaves the file position alone, so the offset has to advance with the data.
        offset += std::uint64_t(n);
    }
    written(bytes.size());
}

void OutputFile::written(std::size_t bytes) {
    m_unsynced += bytes;
    // With the default 16 MiB and writes of 2 MiB, the eighth write starts a sync. While one is
    // running the count keeps growing, so each later write polls again.
    if (!m_sync || m_unsynced < m_earlySyncBytes) return;
    if (m_syncRunning) syncEnded(false);
    // Tested again because syncEnded() may have dropped m_sync or found the sync still running.
    if (!m_sync || m_syncRunning) return;
    if (m_sync->start()) {
        m_syncRunning = true;
        m_unsynced = 0;
    } else {
        m_sync.reset();
    }
}

// A failed early sync fails the output: the system reports a lost write once, and the commit's fsync
// would no longer see it.
void OutputFile::syncEnded(bool wait) {
    int error = 0;
    if (!m_sync->ended(wait, error)) return;
    m_syncRunning = false;
    if (error == 0) return;
    m_sync.reset();
    // An unsupported sync loses no data: early syncing just stops and the commit's fsync does the
    // work.
    if (!base::syncUnsupported(error)) throw WriteError(m_shown, error);
}

void OutputFile::commit() {
    if (m_syncRunning) syncEnded(true);
    m_sync.reset();
    m_fd = -1;
    if (const int error = m_file.commit(); error != 0) throw WriteError(m_shown, error);
    // Set only after success, so that after a failed commit discard() still cleans up.
    m_done = true;
}

}  // namespace zelm::convert
