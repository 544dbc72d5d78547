#!/usr/bin/python3
"""The map viewer of `zelm serve` in a real browser: headless Chromium driven through Selenium.

usage: viewer_test.py ZELM ZELMBUILD EXAMPLE.mp OUTDIR

Converts the example map, serves it on a free loopback port, opens the page and checks that the
tiles arrive, that searching a street moves the map there, that a route between two clicked places
shows the itinerary the server computed, that a click shows the objects there and that the cell grid
draws; that the page asks nothing of any other address and logs no error; and that the server stops
cleanly and soon on SIGINT while the page is still open. Screenshots go to OUTDIR (viewer-*.png). Prints FAIL: lines and exits 1 on a
failure.
"""
import json
import math
import os
import signal
import subprocess
import sys
import time
import urllib.parse
import urllib.request

try:
    from selenium import webdriver
    from selenium.webdriver.chrome.service import Service
    from selenium.webdriver.common.action_chains import ActionChains
    from selenium.webdriver.common.by import By
    from selenium.webdriver.common.keys import Keys
except ImportError:
    print("FAIL: python3-selenium is not installed (scripts/setup.sh installs it)")
    sys.exit(1)

CHROMIUM = "/usr/bin/chromium"
CHROMEDRIVER = "/usr/bin/chromedriver"
# A street of the example map, and two places on its roads (lat, lon).
STREET = "Ботаническая улица"
ROUTE_FROM = (55.8169, 37.5840)
ROUTE_TO = (55.8200, 37.6200)

failures = []


def fail(message):
    failures.append(message)
    print("FAIL: " + message, flush=True)


def check(condition, message):
    if not condition:
        fail(message)
    return condition


def wait_for(what, predicate, seconds=60):
    end = time.monotonic() + seconds
    while time.monotonic() < end:
        try:
            if predicate():
                return True
        except Exception:  # the page may be between states
            pass
        time.sleep(0.1)
    fail("timed out waiting for " + what)
    return False


def metres(a, b):
    dy = (a[0] - b[0]) * 110574
    dx = (a[1] - b[1]) * 111320 * math.cos(math.radians(a[0]))
    return math.hypot(dx, dy)


