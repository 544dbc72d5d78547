// `zelm serve` over HTTP: a server on an ephemeral loopback port, asked as a browser asks it.
#include <cairo.h>
#include <gtest/gtest.h>
#include <httplib.h>
#include <nlohmann/json.hpp>
#include <thread>

#include "fixture_map.hpp"
#include "inspect/map_server.hpp"
#include "inspect/route.hpp"

namespace zelm::inspect {
namespace {

using Json = nlohmann::json;

// Pixels of a PNG, or an empty image when the bytes are no PNG.
Image decodePng(const std::string& png) {
    // Cairo asks for the stream in successive chunks, so the position has to survive from one call
    // of the reader to the next.
    struct Reading {
        const std::string& bytes;
        std::size_t at = 0;
    } reading{png};
    // The lambda captures nothing, so that it converts to the plain function pointer cairo takes;
    // its state comes in through the closure argument.
    const auto read = [](void* closure, unsigned char* data, unsigned int length) {
        auto& r = *static_cast<Reading*>(closure);
        // The position moves only after this check and so never passes the size, which keeps the
        // unsigned subtraction from wrapping. A short stream becomes a read error, and the surface
        // then carries an error status.
        if (r.bytes.size() - r.at < length) return CAIRO_STATUS_READ_ERROR;
        std::copy_n(r.bytes.data() + r.at, length, data);
        r.at += length;
        return CAIRO_STATUS_SUCCESS;
    };
    cairo_surface_t* surface = cairo_image_surface_create_from_png_stream(read, &reading);
    Image image;
    // On failure cairo returns a surface in an error state rather than null, so the status decides
    // here and the destroy below is right on both paths.
    if (cairo_surface_status(surface) == CAIRO_STATUS_SUCCESS) {
        image.width = cairo_image_surface_get_width(surface);
        image.height = cairo_image_surface_get_height(surface);
        // A row may be padded beyond 4 bytes per pixel, so rows are found by the stride and not by
        // the width.
        const int stride = cairo_image_surface_get_stride(surface);
        const unsigned char* data = cairo_image_surface_get_data(surface);
        for (int y = 0; y < image.height; ++y) {
            for (int x = 0; x < image.width; ++x) {
                std::uint32_t p = 0;
                // Each pixel is one 32-bit word in the machine's byte order; copying it out avoids
                // an aliased or misaligned read through a cast pointer.
                std::memcpy(&p, data + y * stride + 4 * x, 4);
                image.pixels.push_back(p);
            }
        }
    }
    cairo_surface_destroy(surface);
    return image;
}

// An image that failed to decode has no pixels and also counts 0, so a zero alone does not tell a
// blank tile from a missing one.
std::size_t drawnPixels(const Image& image) {
    return std::size_t(
        std::count_if(image.pixels.begin(), image.pixels.end(), [](std::uint32_t p) { return p != kBackground; }));
}

// The town map served on 127.0.0.1 at a port the system picks, with a client for it.
class Served {
public:
    // The map is given the member's buffer, not the parameter's, because the parameter has been
    // moved from by then. The default cache is 8 << 20 = 8388608 bytes, and port 0 lets the system
    // choose.
    explicit Served(std::vector<std::uint8_t> bytes, std::size_t cacheBytes = 8 << 20)
        : m_bytes(std::move(bytes)), m_map({m_bytes.data(), m_bytes.size()}), m_server(m_map, cacheBytes, 4) {
        const std::optional<int> port = m_server.bind("127.0.0.1", 0);
        // Throwing here is possible because the thread has not started: the destructor does not
        // run for a half-built object, and a running thread would then end the program.
        if (!port) throw std::runtime_error("cannot bind a loopback port");
        m_port = *port;
        // The thread holds `this`, so a Served must stay where it is; its client pointer and its
        // thread already rule out copying, and the declared destructor leaves no implicit move.
        m_thread = std::thread([this] { m_server.serve(); });
        m_client = std::make_unique<httplib::Client>("127.0.0.1", m_port);
        // Seconds: a server that hangs fails the request instead of blocking the test run.
        m_client->set_read_timeout(30);
    }
    // Stopping makes serve() return so that the join can finish. Both must come before the members
    // go, since the thread uses the server and destroying an unjoined thread terminates the
    // program.
    ~Served() {
        m_server.stop();
        m_thread.join();
    }
    [[nodiscard]] httplib::Result get(const std::string& target) const { return m_client->Get(target); }
    // The HTTP status is not looked at, so error answers can be read this way too. A request with
    // no answer becomes a small object, as there is no response to dereference; a body that is not
    // JSON throws and fails the test.
    [[nodiscard]] Json json(const std::string& target) const {
        const httplib::Result r = get(target);
        if (!r) return Json{{"transport", "failed"}};
        return Json::parse(r->body);
    }
    [[nodiscard]] int port() const { return m_port; }
    [[nodiscard]] MapServer& server() { return m_server; }
    [[nodiscard]] const MappedMap& map() const { return m_map; }

private:
    // The order of these members matters: the map is built over the bytes and the server from the
    // map, so each has to be constructed after, and destroyed before, what it was built from.
    std::vector<std::uint8_t> m_bytes;
    MappedMap m_map;
    MapServer m_server;
    int m_port = 0;
    std::thread m_thread;
    std::unique_ptr<httplib::Client> m_client;
};

// The level is text because it may be "auto" as well as a number. Level "auto" with zoom 2, x 1, y
// 3 gives /tiles/auto/2/1/3.png.
std::string tilePath(std::string level, const TileKey& key) {
    return "/tiles/" + level + "/" + std::to_string(key.zoom) + "/" + std::to_string(key.x) + "/" +
           std::to_string(key.y) + ".png";
}

TEST(Serve, TilesArePngsOfTheMapWhereItHasObjects) {
    const Served served(test::writeFile(test::townMap()));
    // The road runs through the middle of the town: its tile at zoom 15 is drawn, 256 pixels square.
    const TileKey road = tileAt(15, 37.610, 55.710);
    const httplib::Result r = served.get(tilePath("auto", road));
    ASSERT_TRUE(r);
    EXPECT_EQ(r->status, 200);
    EXPECT_EQ(r->get_header_value("Content-Type"), "image/png");
    const Image image = decodePng(r->body);
    EXPECT_EQ(image.width, kTilePixels);
    EXPECT_EQ(image.height, kTilePixels);
    // More than 100 of the tile's 256 * 256 = 65536 pixels must differ from the background.
    EXPECT_GT(drawnPixels(image), 100u);
    // The same tile by its level number is the same picture; a tile far away is blank.
    EXPECT_EQ(served.get(tilePath("0", road))->body, r->body);
    const Image away = decodePng(served.get(tilePath("auto", tileAt(15, 10.0, 50.0)))->body);
    // The width is checked first: a body that did not decode would pass the blank check below with
    // its 0 pixels.
    EXPECT_EQ(away.width, kTilePixels);
    EXPECT_EQ(drawnPixels(away), 0u);
    // Level 1 lists the road only: the polygon's tile has the polygon on level 0 alone.
    const TileKey polygon = tileAt(17, 37.6145, 55.7045);
    EXPECT_GT(drawnPixels(decodePng(served.get(tilePath("0", polygon))->body)), 1000u);
    EXPECT_EQ(drawnPixels(decodePng(served.get(tilePath("1", polygon))->body)), 0u);
}

TEST(Serve, DescribesTheMapAndItsLevels) {
    const Served served(test::writeFile(test::townMap()));
    const Json map = served.json("/api/map");
    EXPECT_EQ(map["name"], "Town");
    ASSERT_EQ(map["levels"].size(), 2u);
    EXPECT_EQ(map["levels"][0]["scale"], 24);
    // One entry for each zoom from 0 through kMaxTileZoom, hence the one more.
    EXPECT_EQ(map["levelForZoom"].size(), std::size_t(kMaxTileZoom + 1));
    // The first corner holds the southern latitude and the second the eastern longitude. The
    // tolerance of 1e-5 degree is about 1.1 m of latitude.
    EXPECT_NEAR(double(map["bounds"][0][1]), 55.70, 1e-5);  // [lon, lat]
    EXPECT_NEAR(double(map["bounds"][1][0]), 37.619, 1e-5);
    const httplib::Result page = served.get("/");
    ASSERT_TRUE(page);
    EXPECT_EQ(page->status, 200);
    EXPECT_NE(page->body.find("viewer.js"), std::string::npos);
    EXPECT_NE(page->get_header_value("Content-Security-Policy").find("default-src 'self'"), std::string::npos);
    // Under the policy above the page may load only from its own origin, so the Leaflet script and
    // images have to come from this server.
    EXPECT_EQ(served.get("/leaflet/leaflet.js")->status, 200);
    EXPECT_EQ(served.get("/leaflet/images/marker-icon.png")->get_header_value("Content-Type"), "image/png");
}

TEST(Serve, IdentifiesTheObjectsAtAPlace) {
    const Served served(test::writeFile(test::townMap()));
    // The lambda returns by value, so the objects are copied out before the temporary answer they
    // sit in is destroyed. std::to_string writes six decimals, enough for these places: 55.7045
    // becomes 55.704500.
    const auto at = [&](double lat, double lon, int level = 0) {
        return served.json("/api/identify?level=" + std::to_string(level) + "&lat=" + std::to_string(lat) +
                           "&lon=" + std::to_string(lon) + "&zoom=18")["objects"];
    };
    // The cafe stands on the road: points come first.
    const Json cafe = at(55.705, 37.605);
    ASSERT_EQ(cafe.size(), 2u) << cafe;
    EXPECT_EQ(cafe[0]["kind"], "point");
    EXPECT_EQ(cafe[0]["type"], "0x2a00");
    EXPECT_EQ(cafe[0]["label"], "Cafe");
    EXPECT_EQ(cafe[0]["dataLevel"], 0);
    EXPECT_EQ(cafe[1]["kind"], "polyline");

    const Json road = at(55.710, 37.610);
    ASSERT_EQ(road.size(), 1u) << road;
    EXPECT_EQ(road[0]["kind"], "polyline");
    EXPECT_EQ(road[0]["shown"], "Main");
    EXPECT_EQ(road[0]["endLevel"], 1);
    EXPECT_EQ(road[0]["vertices"], 3);
    EXPECT_EQ(road[0]["coordinates"].size(), 3u);
    EXPECT_EQ(road[0]["road"]["speed"], 40);
    EXPECT_EQ(road[0]["road"]["class"], 2);
    EXPECT_EQ(road[0]["road"]["oneWay"], false);

    const Json inside = at(55.7045, 37.6145);
    ASSERT_EQ(inside.size(), 1u) << inside;
    EXPECT_EQ(inside[0]["kind"], "polygon");
    // Types are text, in lower-case hex padded to four digits.
    EXPECT_EQ(inside[0]["type"], "0x0013");
    EXPECT_TRUE(at(55.7045, 37.6145, 1).empty());  // not on level 1
    EXPECT_TRUE(at(55.718, 37.602).empty());
}

TEST(Serve, SearchesStreetsHousesAndNames) {
    const Served served(test::writeFile(test::townMap()));
    const Json street = served.json("/api/search?q=Lenina")["results"];
    ASSERT_EQ(street.size(), 1u) << street;
    EXPECT_EQ(street[0]["kind"], "street");
    // Results give longitude first, the reverse of the lat, lon order in which the identify helper
    // takes its arguments.
    EXPECT_NEAR(double(street[0]["at"][0]), 37.615, 1e-5);
    EXPECT_NEAR(double(street[0]["at"][1]), 55.715, 1e-5);
    // The %20 is an encoded space: a number after the street name asks for a house. Only the first
    // result is fixed, as others may follow it.
    const Json house = served.json("/api/search?q=Lenina%2012")["results"];
    ASSERT_FALSE(house.empty());
    EXPECT_EQ(house[0]["kind"], "house");
    EXPECT_EQ(house[0]["text"], "Lenina 12");
    // The start of a name is enough: "Caf" finds "Cafe".
    const Json name = served.json("/api/search?q=Caf")["results"];
    ASSERT_EQ(name.size(), 1u) << name;
    EXPECT_EQ(name[0]["kind"], "name");
    EXPECT_NEAR(double(name[0]["at"][0]), 37.605, 1e-5);
    EXPECT_TRUE(served.json("/api/search?q=Nowhere")["results"].empty());
}

TEST(Serve, RoutesAsTheRouteCommandDoes) {
    // Served takes its bytes by value, so this copy stays here for the test to read the map on its
    // own below.
    const std::vector<std::uint8_t> bytes = test::writeFile(test::townMap());
    const Served served(bytes);
    const Json route = served.json("/api/route?fromLat=55.7012&fromLon=37.6012&toLat=55.7188&toLon=37.6188");
    ASSERT_FALSE(route.contains("error")) << route;
    EXPECT_EQ(route["metres"], 2400);
    EXPECT_EQ(route["links"], 1);
    ASSERT_GE(route["line"].size(), 2u);
    // The line begins at the road node, not at the place asked for: latitude 55.7012 snaps to
    // 55.701, and the difference of 0.0002 is well outside the tolerance.
    EXPECT_NEAR(double(route["line"][0][1]), 55.701, 1e-5);

    // The itinerary is the text `zelm route` prints for the same ends.
    const MapFile map = readMap({bytes.data(), bytes.size()});
    const RoadGraph graph(map);
    const std::optional<Snap> from = snapToNode(graph, {55.7012, 37.6012});
    const std::optional<Snap> to = snapToNode(graph, {55.7188, 37.6188});
    Progress quiet(nullptr, false);
    // The request leaves out `by`, so its answer is compared with a route found by length.
    const std::optional<Route> expected = findRoute(map, graph, *from, *to, RouteCost::length, quiet);
    ASSERT_TRUE(expected);
    Output text;
    printRoute(map, graph, *expected, *from, *to, text);
    std::string lines;
    // The answer holds the itinerary as separate lines without their ends, which are put back to
    // match the printed text.
    for (const Json& line : route["itinerary"]) lines += std::string(line) + "\n";
    EXPECT_EQ(lines, text.text());
}

TEST(Serve, CellsOfALevelWithWhatTheyList) {
    const Served served(test::writeFile(test::townMap()));
    // The box is west, south, east, north in degrees, here the whole town with a margin.
    const Json cells = served.json("/api/cells?level=0&bbox=37.59,55.69,37.63,55.73");
    EXPECT_EQ(cells["tooMany"], false);
    EXPECT_EQ(cells["columns"], Json::array({0, 1}));
    EXPECT_EQ(cells["rows"], Json::array({0, 1}));
    // column, row, points, polylines, polygons: as the fixture's cells list them.
    EXPECT_EQ(cells["cells"], Json::parse("[[0,0,1,1,0],[0,1,0,1,0],[1,0,0,1,1],[1,1,1,1,0]]"));
    EXPECT_TRUE(served.json("/api/cells?level=0&bbox=10,10,11,11")["cells"].empty());
}

struct BadRequest {
    std::string target;
    int status;
};

TEST(Serve, RefusesEveryMalformedRequestWithoutFalling) {
    const Served served(test::writeFile(test::townMap()));
    const std::string longQuery(201, 'a');
    // The split the cases hold to: 400 when a value is malformed or out of range, or a parameter
    // is missing, repeated or unknown; 404 when the path, tile or level does not exist. So
    // level=-1 is 400 but level=2, well formed on a map with levels 0 and 1, is 404.
    const BadRequest cases[] = {
        {"/tiles/auto/23/0/0.png", 404},   // beyond the deepest zoom
        {"/tiles/auto/2/4/0.png", 404},    // column beyond the zoom's tiles
        {"/tiles/auto/2/0/4.png", 404},    // row likewise
        {"/tiles/2/1/0/0.png", 404},       // no level 2
        {"/tiles/999999/1/0/0.png", 404},  // nor any such level
        {"/tiles/top/1/0/0.png", 400},     // a level is a number or "auto"
        {"/tiles/auto/one/0/0.png", 400},
        {"/tiles/auto/1/-1/0.png", 400},
        {"/tiles/auto/1/+1/0.png", 400},
        {"/tiles/auto/1/0/0x1.png", 400},
        {"/tiles/auto/1/0/9999999999.png", 400},  // too many digits
        {"/tiles/auto/1/0/0.jpg", 404},
        {"/tiles/auto/1/0.png", 404},
        {"/tiles/auto/1/0/0/0.png", 404},
        {"/tiles/auto/1/0/0.png?level=1", 400},
        {"/api/identify", 400},
        {"/api/identify?level=0&lat=55.7", 400},
        {"/api/identify?level=0&lat=abc&lon=37.6", 400},
        {"/api/identify?level=0&lat=95&lon=37.6", 400},
        {"/api/identify?level=0&lat=55.7&lon=190", 400},
        {"/api/identify?level=0&lat=nan&lon=37.6", 400},
        {"/api/identify?level=0&lat=55.7&lon=37.6&zoom=23", 400},
        {"/api/identify?level=-1&lat=55.7&lon=37.6", 400},
        {"/api/identify?level=2&lat=55.7&lon=37.6", 404},
        {"/api/identify?level=0&lat=55.7&lon=37.6&colour=red", 400},
        {"/api/identify?level=0&level=1&lat=55.7&lon=37.6", 400},
        {"/api/search", 400},
        {"/api/search?q=", 400},
        {"/api/search?q=%20%20", 400},
        {"/api/search?q=" + longQuery, 400},
        {"/api/search?q=Lenina&limit=1000", 400},
        {"/api/search?q=Lenina&limit=x", 400},
        {"/api/route?fromLat=55.70&fromLon=37.60", 400},
        {"/api/route?fromLat=91&fromLon=37.60&toLat=55.7&toLon=37.6", 400},
        {"/api/route?fromLat=55.7&fromLon=37.6&toLat=55.7&toLon=37.6&by=fast", 400},
        {"/api/cells?level=0", 400},
        {"/api/cells?level=0&bbox=1,2,3", 400},
        {"/api/cells?level=0&bbox=3,4,1,2", 400},
        {"/api/cells?level=9&bbox=1,2,3,4", 404},
        {"/api/map?full=1", 400},
        {"/index.html?v=2", 400},
        {"/api", 404},
        {"/api/map/", 404},
        {"/etc/passwd", 404},
        {"/../index.html", 404},
    };
    for (const BadRequest& c : cases) {
        // All cases share the checks below, so a failure has to name its target.
        SCOPED_TRACE(c.target);
        const httplib::Result r = served.get(c.target);
        ASSERT_TRUE(r);
        EXPECT_EQ(r->status, c.status);
        // With exceptions off, a body that is not JSON parses to a discarded value, which is no
        // object, so it fails the check instead of throwing out of the loop.
        const Json body = Json::parse(r->body, nullptr, false);
        EXPECT_TRUE(body.is_object() && body.contains("error")) << r->body;
    }
    // Only GET and HEAD: nothing changes the map.
    httplib::Client client("127.0.0.1", served.port());
    // These paths answer GET, so the refusal must be about the method, 405, and not 404.
    EXPECT_EQ(client.Post("/api/map", "x", "text/plain")->status, 405);
    EXPECT_EQ(client.Delete("/tiles/auto/0/0/0.png")->status, 405);
    EXPECT_EQ(client.Put("/index.html", "x", "text/plain")->status, 405);
    EXPECT_EQ(client.Head("/api/map")->status, 200);
    // Still answering after all that.
    EXPECT_EQ(served.json("/api/map")["name"], "Town");
}

TEST(Serve, AnswersManyRequestsAtOnce) {
    const Served served(test::writeFile(test::townMap()));
    const std::string tile = tilePath("auto", tileAt(16, 37.610, 55.710));
    // Taken before the threads start, as the reference every later answer for this tile must equal
    // byte for byte.
    const std::string expected = served.get(tile)->body;
    std::vector<std::thread> threads;
    std::atomic<int> wrong{0};
    for (int t = 0; t < 8; ++t) {
        // The thread number is captured by value because the loop goes on changing it while the
        // threads run.
        threads.emplace_back([&, t] {
            // A client per thread gives each its own connection, so that requests really overlap:
            // 8 threads * 15 rounds * 3 requests = 360.
            httplib::Client client("127.0.0.1", served.port());
            for (int i = 0; i < 15; ++i) {
                // The zoom cycles through 16, 17 and 18 while the place shifts with thread and
                // round, so different tiles are asked for alongside the shared one. Thread 7 in
                // round 14 asks for 37.608, 55.715 at zoom 18.
                const TileKey key = tileAt(16 + (i % 3), 37.601 + 0.001 * t, 55.701 + 0.001 * i);
                const httplib::Result r = client.Get(tilePath("auto", key));
                if (!r || r->status != 200 || decodePng(r->body).width != kTilePixels) ++wrong;
                const httplib::Result same = client.Get(tile);
                if (!same || same->body != expected) ++wrong;
                if (!client.Get("/api/route?fromLat=55.701&fromLon=37.601&toLat=55.719&toLon=37.619")) ++wrong;
            }
        });
    }
    // The count is read only after every thread has ended, so no failure is missed.
    for (std::thread& t : threads) t.join();
    EXPECT_EQ(wrong, 0);
}

TEST(Serve, KeepsTheTileCacheWithinItsBound) {
    constexpr std::size_t kBound = 40000;
    Served served(test::writeFile(test::townMap()), kBound);
    // 12 * 12 = 144 tiles at zoom 17, going east and south from the given corner, as x grows
    // eastwards and y southwards.
    for (std::uint32_t x = 0; x < 12; ++x) {
        for (std::uint32_t y = 0; y < 12; ++y) {
            const TileKey base = tileAt(17, 37.600, 55.720);
            ASSERT_EQ(served.get(tilePath("auto", {17, base.x + x, base.y + y}))->status, 200);
        }
    }
    const TileRenderer::Stats stats = served.server().api().tileStats();
    EXPECT_LE(stats.cachedBytes, kBound);
    // A cache that kept nothing would also stay within the bound, so something must be left in it.
    EXPECT_GT(stats.cachedTiles, 0u);
    // 144 / 16 = 9 is the least possible; a block that straddles metatiles, or a metatile drawn
    // again after eviction, only raises the count.
    EXPECT_GE(stats.drawn, 9u);  // 144 tiles in metatiles of 16
}

TEST(Serve, DamagedMapGivesAnErrorAnswer) {
    std::vector<std::uint8_t> bytes = test::writeFile(test::townMap());
    // Level 0's first cell now names a record beyond the end of the file.
    const MapFile map = readMap({bytes.data(), bytes.size()});
    const std::size_t entry = map.levels[0].cellTableOffset;
    // Four equal bytes make 0xF0F0F0F0 in either byte order, about 4 * 10^9 and so far past the
    // end of this small file.
    for (std::size_t i = 0; i < 4; ++i) bytes[entry + i] = 0xF0;
    // Opening the damaged map must still succeed: the bad entry shows only when a request reads
    // that cell.
    const Served served(std::move(bytes));
    // This place lies in column 0, row 0, the cell whose entry was overwritten.
    const httplib::Result r = served.get(tilePath("0", tileAt(15, 37.605, 55.705)));
    ASSERT_TRUE(r);
    EXPECT_EQ(r->status, 500);
    EXPECT_NE(r->body.find("damaged"), std::string::npos) << r->body;
    EXPECT_EQ(served.json("/api/identify?level=0&lat=55.705&lon=37.605")["error"].is_string(), true);
    // The damage stays with the requests that touch it; the map's description is still answered.
    EXPECT_EQ(served.json("/api/map")["name"], "Town");
}

TEST(Serve, APortInUseIsRefused) {
    const std::vector<std::uint8_t> bytes = test::writeFile(test::townMap());
    const MappedMap map({bytes.data(), bytes.size()});
    MapServer first(map, 1 << 20, 2);
    const std::optional<int> port = first.bind("127.0.0.1", 0);
    ASSERT_TRUE(port);
    // The first server is running, not merely bound, while the second tries for its port.
    std::thread serving([&] { first.serve(); });
    MapServer second(map, 1 << 20, 2);
    EXPECT_FALSE(second.bind("127.0.0.1", *port));
    first.stop();
    serving.join();
}

TEST(Serve, StopsWhetherOrNotItHasBegun) {
    const std::vector<std::uint8_t> bytes = test::writeFile(test::townMap());
    const MappedMap map({bytes.data(), bytes.size()});
    MapServer early(map, 1 << 20, 2);
    ASSERT_TRUE(early.bind("127.0.0.1", 0));
    // The stop has to be remembered: serve() runs on this very thread below, and would never
    // return if an earlier stop were lost.
    early.stop();
    EXPECT_TRUE(early.serve());  // returns at once

    MapServer late(map, 1 << 20, 2);
    ASSERT_TRUE(late.bind("127.0.0.1", 0));
    std::thread serving([&] { late.serve(); });
    // Nothing waits for the thread to reach serve(), so the stop may land before it or during it.
    // Either way serve() must return, or the join would hang.
    late.stop();
    serving.join();
}

}  // namespace
}  // namespace zelm::inspect
