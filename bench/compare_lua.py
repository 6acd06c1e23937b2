#!/usr/bin/env python3
"""Runs the script-VM benchmarks (bench/scripts/*.ztl) and their Lua 5.4
equivalents (bench/scripts/*.lua) on this machine and prints, per case and as
a geometric mean, the ratio of our time to Lua's (below 1: faster than Lua).

Usage: bench/compare_lua.py [--build-dir build/bench] [--seconds 1]
"""
import argparse
import json
import math
import os
import subprocess
import sys

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
SCRIPTS = os.path.join(ROOT, "bench", "scripts")


def build(build_dir):
    subprocess.run(["cmake", "-S", ROOT, "-B", build_dir, "-G", "Ninja", "-DCMAKE_BUILD_TYPE=Release",
                    "-DZK_TESTS=OFF", "-DZK_BENCH=ON"], check=True, stdout=subprocess.DEVNULL)
    subprocess.run(["cmake", "--build", build_dir, "--target", "zk_bench_scripts"], check=True,
                   stdout=subprocess.DEVNULL)
    return os.path.join(build_dir, "bench", "zk_bench_scripts")


def run_ours(binary, seconds):
    out = subprocess.run([binary, "--benchmark_format=json", "--benchmark_min_time=%g" % seconds],
                         check=True, capture_output=True, text=True).stdout
    results = {}
    for b in json.loads(out)["benchmarks"]:
        if b.get("error_occurred"):
            print("%s: %s" % (b["name"], b.get("error_message")), file=sys.stderr)
            continue
        scale = {"ns": 1e-9, "us": 1e-6, "ms": 1e-3, "s": 1.0}[b["time_unit"]]
        results[b["name"]] = (b["real_time"] * scale, b.get("label", ""))
    return results


def run_lua(name, seconds):
    out = subprocess.run(["lua5.4", os.path.join(ROOT, "bench", "run_lua.lua"),
                          os.path.join(SCRIPTS, name + ".lua"), str(seconds)],
                         check=True, capture_output=True, text=True).stdout.split(None, 1)
    return float(out[0]), out[1].strip() if len(out) > 1 else ""


def same_result(a, b):
    try:
        return math.isclose(float(a), float(b), rel_tol=1e-12, abs_tol=1e-9)
    except ValueError:
        return a == b


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--build-dir", default=os.path.join(ROOT, "build", "bench"))
    parser.add_argument("--seconds", type=float, default=1.0, help="minimum time per case and side")
    args = parser.parse_args()

    ours = run_ours(build(args.build_dir), args.seconds)
    print("%-14s %12s %12s %8s  %s" % ("case", "ours (ms)", "lua (ms)", "ratio", "results"))
    ratios = []
    for name in sorted(ours):
        our_time, our_result = ours[name]
        lua_time, lua_result = run_lua(name, args.seconds)
        ratio = our_time / lua_time
        ratios.append(ratio)
        check = "same" if same_result(our_result, lua_result) else "DIFFER: %s / %s" % (our_result, lua_result)
        print("%-14s %12.3f %12.3f %8.2f  %s" % (name, our_time * 1e3, lua_time * 1e3, ratio, check))
    if ratios:
        mean = math.exp(sum(math.log(r) for r in ratios) / len(ratios))
        print("%-14s %12s %12s %8.2f  (geometric mean; below 1 beats Lua 5.4)" % ("all", "", "", mean))


if __name__ == "__main__":
    main()
