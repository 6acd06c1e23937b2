#!/bin/bash
# Plays every game file (*.win) of a folder in two runners, one after the other
# in the same scratch folder, headless, and compares what each printed on
# standard output and standard error, its -output file and its exit code, byte
# for byte (addresses and the start-up memory total masked). The error games of
# tests/Game/Error_Game_test.cpp are written to a folder with
# ZK_ERROR_GAMES_DIR=<folder> set for that test.
#   scripts/compare_error_runs.sh RUNNER_A RUNNER_B GAMES_FOLDER
# Exits non-zero when any game differs.
set -u
A=$(realpath "$1") B=$(realpath "$2") DIR=$3
OUT=$(mktemp -d)
trap 'rm -rf "$OUT"' EXIT
status=0
for game in "$DIR"/*.win; do
  name=$(basename "$game" .win)
  for side in a b; do
    runner=$A; [ "$side" = b ] && runner=$B
    run=$OUT/run
    rm -rf "$run"; mkdir -p "$run/home" "$OUT/$name.$side"
    cp "$game" "$run/game.win"
    (cd "$run" && HOME=$run/home XDG_DATA_HOME=$run/home XDG_CONFIG_HOME=$run/home XDG_STATE_HOME=$run/home \
      SDL_VIDEODRIVER=dummy ALSOFT_DRIVERS=null timeout 120 "$runner" -game game.win -output out.txt \
      >stdout.txt 2>stderr.txt; echo $? >rc.txt)
    touch "$run/out.txt"
    for f in stdout.txt stderr.txt out.txt rc.txt; do
      sed 's/0x[0-9a-fA-F]\{4,\}/0x<address>/g; s/Total memory used = [0-9]*/Total memory used = <bytes>/' \
        "$run/$f" >"$OUT/$name.$side/$f"
    done
  done
  result=same
  for f in stdout.txt stderr.txt out.txt rc.txt; do
    cmp -s "$OUT/$name.a/$f" "$OUT/$name.b/$f" || { result="$result, $f differs"; status=1; }
  done
  echo "$name (exit $(cat "$OUT/$name.a/rc.txt")): $result"
done
exit $status