def main():
    zelm, zelmbuild, example, outdir = sys.argv[1:5]
    os.makedirs(outdir, exist_ok=True)
    for program in (CHROMIUM, CHROMEDRIVER):
        if not os.access(program, os.X_OK):
            print(f"FAIL: {program} is missing (scripts/setup.sh installs chromium and chromium-driver)")
            return 1
    zelm_file = os.path.join(outdir, "viewer-example.zelm")
    subprocess.run([zelmbuild, "-q", example, "-o", zelm_file, "--report", os.path.join(outdir, "viewer-buildlog.html")],
                   check=True)

    server = subprocess.Popen([zelm, "serve", zelm_file, "--port", "0"], stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                              text=True)
    driver = None
    try:
        url = server.stdout.readline().strip()
        if not check(url.startswith("http://127.0.0.1:"), f"serve printed no loopback address: {url!r}"):
            return 1
        origin = url.rstrip("/")

        def api(path):
            with urllib.request.urlopen(origin + path, timeout=60) as answer:
                return json.load(answer)

        options = webdriver.ChromeOptions()
        options.binary_location = CHROMIUM
        for argument in ("--headless=new", "--disable-gpu", "--disable-dev-shm-usage", "--window-size=1400,900",
                         "--no-first-run", "--disable-extensions", "--disable-background-networking",
                         "--disable-component-update", "--disable-default-apps", "--disable-sync"):
            options.add_argument(argument)
        if os.geteuid() == 0:
            options.add_argument("--no-sandbox")  # Chromium refuses to run as root with its sandbox
        options.set_capability("goog:loggingPrefs", {"browser": "ALL"})
        driver = webdriver.Chrome(service=Service(CHROMEDRIVER), options=options)
        driver.set_page_load_timeout(60)

        def script(code):
            return driver.execute_script(code)

        def tiles_loaded():
            return script("return document.body.dataset.tiles") == "loaded"

        def screenshot(name):
            time.sleep(0.4)  # fades of newly drawn tiles
            driver.save_screenshot(os.path.join(outdir, f"viewer-{name}.png"))

        # The page and its tiles.
        driver.get(url)
        wait_for("the page", lambda: script("return document.body.dataset.ready") == "yes")
        wait_for("the first tiles", tiles_loaded)
        tiles = script("""return Array.from(document.querySelectorAll('img.leaflet-tile-loaded'))
                          .map(t => [t.naturalWidth, t.naturalHeight])""")
        check(len(tiles) >= 4, f"only {len(tiles)} tiles shown")
        check(all(t == [256, 256] for t in tiles), f"tiles of another size: {tiles[:5]}")
        check(driver.find_element(By.ID, "title").text == "Moscow-part", "the page does not name the map")
        screenshot("overview")

        # Search: Enter flies to the first result.
        box = driver.find_element(By.ID, "search")
        box.send_keys(STREET)
        box.send_keys(Keys.ENTER)
        wait_for("a search result", lambda: script("return document.body.dataset.search") == "shown")
        expected = api("/api/search?q=" + urllib.parse.quote(STREET))["results"]
        if check(expected, f"the API finds no '{STREET}'"):
            target = expected[0]["at"][::-1]  # [lon, lat] from the server
            wait_for("the map to arrive at the street, zoomed in",
                     lambda: metres(script("const c = window.zelmViewer.map.getCenter(); return [c.lat, c.lng]"),
                                    target) < 25 and script("return window.zelmViewer.map.getZoom()") >= 17, 20)
            results = driver.find_elements(By.CSS_SELECTOR, "#results li")
            check(any(STREET in r.text for r in results), "the result list does not show the street")
        wait_for("the street's tiles", tiles_loaded)
        screenshot("search")

        # A route between two clicked places.
        script(f"window.zelmViewer.map.fitBounds([[{ROUTE_FROM[0]}, {ROUTE_FROM[1]}], [{ROUTE_TO[0]}, {ROUTE_TO[1]}]],"
               " {padding: [60, 60], animate: false})")
        wait_for("the route's tiles", tiles_loaded)
        element = driver.find_element(By.ID, "map")
        size = element.size
        driver.find_element(By.ID, "route-mode").click()
        for place in (ROUTE_FROM, ROUTE_TO):
            x, y = script(f"const p = window.zelmViewer.map.latLngToContainerPoint([{place[0]}, {place[1]}]);"
                          " return [p.x, p.y]")
            ActionChains(driver).move_to_element_with_offset(element, int(x - size["width"] / 2),
                                                             int(y - size["height"] / 2)).click().perform()
            time.sleep(0.3)
        wait_for("the route", lambda: script("return document.body.dataset.route") in ("shown", "none"))
        check(script("return document.body.dataset.route") == "shown",
              "no route shown: " + driver.find_element(By.ID, "route-status").text)
        shown = driver.find_element(By.ID, "itinerary").text.split("\n")
        clicked = script("return window.zelmViewer.lastRoute")
        check(metres(clicked["from"], ROUTE_FROM) < 30 and metres(clicked["to"], ROUTE_TO) < 30,
              f"the clicks landed at {clicked}, not at {ROUTE_FROM} and {ROUTE_TO}")
        expected = api(f"/api/route?fromLat={clicked['from'][0]}&fromLon={clicked['from'][1]}"
                       f"&toLat={clicked['to'][0]}&toLon={clicked['to'][1]}&by=length")
        check("itinerary" in expected, f"the API finds no route: {expected}")
        if "itinerary" in expected:
            check(shown == expected["itinerary"], f"the itinerary shown {shown} is not the server's {expected['itinerary']}")
            check(len(shown) >= 4 and shown[-1].startswith("total: "), f"an itinerary without steps: {shown}")
            check(expected["metres"] > 1000, f"a route of {expected['metres']} m between places 2.3 km apart")
        drawn = script("return document.querySelectorAll('.leaflet-overlay-pane path').length")
        check(drawn >= 1, "the route's line is not drawn")
        screenshot("route")

        # A click shows the objects there: a road at the route's start.
        driver.find_element(By.ID, "route-clear").click()
        script(f"window.zelmViewer.map.setView([{expected['from']['at'][1]}, {expected['from']['at'][0]}], 18,"
               " {animate: false})" if "from" in expected else "")
        wait_for("the close-up's tiles", tiles_loaded)
        ActionChains(driver).move_to_element(element).click().perform()
        wait_for("the objects at the click", lambda: len(driver.find_elements(By.CSS_SELECTOR, "#identify li")) > 0, 20)
        items = [i.text for i in driver.find_elements(By.CSS_SELECTOR, "#identify li")]
        check(any("POLYLINE" in i.upper() and "record at" in i for i in items), f"no polyline at a routing node: {items}")
        screenshot("identify")

        # The cell grid of the level shown.
        script("window.zelmViewer.map.setZoom(15, {animate: false})")
        wait_for("tiles at zoom 15", tiles_loaded)
        driver.find_element(By.ID, "grid").click()
        wait_for("the cell grid", lambda: script("return document.querySelectorAll('.leaflet-interactive').length") > 20, 20)
        screenshot("grid")

        # Nothing from anywhere else, and no errors.
        resources = script("return performance.getEntriesByType('resource').map(e => e.name)")
        foreign = [r for r in resources if not r.startswith(origin + "/")]
        check(not foreign, f"the page asked other addresses: {foreign[:5]}")
        errors = [e for e in driver.get_log("browser") if e["level"] == "SEVERE"]
        check(not errors, f"the page logged errors: {errors[:3]}")
    finally:
        # Ctrl-C with the page still open: the browser's idle connections may not hold the server up.
        stopping = time.monotonic()
        server.send_signal(signal.SIGINT)
        try:
            status = server.wait(timeout=20)
            check(status == 0, f"zelm serve ended with status {status} after SIGINT")
            took = time.monotonic() - stopping
            check(took < 3, f"zelm serve took {took:.1f} s to stop with the page open")
        except subprocess.TimeoutExpired:
            server.kill()
            fail("zelm serve did not stop within 20 s of SIGINT")
        if driver is not None:
            driver.quit()
        err = server.stderr.read()
        check("stopped" in err, f"zelm serve did not say it stopped: {err!r}")
    if failures:
        return 1
    print("viewer: all checks passed; screenshots in " + outdir)
    return 0


if __name__ == "__main__":
    sys.exit(main())
