#!/usr/bin/env bash
# Large surfaces against the other framework: a 1024 x 1024 surface (canvas)
# made, cleared, drawn on, drawn at a quarter of its size and freed every 4
# frames, the frames paced at SPEED a second (60), headless on the offscreen
# video driver: the soak benchmark's bigsurfaces family played by the runner,
# and its twin in bench/love/surfaces.lua. Each side plays RUN_SECONDS (60), of
# which WARMUP (15) go untimed, ROUNDS times (3), in turns. Prints, for every
# run, the median and the 95th percentile of the surface code's time per
# frame and of the whole frame's, in milliseconds, and the frames played a
# second. The runner's whole frame is fps_real (without the present); the
# framework's includes its present, where it hands its batched draws to the
# driver. TASKSET, when set (e.g. "taskset -c 4"), runs both sides under it.
#
# Installs the framework's Debian package (love) when missing: this script
# and compare_love.sh are the only places that do; CI never runs them.
set -euo pipefail
cd "$(dirname "$0")/.."
BUILD=${BUILD:-build/bench}
RUN_SECONDS=${RUN_SECONDS:-60}
WARMUP=${WARMUP:-15}
SPEED=${SPEED:-60}
ROUNDS=${ROUNDS:-3}
TASKSET=${TASKSET:-}

if ! command -v love >/dev/null 2>&1; then
    echo "Installing love ..."
    if [ "$(id -u)" = 0 ]; then apt-get install -y love >/dev/null; else sudo apt-get install -y love >/dev/null; fi
fi

cmake -S . -B "$BUILD" -G Ninja -DCMAKE_BUILD_TYPE=Release -DZK_TESTS=OFF -DZK_BENCH=ON >/dev/null
cmake --build "$BUILD" -j "${JOBS:-3}" --target zk_bench_soak zentravik >/dev/null

# "surface-p50 surface-p95 frame-p50 frame-p95 frames-a-second" from one
# side's report (both print the same lines).
figures() {
    awk '/a second at speed/ { s = $0; sub(/.*\(/, "", s); sub(/ a second.*/, "", s); fps = s }
         /^  bigsurfaces / { sp50 = $2; sp95 = $3 }
         /^  the whole frame/ { fp50 = $(NF - 1); fp95 = $NF }
         END { if (fps == "" || sp95 == "" || fp95 == "") exit 1; print sp50, sp95, fp50, fp95, fps }'
}

ours() {
    $TASKSET "$BUILD/bench/zk_bench_soak" --family bigsurfaces --seconds "$RUN_SECONDS" --warmup "$WARMUP" \
        --speed "$SPEED" 2>&1 | figures
}

theirs() {
    SDL_VIDEODRIVER=offscreen $TASKSET love bench/love surfaces "$RUN_SECONDS" "$WARMUP" "$SPEED" 2>/dev/null | figures
}

printf '%-6s %6s %14s %14s %14s %14s %9s\n' side round "surface p50" "surface p95" "frame p50" "frame p95" "frames/s"
for ((r = 1; r <= ROUNDS; r++)); do
    for side in ours love; do
        if [ "$side" = ours ]; then row=$(ours) || row=""; else row=$(theirs) || row=""; fi
        if [ -z "$row" ]; then
            printf '%-6s %6d %14s\n' "$side" "$r" failed
            continue
        fi
        read -r sp50 sp95 fp50 fp95 fps <<<"$row"
        printf '%-6s %6d %14s %14s %14s %14s %9s\n' "$side" "$r" "$sp50" "$sp95" "$fp50" "$fp95" "$fps"
    done
done
