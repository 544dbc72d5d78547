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

# Default output beside the input, relative paths, the path printed, nothing on stderr but one summary
# line per warning code.
mkdir maps && cp "$example" maps/town.mp
"$bin" maps/town.mp > out.txt 2> err.txt; [ $? -eq 0 ] || fail "conversion status: $(cat err.txt)"
[ -s err.txt ] || fail "no warning summary"
grep -qv '^zelmbuild: warning: [0-9][0-9]* .* \[[a-z0-9-]*\]$' err.txt && fail "stderr not only summaries: $(cat err.txt)"
[ "$(cut -d'[' -f2 err.txt | sort | uniq -d)" = "" ] || fail "a code summarised twice"
[ "$(cat out.txt)" = "$work/maps/town.zelm" ] || fail "printed path '$(cat out.txt)'"
[ "$(head -c 4 maps/town.zelm)" = "ZELM" ] || fail "no map written"
[ -f buildlog.html ] || fail "no report in the current folder"
"$bin" -q maps/town.mp -o again.zelm --report rep.html > out.txt; [ $? -eq 0 ] || fail "-q status"
[ -s out.txt ] && fail "-q printed something"
cmp -s maps/town.zelm again.zelm || fail "same input, different bytes"
[ -f rep.html ] || fail "--report ignored"

# Warnings: every finding in the file, in line order, each counted by its code's summary line; -q keeps
# the file but not the summary; silenced codes are neither.
"$bin" maps/town.mp -o w.zelm --warnings w.txt > /dev/null 2> sum.txt; [ $? -eq 0 ] || fail "--warnings status"
cmp -s maps/town.zelm w.zelm || fail "warnings changed the map"
[ -s w.txt ] || fail "no findings written"
grep -qv '^maps/town.mp:[0-9][0-9]*: warning: .* \[[a-z0-9-]*\]$' w.txt && fail "finding line '$(grep -v 'warning' w.txt | head -1)'"
cut -d: -f2 w.txt | sort -n -c || fail "findings not in line order"
while read -r line; do
    code=${line##*[}; n=$(echo "$line" | cut -d' ' -f3)
    [ "$(grep -c "\[$code\$" w.txt)" -eq "$n" ] || [ "$code" = "ignored-section]" ] || fail "count of $code"
done < sum.txt
"$bin" -q maps/town.mp -o w.zelm --warnings - -Wno-all -Wlate-attributes > /dev/null 2> err.txt; [ $? -eq 0 ] || fail "-W status"
grep -qv 'warning: .* \[late-attributes\]$' err.txt && fail "-Wno-all -Wlate-attributes let others through"
grep -q '\[late-attributes\]$' w.txt && { [ -s err.txt ] || fail "late-attributes silenced"; }
"$bin" maps/town.mp -o w.zelm -Wno-all > /dev/null 2> err.txt; [ -s err.txt ] && fail "-Wno-all printed '$(cat err.txt)'"
"$bin" maps/town.mp -o w2.zelm --warnings /nonexistent/w.txt 2> err.txt; [ $? -eq 1 ] || fail "unwritable warnings status"
grep -q "^zelmbuild: cannot write '/nonexistent/w.txt': " err.txt || fail "unwritable warnings text '$(cat err.txt)'"
[ -e w2.zelm ] && fail "converted although the warnings file cannot be written"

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
[ "$(head -1 err.txt)" = "Ошибка buildlog.html: /nonexistent/dir/r.html: No such file or directory" ] ||
    fail "report error text '$(cat err.txt)'"
grep -q '^zelmbuild: warning: ' err.txt || fail "no warning summary after a failed conversion"
[ -f new.zelm ] || fail "map not kept when the report failed"
ls -a | grep -q '\.tmp-' && fail "temporary file left"

# Memory policy. -v says whether huge pages are in use; where the system gives them on request, the
# conversion restarts once for them, unless ZELM_NO_HUGE_PAGES=1 says no.
unset GLIBC_TUNABLES ZELM_NO_HUGE_PAGES
"$bin" -v -q maps/town.mp -o v.zelm --report v.html 2> err.txt; [ $? -eq 0 ] || fail "-v status"
grep -Eq "^huge pages: (in use|not in use) \(.+\)$" err.txt || fail "-v does not say whether huge pages are in use"
madvise=0
if grep -q '\[madvise\]' /sys/kernel/mm/transparent_hugepage/enabled 2> /dev/null && ! grep -q "this build" err.txt; then
    madvise=1
    grep -q "^huge pages: in use (restarted with glibc.malloc.hugetlb=1)$" err.txt || fail "no restart: $(head -1 err.txt)"
    ZELM_NO_HUGE_PAGES=1 "$bin" -v -q maps/town.mp -o v.zelm --report v.html 2> err.txt
    grep -q "^huge pages: not in use (ZELM_NO_HUGE_PAGES is set)$" err.txt || fail "opt-out: $(head -1 err.txt)"
    GLIBC_TUNABLES=glibc.malloc.hugetlb=0 "$bin" -v -q maps/town.mp -o v.zelm --report v.html 2> err.txt
    grep -q "^huge pages: not in use (GLIBC_TUNABLES sets glibc.malloc.hugetlb=0)$" err.txt || fail "user's tunable: $(head -1 err.txt)"
fi
cmp -s maps/town.zelm v.zelm || fail "-v or huge pages changed the bytes"
# The restart comes only once a conversion is certain: never for help, version or a bad command line.
if [ $madvise -eq 1 ] && command -v strace > /dev/null && strace -o /dev/null true 2> /dev/null; then
    for args in --help --version "-g 9 x.mp"; do
        strace -f -qq -e trace=execve -o trace.txt "$bin" $args > /dev/null 2>&1
        [ "$(grep -c 'execve(' trace.txt)" -eq 1 ] || fail "restarted for '$args'"
    done
    strace -f -qq -e trace=execve -o trace.txt "$bin" -q maps/town.mp -o v.zelm --report v.html
    [ "$(grep -c 'execve(' trace.txt)" -eq 2 ] || fail "a conversion does not restart exactly once"
fi
# Without arguments zelmbuild hands over to the dialog beside it, in the environment it was started
# with.
mkdir bin && cp "$bin" bin/zelmbuild
printf '#!/bin/sh\necho "GLIBC_TUNABLES=${GLIBC_TUNABLES-unset} $#"\n' > bin/zelmbuild-dialog
chmod +x bin/zelmbuild-dialog
[ "$(bin/zelmbuild)" = "GLIBC_TUNABLES=unset 0" ] || fail "dialog environment: $(bin/zelmbuild)"
[ "$(GLIBC_TUNABLES=glibc.malloc.arena_max=2 bin/zelmbuild)" = "GLIBC_TUNABLES=glibc.malloc.arena_max=2 0" ] ||
    fail "dialog environment with the user's tunables"
echo "ok"
