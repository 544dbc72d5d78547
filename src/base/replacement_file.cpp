#include "base/replacement_file.hpp"

#include <atomic>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <filesystem>
#include <string_view>
#include <sys/stat.h>
#include <system_error>
#include <unistd.h>
#include <utility>

namespace zelm::base {

namespace {

// The names of this process's temporary files, where a signal handler can read them: a slot is
// claimed, written and then marked ready, and the handler reads ready slots only. A name too long for
// a slot is not kept; the next replacement of its target removes the file.
constexpr std::size_t kSlots = 8;
constexpr std::size_t kSlotBytes = 4096;
enum SlotState : int { kFree, kWriting, kReady };
struct NameSlot {
    std::atomic<int> state{kFree};
    char path[kSlotBytes] = {};
};
NameSlot g_names[kSlots];

void noteName(const std::string& path) {
    if (path.size() >= kSlotBytes) return;
    for (NameSlot& slot : g_names) {
        int expected = kFree;
        if (!slot.state.compare_exchange_strong(expected, kWriting)) continue;
        std::memcpy(slot.path, path.c_str(), path.size() + 1);
        slot.state.store(kReady);
        return;
    }
}

void forgetName(const std::string& path) {
    for (NameSlot& slot : g_names) {
        int expected = kReady;
        if (slot.state.load() != kReady || path != slot.path) continue;
        if (slot.state.compare_exchange_strong(expected, kWriting)) slot.state.store(kFree);
        return;
    }
}

void splitPath(const std::string& path, std::string& folder, std::string& name) {
    const std::size_t slash = path.rfind('/');
    folder = slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
    name = slash == std::string::npos ? path : path.substr(slash + 1);
}

// ".NAME.tmp-", the start of every temporary name of a target's replacements (without the folder).
std::string temporaryStem(const std::string& name) { return "." + name + ".tmp-"; }

// A system or file system that cannot make unnamed files says so with one of these.
bool unnamedUnsupported(int error) {
    return error == EOPNOTSUPP || error == EISDIR || error == EINVAL || error == ENOSYS;
}

std::string procPath(int fd) { return "/proc/self/fd/" + std::to_string(fd); }

// Six letters or digits, different at every call.
std::string uniqueSuffix() {
    static std::atomic<std::uint64_t> counter{0};
    constexpr char kDigits[] = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
    std::uint64_t x = std::uint64_t(std::chrono::steady_clock::now().time_since_epoch().count()) ^
                      (counter.fetch_add(1) * 0x9E3779B97F4A7C15u);
    std::string s(6, 'a');
    for (char& c : s) {
        x ^= x >> 29;
        x *= 0xBF58476D1CE4E5B9u;
        c = kDigits[(x >> 32) % (sizeof(kDigits) - 1)];
    }
    return s;
}

}  // namespace

bool syncUnsupported(int error) { return error == EINVAL || error == EROFS; }

int FileCalls::createUnnamed(const std::string& folder, mode_t mode) {
#if defined(O_TMPFILE)
    return ::open(folder.empty() ? "." : folder.c_str(), O_TMPFILE | O_WRONLY | O_CLOEXEC, mode);
#else
    (void)folder;
    (void)mode;
    errno = EOPNOTSUPP;
    return -1;
#endif
}
int FileCalls::createTemp(std::string& pattern) { return ::mkostemp(pattern.data(), O_CLOEXEC); }
int FileCalls::link(int fd, const char* path) {
    return ::linkat(AT_FDCWD, procPath(fd).c_str(), AT_FDCWD, path, AT_SYMLINK_FOLLOW);
}
int FileCalls::fsync(int fd) { return ::fsync(fd); }
int FileCalls::close(int fd) { return ::close(fd); }
int FileCalls::rename(const char* from, const char* to) { return ::rename(from, to); }
int FileCalls::renameNoReplace(const char* from, const char* to) {
    if (::renameat2(AT_FDCWD, from, AT_FDCWD, to, RENAME_NOREPLACE) == 0) return 0;
    if (errno != EINVAL && errno != ENOSYS) return -1;
    // A file system without the no-replace rename: a second name, which link() refuses to give over
    // an existing file, and the first one removed.
    if (::link(from, to) != 0) return -1;
    ::unlink(from);
    return 0;
}
int FileCalls::unlink(const char* path) { return ::unlink(path); }

FileCalls& systemFileCalls() {
    static FileCalls calls;
    return calls;
}

int ReplacementFile::create(const std::string& target, mode_t mode) {
    discard();
    m_target = target;
    std::string folder, name;
    splitPath(target, folder, name);
    removeStaleTemporaries(target);
    m_fd = m_calls.createUnnamed(folder, mode);
    int error = errno;
    // The name is given through /proc; without it the file could never be named.
    if (m_fd >= 0 && ::access(procPath(m_fd).c_str(), F_OK) != 0) {
        m_calls.close(m_fd);
        m_fd = -1;
        error = EOPNOTSUPP;
    }
    if (m_fd < 0) {
        if (!unnamedUnsupported(error)) return error;
        std::string pattern = folder + temporaryStem(name) + std::to_string(::getpid()) + "-XXXXXX";
        m_fd = m_calls.createTemp(pattern);
        if (m_fd < 0) return errno;
        m_temp = std::move(pattern);
        noteName(m_temp);
    }
    ::fchmod(m_fd, mode);
    m_open = true;
    return 0;
}

int ReplacementFile::giveName() {
    std::string folder, name;
    splitPath(m_target, folder, name);
    const std::string stem = folder + temporaryStem(name) + std::to_string(::getpid()) + "-";
    for (int attempt = 0; attempt < 100; ++attempt) {
        std::string path = stem + uniqueSuffix();
        // Noted before it exists: a handler that runs in between removes nothing of anyone else's, as
        // the name holds this process's id.
        noteName(path);
        if (m_calls.link(m_fd, path.c_str()) == 0) {
            m_temp = std::move(path);
            return 0;
        }
        const int error = errno;
        forgetName(path);
        if (error != EEXIST) return error;
    }
    return EEXIST;
}

int ReplacementFile::commit(bool replace) {
    const auto fail = [this](int error) {
        discard();
        return error;
    };
    if (m_calls.fsync(m_fd) != 0 && !syncUnsupported(errno)) return fail(errno);
    if (m_temp.empty()) {
        if (const int error = giveName(); error != 0) return fail(error);
    }
    if (m_calls.close(std::exchange(m_fd, -1)) != 0) return fail(errno);
    const int renamed = replace ? m_calls.rename(m_temp.c_str(), m_target.c_str())
                                : m_calls.renameNoReplace(m_temp.c_str(), m_target.c_str());
    if (renamed != 0) return fail(errno);
    // Forgotten only once it is the target: a handler that removes the old name now finds nothing.
    forgetName(m_temp);
    m_temp.clear();
    m_open = false;
    return 0;
}

void ReplacementFile::discard() noexcept {
    if (!m_open) return;
    m_open = false;
    if (m_fd >= 0) m_calls.close(m_fd);
    m_fd = -1;
    if (!m_temp.empty()) {
        m_calls.unlink(m_temp.c_str());
        forgetName(m_temp);
        m_temp.clear();
    }
}

bool namesSameFile(const std::string& a, const std::string& b) {
    if (a.empty() || b.empty()) return false;
    struct stat sa {
    }, sb{};
    if (::stat(a.c_str(), &sa) == 0 && ::stat(b.c_str(), &sb) == 0)
        return sa.st_dev == sb.st_dev && sa.st_ino == sb.st_ino;
    std::error_code ea, eb;
    const std::filesystem::path pa = std::filesystem::weakly_canonical(a, ea);
    const std::filesystem::path pb = std::filesystem::weakly_canonical(b, eb);
    return !ea && !eb && pa == pb;
}

void removeStaleTemporaries(const std::string& target) noexcept {
    std::string folder, name;
    splitPath(target, folder, name);
    DIR* dir = ::opendir(folder.empty() ? "." : folder.c_str());
    if (dir == nullptr) return;
    const std::string stem = temporaryStem(name);
    const pid_t self = ::getpid();
    while (const dirent* entry = ::readdir(dir)) {
        const std::string_view file = entry->d_name;
        if (file.substr(0, stem.size()) != stem) continue;
        // PID-XXXXXX
        const std::string_view rest = file.substr(stem.size());
        const std::size_t dash = rest.find('-');
        if (dash == 0 || dash == std::string_view::npos || rest.size() - dash - 1 != 6) continue;
        pid_t pid = 0;
        bool digits = dash <= 9;
        for (std::size_t i = 0; digits && i < dash; ++i) {
            digits = rest[i] >= '0' && rest[i] <= '9';
            pid = pid * 10 + (rest[i] - '0');
        }
        if (!digits || pid <= 0 || pid == self) continue;
        // Running (under another user too, EPERM): its file may be in use.
        if (::kill(pid, 0) == 0 || errno != ESRCH) continue;
        struct stat st {};
        if (::fstatat(::dirfd(dir), entry->d_name, &st, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISREG(st.st_mode)) continue;
        ::unlinkat(::dirfd(dir), entry->d_name, 0);
    }
    ::closedir(dir);
}

void removeNamedTemporaries() noexcept {
    for (NameSlot& slot : g_names)
        if (slot.state.load() == kReady) ::unlink(slot.path);
}

}  // namespace zelm::base
