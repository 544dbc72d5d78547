#!/usr/bin/env bash
# Whole-program benchmark of zelmbuild on big maps, against what the machine needs at least for the
# same files, all in one run:
#   - wc -l of each input (the time to merely read and count its lines);
#   - the bare write-and-sync floor: write_floor writing as many bytes as zelmbuild's output for that
#     input, through the same output file with the same syncs, next to the writing stage's own time
#     (zelmbuild -v);
#   - zelmbuild with -j 1, -j 2 and all cores on every input: wall time, peak resident memory, and
#     both against the input (× wc -l, × input size);
#   - mkgmap on the first input with one job and with as many as cores, when an mkgmap command is
#     installed (a line says it is skipped otherwise);
#   - whether the outputs of all thread counts are byte-identical (cmp);
#   - the growth: time and peak memory per input byte of each input against the first one.
# Usage (on a warm cache; the script reads every input once before it measures it):
#   bench/region_bench.sh [ZELMBUILD [INPUT.mp...]]
# ZELMBUILD defaults to build/release/src/cli/zelmbuild of this tree. The inputs default to
# /work/bench-data/cph-110m-ds.mp, cph-1g-ds.mp and cph-4g.mp: Copenhagen tiled 9, 83 and 330 times,
# every copy with streets of its own, made by
#   python3 ../shared/tools/tile_mp.py ../shared/data/copenhagen-2011.mp OUT --distinct-streets \
#       --copies 9 (--copies 83, --target-bytes 4e9)
# The 4 GB map needs --distinct-streets (without it its streets pass the limit of houses a street may
# hold), and the growth is only told like for like: the copies of cph-110m.mp and cph-1g.mp (the
# same tiling without it) share their streets, which makes fewer and longer streets, some 2 % fewer
# instructions per input byte and a writing stage about a quarter shorter at 1 GB. Put the smallest
# input first, as the growth is told against it.
# Environment: RUNS=N runs of every command (default 3; the fastest wall time counts, the largest
# peak memory), GRANULARITY (default 6), WRITE_FLOOR (default: bench/write_floor of ZELMBUILD's build
# tree, else of build/release), MKGMAP (default: mkgmap), TMPDIR (where the outputs and the floor's
# file go: the file system measured). Runs of the commands of one input take turns, so that a change
# of the machine's load falls on all of them alike.
set -euo pipefail

