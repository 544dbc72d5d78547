#!/usr/bin/env python3
"""zelm serve as a browser uses it: how long it takes to start, its memory while it serves, and how
long it takes to stop.

usage: serve_bench.py ZELM MAP.zelm --at LON,LAT [--tiles N] [--threads N]

Start: from launching `zelm serve` to the address on stdout, to the first answer of /api/map and to
the first tile. Then, with four requests at a time as a browser makes them, N by N tiles around
LON,LAT at zooms 12, 14, 16 and 17 (N = 8: 256 tiles), a search and a route from LON,LAT; after them,
the resident memory of the server: in all, its anonymous part (what it allocated) and its part of
mapped files (pages of the map file it read, which the system can drop and read again). Last, the
time from SIGINT to its exit.
"""
import argparse
import concurrent.futures
import json
import math
import signal
import subprocess
import time
import urllib.parse
import urllib.request


def tile_of(zoom, lat, lon):
    n = 2 ** zoom
    x = int((lon + 180) / 360 * n)
    y = int((1 - math.asinh(math.tan(math.radians(lat))) / math.pi) / 2 * n)
    return x, y


def memory(pid):
    fields = {}
    with open(f"/proc/{pid}/status") as status:
        for line in status:
            name, _, value = line.partition(":")
            if name in ("VmRSS", "VmHWM", "RssAnon", "RssFile"):
                fields[name] = int(value.split()[0]) / 1024
    return fields


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("zelm")
    parser.add_argument("map")
    parser.add_argument("--at", required=True, help="LON,LAT of a place with objects")
    parser.add_argument("--tiles", type=int, default=8)
    parser.add_argument("--threads", type=int, default=0, help="--threads of zelm serve (default: its own)")
    args = parser.parse_args()
    lon, lat = (float(v) for v in args.at.split(","))

    command = [args.zelm, "serve", args.map, "--port", "0"]
    if args.threads:
        command += ["--threads", str(args.threads)]
    started = time.perf_counter()
    server = subprocess.Popen(command, stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, text=True)
    try:
        url = server.stdout.readline().strip()
        printed = time.perf_counter()

        def get(path):
            with urllib.request.urlopen(url + path.lstrip("/"), timeout=600) as answer:
                return answer.read()

        info = json.loads(get("/api/map"))
        described = time.perf_counter()
        x, y = tile_of(16, lat, lon)
        get(f"/tiles/auto/16/{x}/{y}.png")
        first_tile = time.perf_counter()
        print(f"{args.map}: {len(info['levels'])} levels")
        print(f"  start: address printed after {1000 * (printed - started):.0f} ms, /api/map answered after "
              f"{1000 * (described - started):.0f} ms, first tile (zoom 16) after {1000 * (first_tile - started):.0f} ms")

        paths = []
        for zoom in (12, 14, 16, 17):
            cx, cy = tile_of(zoom, lat, lon)
            for dx in range(args.tiles):
                for dy in range(args.tiles):
                    paths.append(f"/tiles/auto/{zoom}/{cx - args.tiles // 2 + dx}/{cy - args.tiles // 2 + dy}.png")
        begun = time.perf_counter()
        with concurrent.futures.ThreadPoolExecutor(4) as pool:
            sizes = list(pool.map(get, paths))
        print(f"  {len(paths)} tiles at zooms 12, 14, 16, 17, four at a time: {time.perf_counter() - begun:.2f} s, "
              f"{sum(len(s) for s in sizes) / len(sizes) / 1000:.1f} kB per tile")
        for what, path in (("search", "/api/search?q=" + urllib.parse.quote("gade")),
                           ("route", f"/api/route?fromLat={lat}&fromLon={lon}&toLat={lat + 0.01}&toLon={lon + 0.01}")):
            begun = time.perf_counter()
            get(path)
            first = time.perf_counter() - begun
            begun = time.perf_counter()
            get(path)
            print(f"  {what}: {1000 * first:.0f} ms, asked again {1000 * (time.perf_counter() - begun):.0f} ms")
        m = memory(server.pid)
        print(f"  memory while serving: {m['VmRSS']:.0f} MB resident ({m['RssAnon']:.0f} MB allocated, "
              f"{m['RssFile']:.0f} MB of mapped files), peak {m['VmHWM']:.0f} MB")
    finally:
        stopping = time.perf_counter()
        server.send_signal(signal.SIGINT)
        status = server.wait(timeout=60)
        print(f"  stop: exit status {status}, {1000 * (time.perf_counter() - stopping):.0f} ms after SIGINT")


if __name__ == "__main__":
    main()
