#pragma once
// Progress of a long command, drawn on one line of stderr: "rendering  42%". Redrawn only when the
// percentage changes, and the line is cleared when the work ends, so the data on stdout and the
// messages on stderr never mix with it.

#include <cstdint>
#include <cstdio>
#include <string>

namespace zelm::inspect {

class Progress {
public:
    // A disabled progress draws nothing; stream receives the drawing otherwise.
    Progress(std::FILE* stream, bool enabled) : m_stream(enabled ? stream : nullptr) {}
    Progress(const Progress&) = delete;
    Progress& operator=(const Progress&) = delete;
    ~Progress() { finish(); }

    // Starts a piece of work of `total` steps under a new label.
    void start(std::string label, std::uint64_t total);
    void update(std::uint64_t done);
    // Clears the line (when something was drawn).
    void finish();

private:
    std::FILE* m_stream;
    std::string m_label;
    std::uint64_t m_total = 0;
    int m_percent = -1;  // the percentage drawn last, -1 when the line is clear
};

}  // namespace zelm::inspect
