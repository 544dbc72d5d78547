#!/usr/bin/env bash
# Whole-program benchmark of a large map of points: MB/s and peak memory of zelmbuild.
# Usage: bench/points_bench.sh [MEGABYTES]   (default 300; needs the release preset built)
set -euo pipefail
cd "$(dirname "$0")/.."
mb=${1:-300}
bin=build/release
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
"$bin/bench/gen_mp" "$work/points.mp" "$mb"
bytes=$(stat -c %s "$work/points.mp")
cat "$work/points.mp" > /dev/null   # warm cache
/usr/bin/time -v "$bin/src/cli/zelmbuild" "$work/points.mp" -o "$work/points.zelm" --report "$work/buildlog.html" -q \
    2> "$work/time.txt"
wall=$(grep 'Elapsed (wall clock)' "$work/time.txt" | awk '{print $NF}')
rss=$(grep 'Maximum resident set size' "$work/time.txt" | awk '{print $NF}')
secs=$(python3 -c "t='$wall'.split(':'); print(sum(float(x)*60**i for i,x in enumerate(reversed(t))))")
python3 - "$bytes" "$secs" "$rss" "$(stat -c %s "$work/points.zelm")" <<'PY'
import sys
b, s, rss, out = int(sys.argv[1]), float(sys.argv[2]), int(sys.argv[3]), int(sys.argv[4])
print(f"input {b/1e6:.1f} MB, output {out/1e6:.1f} MB, wall {s:.2f} s, {b/1e6/s:.1f} MB/s, peak RSS {rss/1024:.1f} MiB ({rss*1024/b:.2f} x input)")
PY
