#!/usr/bin/env bash
# The frame loop against the other framework: N sprites of 32 x 32 pixels,
# each moving a little every frame, drawn headless on the offscreen video
# driver, at N = 1,000, 10,000 and 50,000. Prints the milliseconds per frame
# of both, wall-clock and processor time (user and system, every thread), and
# our time over theirs for each (below 1: we are faster); ROUNDS sets how
# many alternating runs each side gets (the fastest counts), SIZES which N
# (default "1000 10000 50000"). TASKSET, when
# set (e.g. "taskset -c 2-5"), runs both sides under it.
#
# Installs the framework's Debian package (love), and GNU time to measure
# it, when missing: this script is the only place that does; CI never runs it.
set -euo pipefail
cd "$(dirname "$0")/.."
BUILD=${BUILD:-build/bench}
SHORT=20
LONG=220

for need in love:love time:/usr/bin/time; do
    if ! command -v "${need#*:}" >/dev/null 2>&1; then
        echo "Installing ${need%%:*} ..."
        if [ "$(id -u)" = 0 ]; then apt-get install -y "${need%%:*}" >/dev/null; else sudo apt-get install -y "${need%%:*}" >/dev/null; fi
    fi
done
TASKSET=${TASKSET:-}

cmake -S . -B "$BUILD" -G Ninja -DCMAKE_BUILD_TYPE=Release -DZK_TESTS=OFF -DZK_BENCH=ON >/dev/null
cmake --build "$BUILD" -j "${JOBS:-3}" --target zk_bench_frameloop zentravik >/dev/null

# Our wall-clock and processor milliseconds per frame at N, from one run of
# the frame-loop bench ("wall cpu").
ours_ms() {
    $TASKSET "$BUILD/bench/zk_bench_frameloop" --benchmark_format=csv --benchmark_filter="^BM_FrameLoop/$1/" 2>/dev/null |
        awk -F, 'NR == 1 { for (i = 1; i <= NF; i++) col[$i] = i }
                 /BM_FrameLoop\// { print $col["\"ms_per_frame\""], $col["\"cpu_ms_per_frame\""] }'
}

# Wall-clock and processor seconds one run of the other framework takes for F frames ("wall cpu").
love_seconds() {
    local out
    out=$(mktemp)
    if ! SDL_VIDEODRIVER=offscreen /usr/bin/time -f '%e %U %S' -o "$out" $TASKSET love bench/love "$1" "$2" >/dev/null 2>&1; then
        rm -f "$out"
        return 1
    fi
    awk '{ print $1, $2 + $3 }' "$out"
    rm -f "$out"
}

min() { awk -v a="$1" -v b="${2:-$1}" 'BEGIN { print (a < b ? a : b) }'; }

# Both sides run in turn, ROUNDS times at each N, and each keeps its fastest
# round, so a change in machine load between runs does not land on one side.
ROUNDS=${ROUNDS:-3}
printf '%8s %12s %12s %10s %12s %12s %10s\n' N "ours ms" "love ms" "ours/love" "ours cpu ms" "love cpu ms" "ours/love"
for n in ${SIZES:-1000 10000 50000}; do
    our_wall="" our_cpu="" their_wall="" their_cpu="" failed=""
    for ((r = 0; r < ROUNDS; r++)); do
        read -r ow oc < <(ours_ms "$n") || true
        if [ -z "${ow:-}" ] || ! short=$(love_seconds "$n" "$SHORT") || ! long=$(love_seconds "$n" "$LONG"); then
            failed=1
            break
        fi
        read -r tw tc < <(awk -v s="$short" -v l="$long" -v f=$((LONG - SHORT)) \
            'BEGIN { split(s, a, " "); split(l, b, " "); print (b[1] - a[1]) * 1000 / f, (b[2] - a[2]) * 1000 / f }')
        our_wall=$(min "$ow" "$our_wall") our_cpu=$(min "$oc" "$our_cpu")
        their_wall=$(min "$tw" "$their_wall") their_cpu=$(min "$tc" "$their_cpu")
    done
    if [ -n "$failed" ]; then
        printf '%8s %12s %12s %10s\n' "$n" "${ow:-?}" "failed" "-"
        continue
    fi
    read -r ratio cratio < <(awk -v a="$our_wall" -v b="$their_wall" -v c="$our_cpu" -v d="$their_cpu" \
        'BEGIN { print (b > 0 ? a / b : 0), (d > 0 ? c / d : 0) }')
    printf '%8s %12.3f %12.3f %10.2f %12.3f %12.3f %10.2f\n' "$n" "$our_wall" "$their_wall" "$ratio" \
        "$our_cpu" "$their_cpu" "$cratio"
done
