#pragma once
// Runs one of our real programs in a folder of the test's choosing, its standard output and error
// captured, and optionally under limits that make the system refuse something: how the tests of the
// command lines see the programs. POSIX only (fork, exec).

#include <cerrno>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

namespace zelm::test {

struct ProgramRun {
    int status = -1;  // the exit status; -1 when the program did not exit normally
    std::string out;
    std::string err;
};

struct RunLimits {
    // RLIMIT_FSIZE in bytes (0: none). SIGXFSZ is ignored, so a write past it fails with EFBIG: a
    // failed write on any file system, without filling a disk.
    std::uint64_t fileSizeLimit = 0;
    // As root, run as nobody, so that file permissions count.
    bool unprivileged = false;
    // A write to a pipe without a reader then fails with EPIPE instead of ending the program.
    bool ignoreBrokenPipe = false;
    // Standard output goes to the null device (out stays empty): under a file size limit, for a
    // program whose stdout is not what the test is about.
    bool discardStandardOutput = false;
};

namespace detail {
inline std::string readStream(std::FILE* f) {
    std::string text;
    std::rewind(f);
    char buffer[4096];
    for (std::size_t n; (n = std::fread(buffer, 1, sizeof buffer, f)) > 0;) text.append(buffer, n);
    return text;
}
}  // namespace detail

inline ProgramRun runProgram(const std::string& binary, const std::vector<std::string>& args,
                             const std::filesystem::path& folder, const RunLimits& limits = {}) {
    // The captured streams are anonymous files, so the folder holds only what the program made.
    std::FILE* out = std::tmpfile();
    std::FILE* err = std::tmpfile();
    ProgramRun run;
    if (out == nullptr || err == nullptr) return run;
    std::vector<char*> argv{const_cast<char*>(binary.c_str())};
    for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    const pid_t pid = ::fork();
    if (pid == 0) {
        if (::chdir(folder.c_str()) != 0 || ::dup2(::fileno(out), 1) < 0 || ::dup2(::fileno(err), 2) < 0) ::_exit(127);
        if (limits.fileSizeLimit != 0) {
            std::signal(SIGXFSZ, SIG_IGN);
            const rlimit size{limits.fileSizeLimit, limits.fileSizeLimit};
            if (::setrlimit(RLIMIT_FSIZE, &size) != 0) ::_exit(127);
        }
        if (limits.ignoreBrokenPipe) std::signal(SIGPIPE, SIG_IGN);
        if (limits.discardStandardOutput) {
            const int null = ::open("/dev/null", O_WRONLY);
            if (null < 0 || ::dup2(null, 1) < 0) ::_exit(127);
        }
        if (limits.unprivileged && ::geteuid() == 0 && (::setgid(65534) != 0 || ::setuid(65534) != 0)) ::_exit(127);
        ::execv(binary.c_str(), argv.data());
        ::_exit(127);
    }
    int wstatus = 0;
    if (pid > 0) {
        pid_t waited;
        while ((waited = ::waitpid(pid, &wstatus, 0)) < 0 && errno == EINTR) {
        }
        if (waited == pid && WIFEXITED(wstatus)) run.status = WEXITSTATUS(wstatus);
    }
    run.out = detail::readStream(out);
    run.err = detail::readStream(err);
    std::fclose(out);
    std::fclose(err);
    return run;
}

}  // namespace zelm::test
