#!/usr/bin/env bash
# zelmbuild as a user stops, limits or kills it: Ctrl-C and SIGTERM end a conversion within a second
# whatever it reads, a second Ctrl-C ends it at once also where the first is not honoured (writing),
# kill -9 at any moment leaves no file beside the output, and a process limit that leaves no room for
# threads still converts. The previous output stays as it was whenever a conversion does not end.
# Usage: zelmbuild_signals.sh ZELMBUILD EXAMPLE_MP
set -u
bin=$1
example=$2
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
fail() { echo "FAIL: $*"; exit 1; }
cd "$work"
cp "$example" town.mp

# Waits up to $2 tenths of a second for process $1 to end: true when it ended, with its exit status
# in $status (a process that does not end is killed).
status=0
ends_within() {
    local pid=$1 tenths=$2 i
    for ((i = 0; i < tenths; i++)); do
        kill -0 "$pid" 2>/dev/null || break
        sleep 0.1
    done
    if kill -0 "$pid" 2>/dev/null; then
        kill -9 "$pid"
        wait "$pid"
        return 1
    fi
    wait "$pid"
    status=$?
    return 0
}
# Only the files named may be in the folder.
only() {
    local left
    left=$(ls -A | sort | tr '\n' ' ')
    [ "$left" = "$* " ] || fail "$what: files left: $left (wanted $*)"
}

# Input that the reading passes over line by line: endless NUL bytes, and a sparse file of 5 GiB of
# them. The abort is tested at every block read, so the signal is honoured at once.
truncate -s 5G nul.mp
for input in /dev/zero nul.mp; do
    for signal in INT TERM; do
        what="$input, SIG$signal"
        echo old > out.zelm
        "$bin" "$input" -o out.zelm --report r.html -q &
        pid=$!
        sleep 0.3
        kill -s "$signal" "$pid"
        ends_within "$pid" 10 || fail "$what: not ended within a second"
        [ "$status" -eq 130 ] || fail "$what: status $status"
        [ "$(cat out.zelm)" = old ] || fail "$what: previous output changed"
        only nul.mp out.zelm town.mp
    done
done
rm nul.mp

# A background polygon of 3 x 3 degrees: 2.25 million cells of the finest level, a file of some 45 MB
# whose writing takes a while.
printf '[IMG ID]\nName=Ground\nLevels=2\nLevel0=24\nLevel1=22\n[END-IMG ID]\n[POLYGON]\nType=0x4b\nData0=(40,10),(43,10),(43,13),(40,13)\n[END]\n' > ground.mp

# Ctrl-C twice while the map is written (the stage announced by -v): the first is not honoured there,
# the second ends the program at once. (Not where a sanitizer holds signals back.)
what="second Ctrl-C while writing"
if [ -z "${ZELM_SIGNALS_HELD_BACK:-}" ]; then
    echo old > out.zelm
    "$bin" ground.mp -o out.zelm --report r.html -q -v 2> stages.txt &
    pid=$!
    for ((i = 0; i < 600; i++)); do
        grep -q '^routing' stages.txt && break
        kill -0 "$pid" 2>/dev/null || break
        sleep 0.02
    done
    grep -q '^routing' stages.txt || fail "$what: the writing never began"
    kill -INT "$pid"
    sleep 0.05
    kill -INT "$pid"
    ends_within "$pid" 10 || fail "$what: not ended within a second"
    [ "$status" -eq 130 ] || fail "$what: status $status"
    [ "$(cat out.zelm)" = old ] || fail "$what: previous output changed"
    rm stages.txt
    only ground.mp out.zelm town.mp
fi
rm out.zelm

# kill -9 at random moments of a conversion, from its start to its end: nothing but the previous files
# stays beside the output.
start=$(date +%s%N)
"$bin" ground.mp -o ref.zelm --report ref.html -q || fail "conversion of ground.mp"
millis=$((($(date +%s%N) - start) / 1000000 + 1))
for ((k = 0; k < 20; k++)); do
    what="kill -9 number $k"
    "$bin" ground.mp -o ref.zelm --report ref.html -q &
    pid=$!
    delay=$((RANDOM * 32768 + RANDOM))
    sleep "$(printf '%d.%03d' $((delay % millis / 1000)) $((delay % millis % 1000)))"
    kill -9 "$pid" 2>/dev/null
    wait "$pid" 2>/dev/null
    only ground.mp ref.html ref.zelm town.mp
done
"$bin" ground.mp -o again.zelm --report again.html -q || fail "conversion after the kills"
cmp -s ref.zelm again.zelm || fail "a killed conversion changed the previous map"
rm again.zelm again.html

# No thread can be started beyond the calling one (a limit of one process for the user; root is not
# held to it, so it runs as nobody): the conversion runs on the calling thread, with the same bytes.
what="one process"
"$bin" town.mp -o town.zelm --report town.html -q -j 8 || fail "conversion of town.mp"
chmod 777 "$work"
limited="ulimit -u 1; exec '$bin' town.mp -o limited.zelm --report limited.html -q -j 8"
if [ "$(id -u)" -eq 0 ]; then
    setpriv --reuid=65534 --regid=65534 --clear-groups bash -c "$limited" 2> err.txt
else
    bash -c "$limited" 2> err.txt
fi
status=$?
[ "$status" -eq 0 ] || fail "$what: status $status: $(cat err.txt)"
[ -s err.txt ] && fail "$what: $(cat err.txt)"
cmp -s town.zelm limited.zelm || fail "$what: other bytes"
rm err.txt
only ground.mp limited.html limited.zelm ref.html ref.zelm town.html town.mp town.zelm
echo "ok"
