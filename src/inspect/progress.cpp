/*
 * Draws a percentage over itself with carriage returns, using m_percent to tell whether there is
 * anything to redraw or clear.
 */
#include "inspect/progress.hpp"

#include <algorithm>
#include <utility>

namespace zelm::inspect {

void Progress::start(std::string label, std::uint64_t total) {
    // Must come before m_label changes: the old label's length decides how much is blanked.
    finish();
    m_label = std::move(label);
    m_total = total;
    update(0);
}

void Progress::update(std::uint64_t done) {
    if (m_stream == nullptr) return;
    // Rounded down: 5 of 12 gives 41. A total of zero counts as complete.
    const int percent = m_total == 0 ? 100 : int(std::min<std::uint64_t>(done, m_total) * 100 / m_total);
    if (percent == m_percent) return;
    m_percent = percent;
    std::fprintf(m_stream, "\r%s %3d%%", m_label.c_str(), percent);
    std::fflush(m_stream);
}

void Progress::finish() {
    if (m_stream == nullptr || m_percent < 0) return;
    // Blank out what was drawn, then return to the start of the line.
    std::fprintf(m_stream, "\r%*s\r", int(m_label.size() + 5), "");
    std::fflush(m_stream);
    m_percent = -1;
}

}  // namespace zelm::inspect
