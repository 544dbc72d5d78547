#pragma once
// A file that replaces its target only once it is complete, and that leaves nothing behind however
// its process ends.
//
// The new file is made in the target's folder without a name (Linux O_TMPFILE): until it is
// complete it has no name to leave behind, whether the program fails, is aborted or is killed. Only
// then is it given a temporary name and renamed over the target, so the target always holds either
// the old file or the whole new one. Where a file system cannot make unnamed files, the temporary
// file is named from the start. A temporary name always holds the id of the process that made it
// (".NAME.tmp-PID-XXXXXX"), and every replacement of a target first removes the temporaries of that
// target whose process has ended: one that a killed process left, in either way, is gone with the
// next replacement.
//
// The names that temporary files have at a given moment are also kept where a signal handler finds
// them (removeNamedTemporaries), so that a program ended at once can remove them first.

#include <string>
#include <sys/types.h>

namespace zelm::base {

// The system calls a replacement goes through; tests substitute calls that fail.
class FileCalls {
public:
    virtual ~FileCalls() = default;
    // A file without a name in the folder ("" for the current one), open for writing; -1 and errno.
    virtual int createUnnamed(const std::string& folder, mode_t mode);
    // mkstemp: the X's at the end of pattern become the name; returns fd or -1.
    virtual int createTemp(std::string& pattern);
    // Gives the unnamed file fd the name path (which must not exist); 0 or -1 and errno.
    virtual int link(int fd, const char* path);
    virtual int fsync(int fd);
    virtual int close(int fd);
    virtual int rename(const char* from, const char* to);
    // rename, but failing with EEXIST when `to` exists.
    virtual int renameNoReplace(const char* from, const char* to);
    virtual int unlink(const char* path);
};
FileCalls& systemFileCalls();

class ReplacementFile {
public:
    explicit ReplacementFile(FileCalls& calls = systemFileCalls()) : m_calls(calls) {}
    ~ReplacementFile() { discard(); }  // an uncommitted file goes; errors are swallowed
    ReplacementFile(const ReplacementFile&) = delete;
    ReplacementFile& operator=(const ReplacementFile&) = delete;

    // Makes the new file beside target (a path whose symbolic links are resolved) with the given
    // permissions. 0, or the errno of the failure.
    [[nodiscard]] int create(const std::string& target, mode_t mode);
    [[nodiscard]] int fd() const { return m_fd; }
    // The temporary name the file has; empty while it has none.
    [[nodiscard]] const std::string& temporaryPath() const { return m_temp; }

    // Makes the file durable, closes it and renames it over the target (with replace false, only
    // while the target does not exist: EEXIST otherwise). 0, or the errno of the call that failed;
    // the new file is gone then and the target as it was.
    [[nodiscard]] int commit(bool replace = true);
    // Removes the new file now.
    void discard() noexcept;

private:
    int giveName();

    FileCalls& m_calls;
    std::string m_target;
    std::string m_temp;
    int m_fd = -1;
    bool m_open = false;  // created and neither committed nor discarded
};

// A sync the system cannot do on this file (EINVAL) or on this file system (EROFS) is no failure: the
// data is as durable as the system makes it.
[[nodiscard]] bool syncUnsupported(int error);

// Whether two paths name one file: the same file by any names when both exist, else the same path
// once the links of its folders are resolved. A file must never replace the one it is made from.
[[nodiscard]] bool namesSameFile(const std::string& a, const std::string& b);

// Removes the temporary files of replacements of target whose process has ended.
void removeStaleTemporaries(const std::string& target) noexcept;

// Removes every temporary file that a replacement of this process holds under a name at this
// moment. Only calls that a signal handler may make.
void removeNamedTemporaries() noexcept;

}  // namespace zelm::base