here=$(cd "$(dirname "$0")" && pwd)
zelmbuild=${1:-$here/../build/release/src/cli/zelmbuild}
shift || true
if [[ $# -gt 0 ]]; then
    inputs=("$@")
else
    inputs=(/work/bench-data/cph-110m-ds.mp /work/bench-data/cph-1g-ds.mp /work/bench-data/cph-4g.mp)
fi
granularity=${GRANULARITY:-6}
runs=${RUNS:-3}
mkgmap=${MKGMAP:-mkgmap}
cores=$(nproc)

floor=${WRITE_FLOOR:-}
if [[ -z $floor ]]; then
    for candidate in "$(dirname "$zelmbuild")/../../bench/write_floor" "$here/../build/release/bench/write_floor"; do
        if [[ -x $candidate ]]; then
            floor=$candidate
            break
        fi
    done
fi
if [[ ! -x $zelmbuild || ! -x $floor ]]; then
    echo "usage: $0 [ZELMBUILD [INPUT.mp...]] (needs zelmbuild and bench/write_floor: the release preset," \
        "or WRITE_FLOOR=...)" >&2
    exit 2
fi
for input in "${inputs[@]}"; do
    [[ -r $input ]] || {
        echo "$0: cannot read $input" >&2
        exit 2
    }
done

read -r start_load _ < /proc/loadavg
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# Threads counts: 1, 2 and all cores, each once.
threads=(1)
((cores >= 2)) && threads+=(2)
((cores > 2)) && threads+=("$cores")

# Runs a command under /usr/bin/time -v; sets `wall` (seconds, to the microsecond around it:
# /usr/bin/time gives hundredths only, too coarse for wc -l on the smaller maps), `cpu` (user and
# system seconds of all its threads: on a loaded machine a steadier figure than the wall time) and
# `rss` (KiB).
# Its stdout goes to $work/stdout.txt, its stderr to $work/stderr.txt. Returns the command's status.
run_timed() {
    local start end status=0
    start=$(date +%s%N)
    /usr/bin/time -v -o "$work/time.txt" "$@" > "$work/stdout.txt" 2> "$work/stderr.txt" || status=$?
    end=$(date +%s%N)
    wall=$(awk -v a="$start" -v b="$end" 'BEGIN { printf "%.6f", (b - a) / 1e9 }')
    rss=$(awk -F': ' '/Maximum resident set size/ { print $2 }' "$work/time.txt")
    cpu=$(awk -F': ' '/(User|System) time \(seconds\)/ { s += $2 } END { printf "%.2f", s }' "$work/time.txt")
    return $status
}

# best[key]: the fastest wall time, least[key]: the least CPU time, peak[key]: the largest resident
# memory, write[key]: the fastest writing stage (zelmbuild) or floor; each over the runs.
declare -A best least peak write
lower() {  # ARRAY KEY SECONDS: keeps the smaller
    local -n into=$1
    if [[ -z ${into[$2]:-} ]] || awk -v w="$3" -v b="${into[$2]}" 'BEGIN { exit !(w < b) }'; then into[$2]=$3; fi
}
keep() {  # KEY (of the command just timed)
    lower best "$1" "$wall"
    lower least "$1" "$cpu"
    if [[ -z ${peak[$1]:-} ]] || ((rss > ${peak[$1]})); then peak[$1]=$rss; fi
}
fail() {
    echo "$0: $1 failed:" >&2
    cat "$work/stderr.txt" >&2
    exit 1
}

declare -A lines bytes out_bytes identical
for input in "${inputs[@]}"; do
    cat "$input" > /dev/null  # warm the cache
    bytes[$input]=$(stat -c %s "$input")
    for ((r = 0; r < runs; ++r)); do
        run_timed wc -l "$input" || fail "wc -l $input"
        keep "$input wc"
        lines[$input]=$(awk '{ print $1 }' "$work/stdout.txt")
        for j in "${threads[@]}"; do
            rm -f "$work/j$j.zelm" "$work/j$j.html"
            run_timed "$zelmbuild" -q -v -g "$granularity" -j "$j" -o "$work/j$j.zelm" --report "$work/j$j.html" \
                "$input" || fail "zelmbuild -j $j $input"
            keep "$input $j"
            seconds=$(awk '$1 == "writing" { print $2 }' "$work/stderr.txt")
            [[ -n $seconds ]] || fail "zelmbuild -v (no writing stage) $input"
            lower write "$input $j" "$seconds"
        done
        out_bytes[$input]=$(stat -c %s "$work/j1.zelm")
        rm -f "$work/floor.bin"
        run_timed "$floor" "${out_bytes[$input]}" "$work/floor.bin" || fail "write_floor"
        lower write "$input floor" "$(cat "$work/stdout.txt")"
        rm -f "$work/floor.bin"
    done
    identical[$input]=yes
    for j in "${threads[@]}"; do
        cmp -s "$work/j1.zelm" "$work/j$j.zelm" || identical[$input]=NO
    done
    [[ ${identical[$input]} == yes ]] || echo "warning: the outputs of -j ${threads[*]} differ on $input" >&2
    rm -f "$work"/*.zelm "$work"/*.html
done

# mkgmap on the first input, for comparison (MP to its own map format, with routing).
first=${inputs[0]}
mkgmap_rows=()
if command -v "$mkgmap" > /dev/null; then
    for jobs in 1 "$cores"; do
        failed=""
        for ((r = 0; r < runs; ++r)); do
            rm -rf "$work/mkgmap"
            mkdir "$work/mkgmap"
            if run_timed "$mkgmap" --route --max-jobs="$jobs" --output-dir="$work/mkgmap" "$first"; then
                keep "mkgmap $jobs"
            else
                failed="failed after $wall s: $(tail -n 1 "$work/stderr.txt")"
                break
            fi
        done
        rm -rf "$work/mkgmap"
        mkgmap_rows+=("$jobs|$failed")
    done
    mkgmap_note=""
else
    mkgmap_note="mkgmap: skipped (no '$mkgmap' command installed)"
fi

name() { basename "$1"; }
mib() { awk -v b="$1" 'BEGIN { printf "%.1f", b / 1048576 }'; }

# A row of the main table: INPUT LABEL KEY [WRITING FLOOR] (the last two for zelmbuild only).
row() {
    awk -v input="$(name "$1")" -v label="$2" -v wall="${best[$3]}" -v cpu="${least[$3]}" -v rss="${peak[$3]}" \
        -v wc="${best[$1 wc]}" -v size="${bytes[$1]}" -v w="${4:-}" -v f="${5:-}" 'BEGIN {
        printf "| %s | %s | %.4f | %.2f | %.1f | %.1f | %.2f |", input, label, wall, cpu, wall / wc, rss / 1024,
            rss * 1024 / size
        if (w != "") printf " %.3f | %.2f |\n", w, w / f; else printf " | |\n" }'
}

read -r load1 load5 load15 _ < /proc/loadavg
echo "zelmbuild: $zelmbuild, granularity $granularity; $cores cores, load average $start_load at the start," \
    "$load1 $load5 $load15 at the end; best of $runs runs (peak memory: the largest)"
echo
echo "| input | size MiB | lines | wc -l (s) | output MiB | write floor (s) | -j outputs identical |"
echo "|---|---:|---:|---:|---:|---:|---|"
for input in "${inputs[@]}"; do
    printf "| %s | %s | %s | %.4f | %s | %.4f | %s |\n" "$(name "$input")" "$(mib "${bytes[$input]}")" \
        "${lines[$input]}" "${best[$input wc]}" "$(mib "${out_bytes[$input]}")" "${write[$input floor]}" \
        "${identical[$input]}"
done
echo
echo "| input | command | wall (s) | cpu (s) | × wc -l | peak MiB | × input | writing (s) | × floor |"
echo "|---|---|---:|---:|---:|---:|---:|---:|---:|"
for input in "${inputs[@]}"; do
    for j in "${threads[@]}"; do
        label="zelmbuild -j $j"
        ((j == cores)) && label="$label (all)"
        row "$input" "$label" "$input $j" "${write[$input $j]}" "${write[$input floor]}"
    done
done
if [[ -n $mkgmap_note ]]; then
    echo "$mkgmap_note"
else
    for entry in "${mkgmap_rows[@]}"; do
        jobs=${entry%%|*}
        failed=${entry#*|}
        if [[ -n $failed ]]; then
            echo "| $(name "$first") | mkgmap --max-jobs=$jobs | $failed | | | | | | |"
        else
            row "$first" "mkgmap --max-jobs=$jobs" "mkgmap $jobs"
        fi
    done
fi
echo
echo "Growth: per input byte, against $(name "$first") (× 1.00: as the input; more: faster than the input)"
echo "| command | input | wall ns per byte | × | cpu ns per byte | × | peak per byte | × |"
echo "|---|---|---:|---:|---:|---:|---:|---:|"
for j in wc "${threads[@]}"; do
    label="zelmbuild -j $j"
    [[ $j == wc ]] && label="wc -l"
    for input in "${inputs[@]}"; do
        awk -v input="$(name "$input")" -v label="$label" -v size="${bytes[$input]}" -v size0="${bytes[$first]}" \
            -v wall="${best[$input $j]}" -v wall0="${best[$first $j]}" -v cpu="${least[$input $j]}" \
            -v cpu0="${least[$first $j]}" -v rss="${peak[$input $j]}" -v rss0="${peak[$first $j]}" 'BEGIN {
            t = wall / size; t0 = wall0 / size0; c = cpu / size; c0 = cpu0 / size0
            m = rss * 1024 / size; m0 = rss0 * 1024 / size0
            printf "| %s | %s | %.2f | %.2f | %.2f | %s |", label, input, t * 1e9, t / t0, c * 1e9,
                (c0 > 0 ? sprintf("%.2f", c / c0) : "")
            if (label == "wc -l") printf " | |\n"; else printf " %.3f | %.2f |\n", m, m / m0 }'
    done
done
for input in "${inputs[@]}"; do
    [[ ${identical[$input]} == yes ]] || exit 1
done
