#!/usr/bin/env bash
# Runs the real zelmbuild binary: exit statuses, what goes to stdout and stderr, files left behind.
# Usage: zelmbuild_run.sh ZELMBUILD EXAMPLE_MP
set -u
bin=$1
example=$2
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
fail() { echo "FAIL: $*"; exit 1; }
cd "$work"

"$bin" --help > help.txt 2> err.txt; [ $? -eq 0 ] || fail "--help status"
grep -q "Usage" help.txt || fail "--help text"
[ -s err.txt ] && fail "--help wrote to stderr"
"$bin" --version > v.txt; [ $? -eq 0 ] || fail "--version status"
grep -q "^zelmbuild " v.txt || fail "--version text"
"$bin" -g 9 x.mp 2> err.txt; [ $? -eq 2 ] || fail "bad granularity status"
[ -s err.txt ] || fail "bad granularity message"

# Default output beside the input, relative paths, the path printed, nothing on stderr.
mkdir maps && cp "$example" maps/town.mp
"$bin" maps/town.mp > out.txt 2> err.txt; [ $? -eq 0 ] || fail "conversion status: $(cat err.txt)"
[ -s err.txt ] && fail "stderr not empty on success: $(cat err.txt)"
[ "$(cat out.txt)" = "$work/maps/town.zelm" ] || fail "printed path '$(cat out.txt)'"
[ "$(head -c 4 maps/town.zelm)" = "ZELM" ] || fail "no map written"
[ -f buildlog.html ] || fail "no report in the current folder"
"$bin" -q maps/town.mp -o again.zelm --report rep.html > out.txt; [ $? -eq 0 ] || fail "-q status"
[ -s out.txt ] && fail "-q printed something"
cmp -s maps/town.zelm again.zelm || fail "same input, different bytes"
[ -f rep.html ] || fail "--report ignored"

# Errors: the exact text on stderr, status 1, the previous output untouched.
echo old > keep.zelm
"$bin" missing.mp -o keep.zelm 2> err.txt; [ $? -eq 1 ] || fail "missing input status"
[ "$(cat err.txt)" = "Ошибка открытия файла missing.mp: No such file or directory" ] || fail "missing input text '$(cat err.txt)'"
[ "$(cat keep.zelm)" = "old" ] || fail "old output changed"
mkdir folder.zelm
"$bin" maps/town.mp -o folder.zelm 2> err.txt; [ $? -eq 1 ] || fail "folder output status"
[ "$(cat err.txt)" = "Ошибка создания файла $work/folder.zelm: Is a directory" ] || fail "folder output text '$(cat err.txt)'"
mkdir ro && chmod 555 ro
if [ "$(id -u)" -ne 0 ]; then
    "$bin" maps/town.mp -o ro/x.zelm 2> err.txt; [ $? -eq 1 ] || fail "read-only folder status"
fi
"$bin" maps/town.mp -o new.zelm --report /nonexistent/dir/r.html 2> err.txt; [ $? -eq 1 ] || fail "report error status"
[ "$(cat err.txt)" = "Ошибка buildlog.html: /nonexistent/dir/r.html: No such file or directory" ] ||
    fail "report error text '$(cat err.txt)'"
[ -f new.zelm ] || fail "map not kept when the report failed"
ls -a | grep -q '\.tmp-' && fail "temporary file left"
echo "ok"
