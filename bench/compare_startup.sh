#!/usr/bin/env bash
# Start-up against the other framework: the time from starting the program to
# its exit after its first frame is drawn and shown (ours: a room whose game
# ends in the step after that frame, from BM_StartUp of the frame-loop bench;
# theirs: bench/love drawing one frame), for an empty room and for one of
# 1,000 sprites. Ours runs on the dummy video driver and on the offscreen GL
# driver, theirs on the offscreen driver (it needs GL). The three run in turn,
# ROUNDS times, and each keeps its fastest round, so a change in machine load
# does not land on one side. Prints the milliseconds of each, wall-clock and
# processor time, and our offscreen time over theirs (below 1: we start
# faster). RUNNER=path times another build of the runner on the same files.
#
# Installs the framework's Debian package (love) when it is missing, like
# compare_love.sh; CI never runs it.
set -euo pipefail
cd "$(dirname "$0")/.."
BUILD=${BUILD:-build/bench}
ROUNDS=${ROUNDS:-10}

if ! command -v love >/dev/null 2>&1; then
    echo "Installing love (the comparison framework) ..."
    if [ "$(id -u)" = 0 ]; then apt-get install -y love >/dev/null; else sudo apt-get install -y love >/dev/null; fi
fi

cmake -S . -B "$BUILD" -G Ninja -DCMAKE_BUILD_TYPE=Release -DZK_TESTS=OFF -DZK_BENCH=ON >/dev/null
cmake --build "$BUILD" -j "${JOBS:-3}" --target zk_bench_frameloop zentravik >/dev/null
RUNNER=$(realpath "${RUNNER:-$BUILD/zentravik}")

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
ZK_FRAMELOOP_KEEP="$work" "$BUILD/bench/zk_bench_frameloop" --benchmark_filter='^BM_StartUp/0/' >/dev/null 2>&1
for f in startup.win startup_1000.win; do
    [ -f "$work/$f" ] || { echo "the start-up game $f was not written" >&2; exit 1; }
done

# Wall-clock and processor seconds ("wall cpu") of one run of a command, in
# the work folder (its home too, so neither side finds saved settings of an
# earlier run elsewhere). Processor time (user and system, every thread)
# moves less than wall-clock time when other jobs load the machine.
seconds() {
    local TIMEFORMAT='%R %U %S' timing
    timing=$( { time (cd "$work" && env HOME="$work" XDG_DATA_HOME="$work/.local/share" \
        XDG_CONFIG_HOME="$work/.config" "$@" >/dev/null 2>&1); } 2>&1) || return 1
    awk '{ print $1, $2 + $3 }' <<<"$timing"
}

# The smaller of each column of two "wall cpu" pairs (the second may be empty).
least() { awk -v a="$1" -v b="${2:-$1}" 'BEGIN { split(a, x, " "); split(b, y, " ");
    print (x[1] < y[1] ? x[1] : y[1]), (x[2] < y[2] ? x[2] : y[2]) }'; }

game=$(realpath bench/love)
printf '%-22s %14s %18s %18s %10s\n' "" "ours dummy" "ours offscreen" "love offscreen" "ours/love"
for sprites in 0 1000; do
    file=startup.win
    [ "$sprites" = 0 ] || file=startup_$sprites.win
    dummy="" offscreen="" theirs=""
    for ((r = 0; r < ROUNDS; r++)); do
        d=$(seconds SDL_VIDEODRIVER=dummy "$RUNNER" -game "$file") || { echo "the runner failed (dummy)" >&2; exit 1; }
        o=$(seconds SDL_VIDEODRIVER=offscreen "$RUNNER" -game "$file") ||
            { echo "the runner failed (offscreen)" >&2; exit 1; }
        t=$(seconds SDL_VIDEODRIVER=offscreen love "$game" "$sprites" 1) || { echo "love failed" >&2; exit 1; }
        dummy=$(least "$d" "$dummy")
        offscreen=$(least "$o" "$offscreen")
        theirs=$(least "$t" "$theirs")
    done
    for column in 1 2; do
        awk -v c="$column" -v n="$sprites" -v d="$dummy" -v o="$offscreen" -v t="$theirs" 'BEGIN {
            split(d, a, " "); split(o, b, " "); split(t, e, " ");
            printf "%-22s %11.1f ms %15.1f ms %15.1f ms %10.2f\n",
                sprintf("%s, %d sprites", (c == 1 ? "wall" : "processor"), n),
                a[c] * 1000, b[c] * 1000, e[c] * 1000, (e[c] > 0 ? b[c] / e[c] : 0) }'
    done
done
