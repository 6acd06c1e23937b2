#!/usr/bin/env python3
"""Runs the script-VM benchmarks (bench/scripts/*.ztl, and the event cases of
zk_bench_events) and their Lua 5.4 equivalents (bench/scripts/*.lua) on this
machine and prints, per case and as a geometric mean, the ratio of our time to
Lua's (below 1: faster than Lua).

Both sides are timed in CPU time, case by case in turns (ours, then Lua's),
and each side keeps the smallest of --runs timings, so that other work on the
machine weighs as little as it can.

Usage: bench/compare_lua.py [--build-dir build/bench] [--jobs 3] [--seconds 0.5] [--runs 3] [case ...]
"""
import argparse
import json
import math
import os
import subprocess
import sys

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
SCRIPTS = os.path.join(ROOT, "bench", "scripts")
PROGRAMS = ["zk_bench_scripts", "zk_bench_events"]


def build(build_dir, jobs):
    subprocess.run(["cmake", "-S", ROOT, "-B", build_dir, "-G", "Ninja", "-DCMAKE_BUILD_TYPE=Release",
                    "-DZK_TESTS=OFF", "-DZK_BENCH=ON"], check=True, stdout=subprocess.DEVNULL)
    subprocess.run(["cmake", "--build", build_dir, "-j", str(jobs), "--target"] + PROGRAMS, check=True,
                   stdout=subprocess.DEVNULL)
    return [os.path.join(build_dir, "bench", p) for p in PROGRAMS]


def list_cases(binary):
    out = subprocess.run([binary, "--benchmark_list_tests=true"], check=True, capture_output=True,
                         text=True).stdout
    return [line.strip() for line in out.splitlines() if line.strip()]


def run_ours(binary, name, seconds):
    out = subprocess.run([binary, "--benchmark_format=json", "--benchmark_min_time=%g" % seconds,
                          "--benchmark_filter=^%s$" % name],
                         check=True, capture_output=True, text=True).stdout
    for b in json.loads(out)["benchmarks"]:
        if b.get("error_occurred"):
            print("%s: %s" % (b["name"], b.get("error_message")), file=sys.stderr)
            return None
        scale = {"ns": 1e-9, "us": 1e-6, "ms": 1e-3, "s": 1.0}[b["time_unit"]]
        return b["cpu_time"] * scale, b.get("label", ""), b.get("ns_per_instance")
    return None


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
    parser.add_argument("--jobs", type=int, default=3, help="build jobs")
    parser.add_argument("--seconds", type=float, default=0.5, help="minimum time per timing and side")
    parser.add_argument("--runs", type=int, default=3, help="timings per side; the smallest counts")
    parser.add_argument("cases", nargs="*", help="only these cases")
    args = parser.parse_args()

    cases = []
    for binary in build(args.build_dir, args.jobs):
        for name in list_cases(binary):
            if os.path.exists(os.path.join(SCRIPTS, name + ".lua")) and (not args.cases or name in args.cases):
                cases.append((name, binary))

    print("%-16s %12s %12s %8s  %s" % ("case", "ours (ms)", "lua (ms)", "ratio", "results"))
    ratios = []
    for name, binary in sorted(cases):
        ours, lua = None, None
        for _ in range(args.runs):
            o = run_ours(binary, name, args.seconds)
            if o is not None and (ours is None or o[0] < ours[0]):
                ours = o
            l = run_lua(name, args.seconds)
            if lua is None or l[0] < lua[0]:
                lua = l
        if ours is None:
            continue
        ratio = ours[0] / lua[0]
        ratios.append(ratio)
        check = "same" if same_result(ours[1], lua[1]) else "DIFFER: %s / %s" % (ours[1], lua[1])
        extra = ""
        if ours[2] is not None:
            extra = "  (%.1f ns per instance; Lua %.1f)" % (ours[2], lua[0] / 10000 * 1e9)
        print("%-16s %12.3f %12.3f %8.2f  %s%s" % (name, ours[0] * 1e3, lua[0] * 1e3, ratio, check, extra))
    if ratios:
        mean = math.exp(sum(math.log(r) for r in ratios) / len(ratios))
        print("%-16s %12s %12s %8.2f  (geometric mean; below 1 beats Lua 5.4)" % ("all", "", "", mean))


if __name__ == "__main__":
    main()
