#!/usr/bin/env bash
# Runs the real zelm binary on the example map converted by zelmbuild: exit statuses, what goes to
# stdout and stderr, help for every command, files written or refused.
# Usage: zelm_run.sh ZELM ZELMBUILD EXAMPLE_MP
set -u
zelm=$1
zelmbuild=$2
example=$3
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
fail() { echo "FAIL: $*"; exit 1; }
cd "$work"

"$zelm" --help > help.txt 2> err.txt; [ $? -eq 0 ] || fail "--help status"
grep -q "^Usage: zelm" help.txt || fail "--help text"
[ -s err.txt ] && fail "--help wrote to stderr"
"$zelm" --version > out.txt; [ $? -eq 0 ] || fail "--version status"
grep -q "^zelm [0-9]" out.txt || fail "--version text"
# Every command that --help lists (all but "help" itself) has its own help.
commands=$(sed -n '/^Subcommands:/,/^$/p' help.txt | awk '/^  [^ ]/ && $1 != "help" {print $1}')
echo "$commands" | grep -qx info || fail "--help lists no commands: '$(echo $commands)'"
for command in $commands; do
    "$zelm" "$command" --help > command.txt 2> err.txt; [ $? -eq 0 ] || fail "$command --help status"
    grep -q "^Usage: zelm $command" command.txt || fail "$command --help text"
    [ -s err.txt ] && fail "$command --help wrote to stderr"
    "$zelm" help "$command" > again.txt; [ $? -eq 0 ] || fail "help $command status"
    cmp -s command.txt again.txt || fail "'zelm help $command' differs from '$command --help'"
done
"$zelm" > out.txt 2> err.txt; [ $? -eq 2 ] || fail "no command status"
[ -s out.txt ] && fail "usage error on stdout"
[ -s err.txt ] || fail "no usage message"
"$zelm" route map.zelm 55.7 > /dev/null 2>&1; [ $? -eq 2 ] || fail "bad route arguments status"

"$zelmbuild" -q "$example" -o map.zelm --report log.html || fail "conversion"

# Every command succeeds on the map with data on stdout and nothing on stderr (stderr is no terminal,
# so no progress is drawn either).
run_ok() {
    "$zelm" "$@" > out.txt 2> err.txt; local status=$?
    [ $status -eq 0 ] || fail "'$*' status $status: $(cat err.txt)"
    [ -s err.txt ] && fail "'$*' wrote to stderr: $(cat err.txt)"
}
run_ok check map.zelm
[ "$(cat out.txt)" = "ok" ] || fail "check output '$(cat out.txt)'"
run_ok info map.zelm
grep -q "^name: *Moscow-part$" out.txt || fail "info name"
for args in "" "--level 1" "--level 0 --cell 0" "--offset 0 --length 64"; do
    run_ok dump map.zelm $args
    [ -s out.txt ] || fail "dump $args printed nothing"
done
run_ok export map.zelm
python3 -c 'import json, sys; d = json.load(sys.stdin); assert d["type"] == "FeatureCollection" and d["features"]' \
    < out.txt || fail "export is no GeoJSON"
run_ok export map.zelm --level 2 -o level2.geojson
python3 -c 'import json, sys; json.load(open(sys.argv[1]))' level2.geojson || fail "export -o is no GeoJSON"
run_ok render map.zelm -o map.png --size 200x150 --labels
[ "$(head -c 4 map.png | tail -c 3)" = "PNG" ] || fail "render wrote no PNG"
run_ok route map.zelm 37.5840,55.8169 37.62,55.82 --by time --geojson route.geojson
grep -q "^total: " out.txt || fail "route total"
python3 -c 'import json, sys; d = json.load(open(sys.argv[1])); assert d["features"][0]["geometry"]["type"] == "LineString"' \
    route.geojson || fail "route GeoJSON"
run_ok find map.zelm --type 0x2f17
[ -s out.txt ] || fail "find printed nothing"

# Files are not replaced without -O.
"$zelm" render map.zelm -o map.png > out.txt 2> err.txt; [ $? -eq 1 ] || fail "existing PNG status"
grep -q "exists; use -O" err.txt || fail "existing PNG message"
run_ok render map.zelm -o map.png -O

# Problems: status 1, the message on stderr (check reports on stdout, as its result).
"$zelm" find map.zelm "no such street" > out.txt 2> err.txt; [ $? -eq 1 ] || fail "nothing found status"
[ "$(cat err.txt)" = "zelm: nothing found" ] || fail "nothing found message '$(cat err.txt)'"
"$zelm" info missing.zelm > out.txt 2> err.txt; [ $? -eq 1 ] || fail "missing file status"
[ "$(cat err.txt)" = "zelm: cannot open 'missing.zelm': No such file or directory" ] || fail "missing file message '$(cat err.txt)'"
head -c 1000 map.zelm > cut.zelm
"$zelm" check cut.zelm > out.txt 2> err.txt; [ $? -eq 1 ] || fail "check of a cut file status"
grep -q "^cut.zelm: .*[0-9]" out.txt || fail "check of a cut file output '$(cat out.txt)'"
[ -s err.txt ] && fail "check wrote to stderr"
"$zelm" info cut.zelm > out.txt 2> err.txt; [ $? -eq 1 ] || fail "info of a cut file status"
grep -q "^zelm: map file 'cut.zelm': " err.txt || fail "info of a cut file message '$(cat err.txt)'"
"$zelm" dump map.zelm --level 99 > out.txt 2> err.txt; [ $? -eq 2 ] || fail "missing level status"
echo "ok"
