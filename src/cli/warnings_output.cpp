/*
 * Carries a conversion's warnings to the user. sink tells the conversion how much to keep, open
 * readies the file before the conversion runs, and finish writes the findings and then the
 * summary. They share the file handle, which stays null without a path, so that finish goes
 * straight to the summary.
 */
#include "cli/warnings_output.hpp"

#include <cerrno>
#include <cstring>
#include <utility>

#include "report/warning_text.hpp"

namespace zelm::cli {

namespace {
// Findings are gathered to about this size, 65536 bytes, before each write, so the text held stays
// small however many there are.
constexpr std::size_t kChunkBytes = std::size_t{1} << 16;

void cannotWrite(const std::string& path, int error) {
    std::fprintf(stderr, "zelmbuild: cannot write '%s': %s\n", path.c_str(), std::strerror(error));
}
}  // namespace

WarningsOutput::WarningsOutput(std::optional<std::string> path, bool summary, Warnings::Codes codes)
    : m_path(std::move(path)), m_summary(summary), m_codes(codes) {}

WarningsOutput::~WarningsOutput() {
    // stderr belongs to the whole program and stays open; finish sets m_file to null after
    // closing, so no file is closed twice.
    if (m_file != nullptr && m_file != stderr) std::fclose(m_file);
}

Warnings WarningsOutput::sink() const {
    if (m_path) return {Warnings::Keep::findings, m_codes};
    return {Warnings::Keep::counts, m_summary ? m_codes : 0};
}

bool WarningsOutput::open() {
    if (!m_path) return true;
    if (*m_path == "-") {
        m_file = stderr;
        return true;
    }
    m_file = std::fopen(m_path->c_str(), "w");
    if (m_file == nullptr) {
        cannotWrite(*m_path, errno);
        return false;
    }
    return true;
}

bool WarningsOutput::finish(Warnings& warnings, const std::string& mpPath) {
    bool written = true;
    if (m_file != nullptr) {
        std::string text;
        const auto flush = [&] {
            std::fwrite(text.data(), 1, text.size(), m_file);
            text.clear();
        };
        for (const Finding& f : warnings.inLineOrder()) {
            report::appendFindingLine(text, mpPath, f, warnings);
            if (text.size() >= kChunkBytes) flush();
        }
        flush();
        errno = 0;
        if (m_file != stderr) {
            const bool failed = std::ferror(m_file) != 0;
            const int error = errno;
            // fclose writes out what is still buffered, so a full disk may show only here.
            const bool closeFailed = std::fclose(m_file) != 0;
            m_file = nullptr;
            if (failed || closeFailed) {
                cannotWrite(*m_path, errno != 0 ? errno : (error != 0 ? error : EIO));
                written = false;
            }
        }
    }
    if (m_summary)
        for (const std::string& line : report::summaryLines("zelmbuild", warnings))
            std::fprintf(stderr, "%s\n", line.c_str());
    std::fflush(stderr);
    return written;
}

}  // namespace zelm::cli
