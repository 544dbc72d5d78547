#pragma once
// The HTTP server of `zelm serve`: the viewer's files, the tiles and the API of map_api.hpp, answered
// to GET (and HEAD) only, by a pool of threads at once. Any other path is a 404 and any other method
// a 405; nothing a request says can change the map or any file.

#include <atomic>
#include <cstddef>
#include <cstdio>
#include <memory>
#include <optional>
#include <string>

#include "inspect/map_api.hpp"

namespace httplib {
class Server;
}

namespace zelm::inspect {

class MapServer {
public:
    // threads: requests answered at once.
    MapServer(const MappedMap& map, std::size_t cacheBytes, unsigned threads);
    ~MapServer();
    MapServer(const MapServer&) = delete;
    MapServer& operator=(const MapServer&) = delete;

    // Binds the address (an IP address or a host name) and port; port 0 takes a free port. The port
    // bound, or nothing when the address cannot be bound.
    [[nodiscard]] std::optional<int> bind(const std::string& address, int port);
    // Answers requests until stop(); false when the server could not listen.
    bool serve();
    // From any thread, also before serve() has begun: serve() then returns at once.
    void stop();

    // Each request answered, on stderr (the -v of `zelm serve`).
    void logTo(std::FILE* stream);

    [[nodiscard]] MapApi& api() { return m_api; }

private:
    MapApi m_api;
    std::unique_ptr<httplib::Server> m_http;
    std::atomic<bool> m_stopped{false};
    std::atomic<bool> m_serving{false};
};

}  // namespace zelm::inspect
