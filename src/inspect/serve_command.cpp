#include "inspect/serve_command.hpp"

#include <CLI/CLI.hpp>
#include <atomic>
#include <csignal>
#include <ctime>
#include <fmt/format.h>
#include <pthread.h>
#include <thread>

#include "inspect/check.hpp"
#include "inspect/errors.hpp"
#include "inspect/map_server.hpp"
#include "inspect/options.hpp"

namespace zelm::inspect {

namespace {

constexpr std::uint16_t kDefaultPort = 8080;
constexpr std::uint64_t kMaxCacheMegabytes = 1 << 16;
constexpr std::uint64_t kMaxThreads = 256;

std::uint64_t countOption(const std::string& option, const std::string& text, std::uint64_t least, std::uint64_t most) {
    const std::optional<std::uint64_t> value = parseCount(text);
    if (!value || *value < least || *value > most) {
        throw UsageError{fmt::format("{}: not a number from {} to {}: {}", option, least, most, text)};
    }
    return *value;
}

// SIGINT and SIGTERM, taken by sigwait() instead of ending the process: blocked in the calling thread
// before the server's threads start, so that they inherit the mask and only the waiting thread sees
// the signals. The mask is restored at the end, after signals that came meanwhile are taken.
class StopSignals {
public:
    StopSignals() {
        sigemptyset(&m_set);
        sigaddset(&m_set, SIGINT);
        sigaddset(&m_set, SIGTERM);
        pthread_sigmask(SIG_BLOCK, &m_set, &m_old);
    }
    StopSignals(const StopSignals&) = delete;
    StopSignals& operator=(const StopSignals&) = delete;
    ~StopSignals() {
        const timespec now{0, 0};
        while (sigtimedwait(&m_set, nullptr, &now) > 0) {
        }
        pthread_sigmask(SIG_SETMASK, &m_old, nullptr);
    }
    void wait() const {
        int signal = 0;
        sigwait(&m_set, &signal);
    }

private:
    sigset_t m_set;
    sigset_t m_old;
};

}  // namespace

void ServeCommand::declare(CLI::App& app) {
    app.add_option("--port", m_portText,
                   "port to listen on (default 8080, or a free port when it is taken; 0: a free port)");
    app.add_option("--bind", m_options.bind, "address to listen on (default 127.0.0.1: this machine only)");
    app.add_option("--cache", m_cacheText, "megabytes of tiles kept (default 128)");
    app.add_option("--threads", m_threadsText, "requests answered at once (default: one per core)");
}

void ServeCommand::validate() {
    if (!m_portText.empty()) m_options.port = std::uint16_t(countOption("--port", m_portText, 0, 65535));
    if (!m_cacheText.empty()) m_options.cacheMegabytes = countOption("--cache", m_cacheText, 1, kMaxCacheMegabytes);
    if (!m_threadsText.empty()) m_options.threads = unsigned(countOption("--threads", m_threadsText, 1, kMaxThreads));
    if (m_options.bind.empty()) throw UsageError{"--bind: no address given"};
}

int ServeCommand::run(CommandContext& context) const {
    std::optional<MappedMap> map;
    try {
        map.emplace(context.file());
    } catch (const FormatError& e) {
        throw Failure{1, "map file '" + context.path() + "': " + problemText(e)};
    }
    context.lap(fmt::format("opened: {} levels", map->levels().size()));

    const StopSignals signals;
    const unsigned threads =
        m_options.threads != 0 ? m_options.threads : std::max(2u, std::thread::hardware_concurrency());
    MapServer server(*map, m_options.cacheMegabytes << 20, threads);
    if (context.verbose()) server.logTo(context.err());
    std::optional<int> port = server.bind(m_options.bind, m_options.port.value_or(kDefaultPort));
    if (!port && !m_options.port) port = server.bind(m_options.bind, 0);
    if (!port) {
        throw Failure{1, fmt::format("cannot listen on {} port {}", m_options.bind,
                                     m_options.port ? std::to_string(*m_options.port) : "8080 nor on a free port")};
    }
    const bool v6 = m_options.bind.find(':') != std::string::npos;
    fmt::print(context.out(), "http://{}{}{}:{}/\n", v6 ? "[" : "", m_options.bind, v6 ? "]" : "", *port);
    std::fflush(context.out());
    fmt::print(context.err(), "zelm: serving '{}'; Ctrl-C stops\n", context.path());

    // The server ends when a signal comes; should it end first, it wakes the waiting thread itself.
    std::atomic<bool> stopping{false};
    std::atomic<bool> listened{true};
    const pthread_t waiting = pthread_self();
    std::thread serving([&] {
        listened = server.serve();
        // The signal wakes the waiting thread's sigwait, as a stop from outside does; it ends no thread.
        if (!stopping) pthread_kill(waiting, SIGTERM);  // NOLINT(bugprone-bad-signal-to-kill-thread)
    });
    // What the first search and the first route would read, read while the map is being looked at. A
    // damaged part fails here quietly and again, with its message, in the request that needs it.
    std::thread preparing([&] {
        try {
            (void)map->indexes();
            (void)map->routing();
        } catch (const FormatError&) {
        } catch (const std::bad_alloc&) {
        }
    });
    signals.wait();
    stopping = true;
    server.stop();
    serving.join();
    preparing.join();
    if (!listened) throw Failure{1, fmt::format("cannot listen on {} port {}", m_options.bind, *port)};
    fmt::print(context.err(), "zelm: stopped\n");
    return 0;
}

}  // namespace zelm::inspect
