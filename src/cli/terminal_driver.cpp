#include "cli/terminal_driver.hpp"

#include <algorithm>
#include <csignal>
#include <cstdio>
#include <string>
#include <string_view>
#include <sys/ioctl.h>
#include <sys/resource.h>
#include <unistd.h>
#include <vector>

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

struct Names {
    std::array<std::string_view, kBarCount> bars;
    std::array<std::string_view, kCounterCount> counters;
    std::string_view gap;  // between two figures
};
constexpr Names kLongNames = {
    {"read", "levels", "points", "lines", "polygons", "routing"}, {"POI", "lines", "polygons"}, "  "};
constexpr Names kShortNames = {{"rd", "lv", "pt", "ln", "pg", "rt"}, {"POI", "ln", "pg"}, " "};

// What the line shows of a running stage: the bars that move while it runs, or its name when it
// moves none.
struct StageView {
    std::vector<Bar> bars;
    std::string_view name;
};

StageView viewOf(Stage stage) {
    switch (stage) {
        case Stage::reading: return {{Bar::loading}, {}};
        case Stage::levels: return {{Bar::level, Bar::point, Bar::line, Bar::polygon}, {}};
        case Stage::routing: return {{Bar::routing}, {}};
        case Stage::writing: return {{}, "writing"};
        case Stage::report: return {{}, "report"};
        case Stage::done: break;
    }
    return {};
}

std::string line(const StatusFigures& figures, const StageView& view, const Names& names) {
    std::string text(view.name);
    const auto add = [&](std::string_view name, const std::string& value) {
        if (!text.empty()) text += names.gap;
        text += name;
        text += ' ';
        text += value;
    };
    for (const Bar bar : view.bars)
        add(names.bars[std::size_t(bar)], std::to_string(figures.percent[std::size_t(bar)]) + "%");
    for (std::size_t c = 0; c < figures.counts.size(); ++c) add(names.counters[c], std::to_string(figures.counts[c]));
    return text;
}

std::size_t terminalColumns() {
    struct winsize size {};
    if (::ioctl(STDERR_FILENO, TIOCGWINSZ, &size) == 0 && size.ws_col > 0) return size.ws_col;
    return 80;
}

}  // namespace

std::string statusLine(const StatusFigures& figures, std::size_t columns) {
    const std::size_t room = columns > 0 ? columns - 1 : 0;
    StageView every;
    for (int b = 0; b < kBarCount; ++b) every.bars.push_back(Bar(b));
    const StageView running = viewOf(figures.stage);
    for (const std::string& text : {line(figures, every, kLongNames), line(figures, running, kLongNames)})
        if (text.size() <= room) return text;
    std::string text = line(figures, running, kShortNames);
    if (text.size() > room) text.resize(room);
    return text;
}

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
    StatusFigures figures;
    for (std::size_t i = 0; i < figures.percent.size(); ++i) {
        // A bar whose range is 0..0 shows empty.
        figures.percent[i] =
            m_max[i] == 0 ? 0u : unsigned(std::min<std::uint64_t>(100, std::uint64_t(m_pos[i]) * 100 / m_max[i]));
    }
    figures.counts = m_shown;
    figures.stage = m_stage;
    // Measured at every drawing, so that a terminal made narrower gets a shorter line at once.
    const std::string text = "\r" + statusLine(figures, terminalColumns()) + "\x1b[K";
    std::fputs(text.c_str(), stderr);
    std::fflush(stderr);
    m_onScreen = true;
}

void TerminalProgress::setStage(Stage stage) {
    if (stage == m_stage) return;
    m_stage = stage;
    m_dirty = true;
    redraw(false);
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
    m_progress.setStage(stage);
}

}  // namespace zelm::cli
