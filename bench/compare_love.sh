#!/usr/bin/env bash
# The frame loop against the other framework: N sprites of 32 x 32 pixels,
# each moving a little every frame, drawn headless on the offscreen video
# driver, at N = 1,000, 10,000 and 50,000. Prints the milliseconds per frame
# of both and our time over theirs (below 1: we are faster); ROUNDS sets how
# many alternating runs each side gets (the fastest counts).
#
# Installs the framework's Debian package (love) when it is missing: this
# script is the only place that does; CI never runs it.
set -euo pipefail
cd "$(dirname "$0")/.."
BUILD=${BUILD:-build/bench}
SHORT=20
LONG=220

if ! command -v love >/dev/null 2>&1; then
    echo "Installing love (the comparison framework) ..."
    if [ "$(id -u)" = 0 ]; then apt-get install -y love >/dev/null; else sudo apt-get install -y love >/dev/null; fi
fi

cmake -S . -B "$BUILD" -G Ninja -DCMAKE_BUILD_TYPE=Release -DZK_TESTS=OFF -DZK_BENCH=ON >/dev/null
cmake --build "$BUILD" -j "${JOBS:-3}" --target zk_bench_frameloop zentravik >/dev/null

# Our milliseconds per frame at N, from one run of the frame-loop bench.
ours_ms() {
    "$BUILD/bench/zk_bench_frameloop" --benchmark_format=csv --benchmark_filter="^BM_FrameLoop/$1/" 2>/dev/null |
        awk -F, '/BM_FrameLoop\//{print $NF}'
}

# Seconds one run of the other framework takes for F frames.
love_seconds() {
    local start end
    start=$(date +%s.%N)
    SDL_VIDEODRIVER=offscreen love bench/love "$1" "$2" >/dev/null 2>&1 || return 1
    end=$(date +%s.%N)
    awk -v a="$start" -v b="$end" 'BEGIN { print b - a }'
}

# Both sides run in turn, ROUNDS times at each N, and each keeps its fastest
# round, so a change in machine load between runs does not land on one side.
ROUNDS=${ROUNDS:-3}
printf '%8s %14s %14s %12s\n' N "ours ms/frame" "love ms/frame" "ours/love"
for n in 1000 10000 50000; do
    our_best="" their_best="" failed=""
    for ((r = 0; r < ROUNDS; r++)); do
        our_ms=$(ours_ms "$n")
        if [ -z "$our_ms" ] || ! short=$(love_seconds "$n" "$SHORT") || ! long=$(love_seconds "$n" "$LONG"); then
            failed=1
            break
        fi
        their_ms=$(awk -v s="$short" -v l="$long" -v f=$((LONG - SHORT)) 'BEGIN { print (l - s) * 1000 / f }')
        our_best=$(awk -v a="$our_ms" -v b="${our_best:-$our_ms}" 'BEGIN { print (a < b ? a : b) }')
        their_best=$(awk -v a="$their_ms" -v b="${their_best:-$their_ms}" 'BEGIN { print (a < b ? a : b) }')
    done
    if [ -n "$failed" ]; then
        printf '%8s %14s %14s %12s\n' "$n" "${our_ms:-?}" "failed" "-"
        continue
    fi
    ratio=$(awk -v a="$our_best" -v b="$their_best" 'BEGIN { print (b > 0 ? a / b : 0) }')
    printf '%8s %14.3f %14.3f %12.2f\n' "$n" "$our_best" "$their_best" "$ratio"
done
