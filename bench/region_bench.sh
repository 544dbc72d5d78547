#!/usr/bin/env bash
# Whole-program benchmark of one conversion against the time the machine needs to merely count the
# lines of the same file: wc -l, then zelmbuild with all cores and with one thread, without and with
# every warning written to a file (--warnings), each with its wall time and peak resident memory
# (/usr/bin/time -v). Run it on a warm cache, e.g.
#   bench/region_bench.sh build/release/src/cli/zelmbuild /tmp/cph-1g.mp
# Optional third argument: the granularity (default 6); RUNS=N sets the runs of each command (default
# 3, the fastest counts). The outputs go to a temporary folder.
set -euo pipefail

if [[ $# -lt 2 ]]; then
    echo "usage: $0 ZELMBUILD INPUT.mp [GRANULARITY]" >&2
    exit 2
fi
zelmbuild=$1
input=$2
granularity=${3:-6}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

input_bytes=$(stat -c %s "$input")
cat "$input" > /dev/null  # warm the cache

# Runs a command under /usr/bin/time -v, $runs times; prints "wall_seconds peak_kib" of the fastest run
# (wall time taken to the microsecond around it: /usr/bin/time gives hundredths only, too coarse for
# wc -l on the smaller maps). Outputs are removed between runs, so every run writes a new file.
runs=${RUNS:-3}
measure() {
    local best_wall="" best_rss=0
    for ((r = 0; r < runs; ++r)); do
        rm -f "$work"/*.zelm "$work"/*.html "$work"/*.warnings
        local start end
        start=$(date +%s%N)
        /usr/bin/time -v -o "$work/time.txt" "$@" > /dev/null 2> "$work/stderr.txt" || {
            cat "$work/stderr.txt" >&2
            exit 1
        }
        end=$(date +%s%N)
        local wall rss
        wall=$(awk -v a="$start" -v b="$end" 'BEGIN { printf "%.4f", (b - a) / 1e9 }')
        rss=$(awk -F': ' '/Maximum resident set size/ { print $2 }' "$work/time.txt")
        if [[ -z $best_wall ]] || awk -v w="$wall" -v b="$best_wall" 'BEGIN { exit !(w < b) }'; then
            best_wall=$wall
        fi
        (( rss > best_rss )) && best_rss=$rss
    done
    echo "$best_wall $best_rss"
}

read -r wc_wall wc_rss < <(measure wc -l "$input")
read -r all_wall all_rss < <(measure "$zelmbuild" -q -g "$granularity" -o "$work/all.zelm" \
    --report "$work/all.html" "$input")
cp "$work/all.zelm" "$work/all.keep"
read -r one_wall one_rss < <(measure "$zelmbuild" -q -g "$granularity" -j 1 -o "$work/one.zelm" \
    --report "$work/one.html" "$input")
cmp -s "$work/all.keep" "$work/one.zelm" || echo "warning: the outputs of -j 1 and all cores differ" >&2
read -r wall_all_warn rss_all_warn < <(measure "$zelmbuild" -q -g "$granularity" -o "$work/all.zelm" \
    --report "$work/all.html" --warnings "$work/all.warnings" "$input")
cmp -s "$work/all.keep" "$work/all.zelm" || echo "warning: the output with --warnings differs" >&2
cp "$work/all.warnings" "$work/all.warnings.keep"
read -r wall_one_warn rss_one_warn < <(measure "$zelmbuild" -q -g "$granularity" -j 1 -o "$work/one.zelm" \
    --report "$work/one.html" --warnings "$work/one.warnings" "$input")
cmp -s "$work/all.warnings.keep" "$work/one.warnings" || echo "warning: the warnings of -j 1 and all cores differ" >&2

row() {
    awk -v name="$1" -v wall="$2" -v rss="$3" -v base="$wc_wall" -v size="$input_bytes" 'BEGIN {
        ratio = base > 0 ? wall / base : 0
        printf "| %-22s | %8.3f | %8.1f | %9.1f | %6.2f |\n", name, wall, ratio, rss / 1024, rss * 1024 / size }'
}
echo "input: $input ($(awk -v b="$input_bytes" 'BEGIN { printf "%.1f MiB", b / 1048576 }')), granularity $granularity, $(nproc) cores, best of $runs runs (peak memory: the largest)"
echo "| command                | wall (s) | × wc -l  | peak MiB  | × input |"
echo "|------------------------|----------|----------|-----------|---------|"
row "wc -l" "$wc_wall" "$wc_rss"
row "zelmbuild (all cores)" "$all_wall" "$all_rss"
row "zelmbuild -j 1" "$one_wall" "$one_rss"
row "--warnings (all cores)" "$wall_all_warn" "$rss_all_warn"
row "--warnings -j 1" "$wall_one_warn" "$rss_one_warn"
echo "$(wc -l < "$work/all.warnings.keep") findings"
