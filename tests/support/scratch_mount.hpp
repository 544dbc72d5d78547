#pragma once
// A small file system of a test's own, for a disk that fills up or a folder that cannot be written
// even by root. It is mounted in a mount namespace of the test process alone, so no other process
// sees it and it goes away with the process at the latest. Only where the system lets the process
// mount (root, as in containers); ok() is false otherwise and the test skips.

#include <cstddef>
#include <filesystem>
#include <string>

#include <sched.h>
#include <sys/mount.h>

namespace zelm::test {

class ScratchMount {
public:
    // A tmpfs of `bytes` (whole pages) at `at`, an empty folder that exists.
    ScratchMount(std::filesystem::path at, std::size_t bytes) : m_at(std::move(at)) {
        if (!privateMounts()) return;
        const std::string options = "size=" + std::to_string(bytes) + ",mode=0755";
        m_ok = ::mount("tmpfs", m_at.c_str(), "tmpfs", 0, options.c_str()) == 0;
    }
    ~ScratchMount() {
        if (m_ok) ::umount2(m_at.c_str(), MNT_DETACH);
    }
    ScratchMount(const ScratchMount&) = delete;
    ScratchMount& operator=(const ScratchMount&) = delete;

    [[nodiscard]] bool ok() const { return m_ok; }
    // From now on nothing in it can be created, changed or removed, by anyone.
    [[nodiscard]] bool makeReadOnly() const {
        return m_ok && ::mount(nullptr, m_at.c_str(), nullptr, MS_REMOUNT | MS_RDONLY, nullptr) == 0;
    }

private:
    // The process's own mount namespace, with no mount shared back to the system's.
    static bool privateMounts() {
        static const bool done =
            ::unshare(CLONE_NEWNS) == 0 && ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) == 0;
        return done;
    }

    std::filesystem::path m_at;
    bool m_ok = false;
};

}  // namespace zelm::test
