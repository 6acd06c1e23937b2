#!/usr/bin/env bash
# The frame loop against the other framework: N sprites of 32 x 32 pixels,
# each moving a little every frame, drawn headless on the offscreen video
# driver, at N = 1,000, 10,000 and 50,000. Prints the milliseconds per frame
# of both and our time over theirs (below 1: we are faster).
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

ours=$("$BUILD/bench/zk_bench_frameloop" --benchmark_format=csv 2>/dev/null |
    awk -F, '/BM_FrameLoop\//{split($1, a, "/"); n = a[2]; gsub(/"/, "", n); print n, $0}')

# Seconds one run of the other framework takes for F frames.
love_seconds() {
    local start end
    start=$(date +%s.%N)
    SDL_VIDEODRIVER=offscreen love bench/love "$1" "$2" >/dev/null 2>&1 || return 1
    end=$(date +%s.%N)
    awk -v a="$start" -v b="$end" 'BEGIN { print b - a }'
}

printf '%8s %14s %14s %12s\n' N "ours ms/frame" "love ms/frame" "ours/love"
for n in 1000 10000 50000; do
    line=$(echo "$ours" | awk -v n="$n" '$1 == n')
    # The counter column holds ms_per_frame (the last field).
    our_ms=$(echo "$line" | awk -F, '{print $NF}')
    if ! short=$(love_seconds "$n" "$SHORT") || ! long=$(love_seconds "$n" "$LONG"); then
        printf '%8s %14s %14s %12s\n' "$n" "${our_ms:-?}" "failed" "-"
        continue
    fi
    their_ms=$(awk -v s="$short" -v l="$long" -v f=$((LONG - SHORT)) 'BEGIN { print (l - s) * 1000 / f }')
    ratio=$(awk -v a="$our_ms" -v b="$their_ms" 'BEGIN { print (b > 0 ? a / b : 0) }')
    printf '%8s %14.3f %14.3f %12.2f\n' "$n" "$our_ms" "$their_ms" "$ratio"
done
