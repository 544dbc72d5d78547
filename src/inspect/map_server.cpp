#include "inspect/map_server.hpp"

#include <atomic>
#include <httplib.h>
#include <sys/socket.h>
#include <thread>

#include "inspect/viewer_assets.hpp"

namespace zelm::inspect {

namespace {

// The page may load and ask only what this server has: the browser enforces it.
constexpr const char* kContentPolicy =
    "default-src 'self'; img-src 'self' data:; style-src 'self' 'unsafe-inline'; connect-src 'self'";

const Asset* assetAt(std::string_view path) {
    if (path == "/") path = "/index.html";
    for (const Asset& asset : viewerAssets())
        if (asset.path == path) return &asset;
    return nullptr;
}

std::vector<std::string_view> split(std::string_view text, char by) {
    std::vector<std::string_view> parts;
    for (;;) {
        const std::size_t at = text.find(by);
        parts.push_back(text.substr(0, at));
        if (at == std::string_view::npos) return parts;
        text.remove_prefix(at + 1);
    }
}

Answer noParameters(const Params& params, Answer answer) {
    if (!params.empty()) return errorAnswer(400, "unknown parameter '" + params.begin()->first + "'");
    return answer;
}

// /tiles/LEVEL/Z/X/Y.png
Answer tileAnswer(MapApi& api, std::string_view path, const Params& params) {
    const std::vector<std::string_view> parts = split(path.substr(std::string_view("/tiles/").size()), '/');
    if (parts.size() != 4 || parts[3].size() < 4 || parts[3].substr(parts[3].size() - 4) != ".png") {
        return errorAnswer(404, "no tile at " + std::string(path) + "; tiles are /tiles/LEVEL/Z/X/Y.png");
    }
    if (!params.empty()) return noParameters(params, {});
    return api.tile(parts[0], parts[1], parts[2], parts[3].substr(0, parts[3].size() - 4));
}

}  // namespace

MapServer::MapServer(const MappedMap& map, std::size_t cacheBytes, unsigned threads)
    : m_api(map, cacheBytes), m_http(std::make_unique<httplib::Server>()) {
    const unsigned pool = std::max(1u, threads);
    m_http->new_task_queue = [pool] { return new httplib::ThreadPool(pool); };
    m_http->set_read_timeout(10);
    m_http->set_write_timeout(10);
    // An idle connection is held this long, and stopping waits for it: a browser left open would
    // otherwise hold Ctrl-C up for the library's five seconds. Loopback connections are cheap to open.
    m_http->set_keep_alive_timeout(1);
    m_http->set_payload_max_length(4096);  // no request of ours has a body
    // A port in use by another server is refused, so that the default port is told taken and two
    // servers never share one (the library's default would let them, taking turns at connections).
    // SO_REUSEADDR alone only allows a port whose last connections are still closing.
    m_http->set_socket_options([](int socket) {
        const int yes = 1;
        ::setsockopt(socket, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
    });

    m_http->Get(".*", [this](const httplib::Request& req, httplib::Response& res) {
        const std::string_view path = req.path;
        Answer answer;
        std::string cache = "no-store";
        if (const Asset* asset = assetAt(path)) {
            answer = noParameters(
                req.params, {200, std::string(asset->contentType),
                             std::string(reinterpret_cast<const char*>(asset->bytes.data()), asset->bytes.size())});
            cache = "max-age=3600";
        } else if (path.rfind("/tiles/", 0) == 0) {
            answer = tileAnswer(m_api, path, req.params);
            cache = "max-age=600";
        } else if (path == "/api/map") {
            answer = noParameters(req.params, m_api.describe());
        } else if (path == "/api/identify") {
            answer = m_api.identify(req.params);
        } else if (path == "/api/search") {
            answer = m_api.search(req.params);
        } else if (path == "/api/route") {
            answer = m_api.route(req.params);
        } else if (path == "/api/cells") {
            answer = m_api.cells(req.params);
        } else {
            answer = errorAnswer(404, "nothing at " + std::string(path));
        }
        res.status = answer.status;
        if (answer.status != 200) cache = "no-store";
        res.set_header("Cache-Control", cache);
        res.set_header("X-Content-Type-Options", "nosniff");
        res.set_header("Content-Security-Policy", kContentPolicy);
        res.set_content(answer.body, answer.contentType);
    });
    const auto refuse = [](const httplib::Request&, httplib::Response& res) {
        const Answer answer = errorAnswer(405, "the map is read-only: only GET and HEAD are answered");
        res.status = answer.status;
        res.set_header("Allow", "GET, HEAD");
        res.set_content(answer.body, answer.contentType);
    };
    m_http->Post(".*", refuse);
    m_http->Put(".*", refuse);
    m_http->Patch(".*", refuse);
    m_http->Delete(".*", refuse);
    m_http->Options(".*", refuse);
    m_http->set_exception_handler([](const httplib::Request&, httplib::Response& res, const std::exception_ptr& error) {
        std::string what = "the request could not be answered";
        try {
            std::rethrow_exception(error);
        } catch (const std::bad_alloc&) {
            what += ": out of memory";
        } catch (const std::exception& e) {
            what += std::string(": ") + e.what();
        } catch (...) {
        }
        const Answer answer = errorAnswer(500, what);
        res.status = answer.status;
        res.set_content(answer.body, answer.contentType);
    });
}

MapServer::~MapServer() { stop(); }

std::optional<int> MapServer::bind(const std::string& address, int port) {
    if (port == 0) {
        const int bound = m_http->bind_to_any_port(address);
        if (bound <= 0) return std::nullopt;
        return bound;
    }
    if (!m_http->bind_to_port(address, port)) return std::nullopt;
    return port;
}

bool MapServer::serve() {
    m_serving = true;
    if (m_stopped) {
        m_serving = false;
        return true;
    }
    const bool listened = m_http->listen_after_bind();
    m_serving = false;
    return listened;
}

void MapServer::stop() {
    m_stopped = true;
    // serve() either sees m_stopped before it listens, or has begun: then wait until the server runs,
    // since stopping one that does not run yet does nothing.
    while (m_serving && !m_http->is_running()) std::this_thread::yield();
    m_http->stop();
}

void MapServer::logTo(std::FILE* stream) {
    m_http->set_logger([stream](const httplib::Request& req, const httplib::Response& res) {
        std::string query;
        for (const auto& [name, value] : req.params)
            query.append(query.empty() ? "?" : "&").append(name).append("=").append(value);
        std::fprintf(stream, "zelm: %s %s%s %d\n", req.method.c_str(), req.path.c_str(), query.c_str(), res.status);
    });
}

}  // namespace zelm::inspect
