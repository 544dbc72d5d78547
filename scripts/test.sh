#!/usr/bin/env bash
# Sets up, builds and runs every test: the debug build, then the same tests under AddressSanitizer and
# UndefinedBehaviorSanitizer and under ThreadSanitizer, then each fuzz target for a short fixed time
# (undefined behaviour ends a fuzz run as a finding, as a crash does).
# Tests run on as many jobs as the machine has cores (ZELM_TEST_JOBS overrides).
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/setup.sh
export QT_QPA_PLATFORM=offscreen
jobs=${ZELM_TEST_JOBS:-$(nproc)}
for preset in dev asan tsan; do
    cmake --preset "$preset"
    cmake --build --preset "$preset"
    ctest --preset "$preset" -j "$jobs"
done
cmake --preset fuzz
cmake --build --preset fuzz
for target in build/fuzz/tests/fuzz/*_fuzz; do
    [ -x "$target" ] || continue
    name=$(basename "$target")
    corpus=$(mktemp -d)
    echo "fuzzing $name for ${ZELM_FUZZ_SECONDS:-60} s"
    UBSAN_OPTIONS=halt_on_error=1:print_stacktrace=1 \
        "$target" -max_total_time="${ZELM_FUZZ_SECONDS:-60}" -timeout=10 -rss_limit_mb=1024 \
        "$corpus" "tests/fuzz/corpus/$name" >/dev/null 2>"$corpus.log" || { tail -50 "$corpus.log"; exit 1; }
    rm -rf "$corpus" "$corpus.log"
done
echo "all tests passed"
