#include "cli/terminal_driver.hpp"

#include <csignal>
#include <sys/resource.h>
#include <cstdio>
#include <string>
#include <unistd.h>

#include "base/replacement_file.hpp"

namespace zelm::cli {

namespace {
volatile std::sig_atomic_t g_interrupted = 0;
volatile std::sig_atomic_t g_lineDrawn = 0;  // the progress line may be on the screen

// The first Ctrl-C (or SIGTERM) is the user's abort, which the conversion honours at its next test.
// The second ends the program at once, wherever the conversion is (also in the stages that do not
// honour an abort): the new map and report go, as they have no name yet or their temporary name is
// removed here, and the previous files stay as they were.
extern "C" void onInterrupt(int) {
    if (g_interrupted == 0) {
        g_interrupted = 1;
        return;
    }
    base::removeNamedTemporaries();
    if (g_lineDrawn != 0) (void)!::write(STDERR_FILENO, "\r\x1b[K", 4);
    ::_exit(130);
}

const char* const kBarNames[kBarCount] = {"read", "levels", "points", "lines", "polygons", "routing"};
}  // namespace

void TerminalProgress::setRange(Bar bar, std::uint32_t max) {
    m_max[std::size_t(bar)] = max;
    m_dirty = true;
    redraw(false);
}

void TerminalProgress::setPosition(Bar bar, std::uint32_t position) {
    if (m_pos[std::size_t(bar)] == position) return;
    m_pos[std::size_t(bar)] = position;
    m_dirty = true;
    redraw(false);
}

void TerminalProgress::setCounter(Counter counter, std::int32_t value) { m_counters[std::size_t(counter)] = value; }

void TerminalProgress::showCounts() {
    if (m_shown == m_counters) return;
    m_shown = m_counters;
    m_dirty = true;
    redraw(false);
}

void TerminalProgress::redraw(bool force) {
    if (!m_draw || (!m_dirty && !force)) return;
    const auto now = std::chrono::steady_clock::now();
    if (!force && now - m_last < std::chrono::milliseconds(100)) return;
    m_last = now;
    m_dirty = false;
    std::string text = "\r";
    for (int b = 0; b < kBarCount; ++b) {
        const auto i = std::size_t(b);
        // A bar whose range is 0..0 shows empty.
        const unsigned percent =
            m_max[i] == 0 ? 0u : unsigned(std::min<std::uint64_t>(100, std::uint64_t(m_pos[i]) * 100 / m_max[i]));
        text += kBarNames[i];
        text += ' ';
        text += std::to_string(percent);
        text += "%  ";
    }
    text += "POI " + std::to_string(m_shown[0]) + "  lines " + std::to_string(m_shown[1]) + "  polygons " +
            std::to_string(m_shown[2]) + "\x1b[K";
    std::fputs(text.c_str(), stderr);
    std::fflush(stderr);
    m_onScreen = true;
}

void TerminalProgress::clear() {
    if (!m_onScreen) return;
    std::fputs("\r\x1b[K", stderr);
    std::fflush(stderr);
    m_onScreen = false;
}

TerminalDriver::TerminalDriver(bool drawProgress, bool verbose) : m_progress(drawProgress), m_verbose(verbose) {
    g_lineDrawn = drawProgress ? 1 : 0;
    struct sigaction action {};
    action.sa_handler = onInterrupt;
    sigemptyset(&action.sa_mask);
    sigaction(SIGINT, &action, nullptr);
    sigaction(SIGTERM, &action, nullptr);
}

TerminalDriver::~TerminalDriver() {
    std::signal(SIGINT, SIG_DFL);
    std::signal(SIGTERM, SIG_DFL);
}

bool TerminalDriver::abortRequested() const { return g_interrupted != 0; }

void TerminalDriver::pumpMessages() { m_progress.redraw(false); }

void TerminalDriver::clearAbort() { g_interrupted = 0; }

void TerminalDriver::errorBox(std::string_view text) { errorBoxWithReason(text, {}); }

void TerminalDriver::errorBoxWithReason(std::string_view text, std::string_view reason) {
    m_progress.clear();
    std::string line(text);
    if (!reason.empty()) line.append(": ").append(reason);
    line += '\n';
    std::fwrite(line.data(), 1, line.size(), stderr);
    std::fflush(stderr);
}

}  // namespace zelm::cli

namespace zelm::cli {

void TerminalDriver::stageStarted(Stage stage) {
    const auto now = std::chrono::steady_clock::now();
    if (m_verbose && m_stage >= 0) {
        static const char* const kNames[] = {"reading", "levels", "routing", "writing", "report"};
        struct rusage usage {};
        ::getrusage(RUSAGE_SELF, &usage);
        const double seconds = std::chrono::duration<double>(now - m_stageStart).count();
        m_progress.clear();
        std::fprintf(stderr, "%-8s %8.3f s   peak memory %8.1f MiB\n", kNames[m_stage], seconds,
                     double(usage.ru_maxrss) / 1024.0);
    }
    m_stage = stage == Stage::done ? -1 : int(stage);
    m_stageStart = now;
}

}  // namespace zelm::cli
