#!/usr/bin/env python3
"""Runs the script-VM benchmarks (bench/scripts/*.ztl, and the event cases of
zk_bench_events) and their Lua equivalents (bench/scripts/*.lua) on this
machine under Lua 5.4 and under LuaJIT's interpreter (`luajit -joff`), and
prints, per case and as a geometric mean, the ratio of our time to each (below
1: faster than that peer).

All sides are timed in CPU time, case by case in turns (ours, Lua 5.4's,
LuaJIT's), and each side keeps the smallest of --runs timings, so that other
work on the machine weighs as little as it can.

LuaJIT (Debian's luajit) is installed when it is missing; it is needed by this
comparison only.

Usage: bench/compare_lua.py [--build-dir build/bench] [--jobs 3] [--seconds 0.5] [--runs 5] [case ...]
"""
import argparse
import json
import math
import os
import shutil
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


def ensure_luajit():
    if shutil.which("luajit"):
        return
    print("Installing luajit (the comparison's second peer) ...", file=sys.stderr)
    sudo = [] if os.geteuid() == 0 else ["sudo"]
    subprocess.run(sudo + ["apt-get", "install", "-y", "-q", "luajit"], check=True, stdout=subprocess.DEVNULL)


def run_lua(interpreter, name, seconds):
    out = subprocess.run(interpreter + [os.path.join(ROOT, "bench", "run_lua.lua"),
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
    parser.add_argument("--runs", type=int, default=5, help="timings per side; the smallest counts")
    parser.add_argument("cases", nargs="*", help="only these cases")
    args = parser.parse_args()
    ensure_luajit()
    peers = [("lua", ["lua5.4"]), ("luajit", ["luajit", "-joff"])]

    cases = []
    for binary in build(args.build_dir, args.jobs):
        for name in list_cases(binary):
            if os.path.exists(os.path.join(SCRIPTS, name + ".lua")) and (not args.cases or name in args.cases):
                cases.append((name, binary))

    print("%-16s %11s %11s %11s %7s %7s  %s" % ("case", "ours (ms)", "lua (ms)", "luajit (ms)", "/lua",
                                                 "/luajit", "results"))
    ratios = {peer: [] for peer, _ in peers}
    for name, binary in sorted(cases):
        ours, best = None, {peer: None for peer, _ in peers}
        for _ in range(args.runs):
            o = run_ours(binary, name, args.seconds)
            if o is not None and (ours is None or o[0] < ours[0]):
                ours = o
            for peer, interpreter in peers:
                t = run_lua(interpreter, name, args.seconds)
                if best[peer] is None or t[0] < best[peer][0]:
                    best[peer] = t
        if ours is None:
            continue
        row = {peer: ours[0] / best[peer][0] for peer, _ in peers}
        for peer, _ in peers:
            ratios[peer].append(row[peer])
        differ = ["%s: %s / %s" % (peer, ours[1], best[peer][1]) for peer, _ in peers
                  if not same_result(ours[1], best[peer][1])]
        check = "same" if not differ else "DIFFER " + "; ".join(differ)
        extra = ""
        if ours[2] is not None:
            extra = "  (%.1f ns per instance; Lua %.1f, LuaJIT %.1f)" % (
                ours[2], best["lua"][0] / 10000 * 1e9, best["luajit"][0] / 10000 * 1e9)
        print("%-16s %11.3f %11.3f %11.3f %7.2f %7.2f  %s%s" % (
            name, ours[0] * 1e3, best["lua"][0] * 1e3, best["luajit"][0] * 1e3, row["lua"], row["luajit"],
            check, extra))
    if ratios["lua"]:
        means = {peer: math.exp(sum(math.log(r) for r in rs) / len(rs)) for peer, rs in ratios.items()}
        print("%-16s %11s %11s %11s %7.2f %7.2f  (geometric means; below 1 beats the peer)" % (
            "all", "", "", "", means["lua"], means["luajit"]))
        print("%-16s %11s %11s %11s %7.2f %7.2f  (worst case)" % (
            "", "", "", "", max(ratios["lua"]), max(ratios["luajit"])))

if __name__ == "__main__":
    main()
