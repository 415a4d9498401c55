#!/usr/bin/env python3
"""Benchmark of partsel_solve's exact engine against the CBC route.

Makes scenes at several sizes (several seeds, noisy and --clean), solves
each with the exact engine (several runs, the median taken) and once with
the CBC route in the same invocation, checks that both reach the same
objective and that the exact engine proved it optimal, and prints, per
size, the time of the whole run and its peak resident memory.

A second table is for a harder family: candidates scattered at random over
a block of positive cells in the middle of the mask (no figure in it), so
that the boxes crowd one another and the bound must split the search.

    python3 bench/solve_bench.py [--runs N] [--seeds S ...] [--sizes N ...]
                                 [--cbc-up-to N] [--cbc-timeout S] [--build DIR]
                                 [--crowded-sizes N ...]
"""

import argparse
import json
import os
import math
import platform
import random
import shutil
import statistics
import subprocess
import sys
import tempfile
import threading
import time
from pathlib import Path

ROOT = Path(__file__).resolve().parent.parent


def build(build_dir):
    subprocess.run(["cmake", "-S", str(ROOT), "-B", str(build_dir), "-DBUILD_TESTING=OFF"],
                   check=True, stdout=subprocess.DEVNULL)
    subprocess.run(["cmake", "--build", str(build_dir), "-j", "--target", "partsel_solve", "make_scene"],
                   check=True, stdout=subprocess.DEVNULL)


def timed_run(command, timeout=None):
    """Runs a command; returns (seconds, peak RSS in KiB, standard output), or None when it
    ran past `timeout` seconds and was killed."""
    with tempfile.TemporaryFile() as err:
        started = time.perf_counter()
        process = subprocess.Popen(command, stdout=subprocess.PIPE, stderr=err)
        timer = threading.Timer(timeout, process.kill) if timeout else None
        if timer:
            timer.start()
        out = process.stdout.read()
        process.stdout.close()
        _, status, usage = os.wait4(process.pid, 0)
        elapsed = time.perf_counter() - started
        process.returncode = os.waitstatus_to_exitcode(status)
        if timer:
            timer.cancel()
        if timeout and process.returncode < 0:
            return None
        if process.returncode != 0:
            err.seek(0)
            sys.exit(f"{' '.join(command)} failed: {err.read().decode()}")
    return elapsed, usage.ru_maxrss, out.decode()


def time_exact_runs(solve, directory, runs):
    """Solves a scene `runs` times with the exact engine; returns the times, the peak RSS of each
    run (KiB) and the last run's JSON, which must say optimal."""
    samples, rss = [], []
    for _ in range(runs):
        seconds, kib, out = timed_run([solve, "--json", str(directory)])
        samples.append(seconds)
        rss.append(kib)
    result = json.loads(out)
    if result["status"] != "optimal":
        sys.exit(f"{directory}: the exact engine ended with status {result['status']}")
    return samples, rss, result


def write_crowded_scene(directory, candidates, seed):
    """Boxes of random placement, turn and length over a 19 by 19 block of positive cells."""
    generator = random.Random(seed)
    directory.mkdir(parents=True, exist_ok=True)
    for part in range(10):
        lines = [str(candidates)]
        for _ in range(candidates):
            x, y = generator.randint(60, 320), generator.randint(60, 300)
            angle, length = generator.uniform(-math.pi, math.pi), generator.uniform(20, 80)
            lines.append(f"{x} {y} {round(x + length * math.cos(angle))} {round(y - length * math.sin(angle))} "
                         f"{angle:.6f} {generator.uniform(-1, 3):.4f}")
        (directory / f"part{part + 1}.txt").write_text("\n".join(lines) + "\n")
    rows = [" ".join("1" if 16 <= row < 35 and 16 <= column < 35 else "0" for column in range(50))
            for row in range(50)]
    (directory / "mask.txt").write_text("\n".join(rows) + "\n")


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--runs", type=int, default=5, help="timed runs of the exact engine per scene")
    parser.add_argument("--seeds", type=int, nargs="+", default=[1, 2, 3])
    parser.add_argument("--sizes", type=int, nargs="*", default=[50, 100, 200, 300, 500])
    parser.add_argument("--cbc-up-to", type=int, default=500,
                        help="largest size solved with the CBC route too (default 500)")
    parser.add_argument("--cbc-timeout", type=float, default=300,
                        help="seconds after which a CBC run is given up (default 300)")
    parser.add_argument("--build", type=Path, help="build directory (default: one the benchmark makes)")
    parser.add_argument("--crowded-sizes", type=int, nargs="*", default=[100, 300, 500],
                        help="sizes of the crowded scenes, solved by the exact engine only")
    args = parser.parse_args()

    build_dir = args.build.resolve() if args.build else ROOT / "build-solve-bench"
    if not args.build:
        build(build_dir)
    solve = str(build_dir / "partsel_solve")
    scratch = Path(tempfile.mkdtemp(prefix="partsel_solve_bench_"))
    try:
        print(f"# partsel solve benchmark, {time.strftime('%Y-%m-%d')}, {os.cpu_count()} cores, "
              f"{platform.machine()}, exact engine: median of {args.runs} runs per scene, CBC: one run")
        print()
        if args.sizes:
            print("| candidates per part | scenes | exact median (ms) | exact max (ms) | exact peak RSS (MiB) | "
                  "split nodes | CBC median (ms) | CBC peak RSS (MiB) | CBC / exact, least | same objective |")
            print("|---|---|---|---|---|---|---|---|---|---|")
        worst = {}
        for size in args.sizes:
            exact_times, exact_rss, cbc_times, cbc_rss, ratios = [], [], [], [], []
            split, same, scenes = 0, 0, 0
            for seed in args.seeds:
                for clean in (False, True):
                    directory = scratch / f"scene{size}_{seed}{'_clean' if clean else ''}"
                    subprocess.run([str(build_dir / "make_scene"), "--candidates", str(size), "--seed", str(seed),
                                    *(["--clean"] if clean else []), str(directory)], check=True)
                    scenes += 1
                    samples, run_rss, exact = time_exact_runs(solve, directory, args.runs)
                    exact_rss += run_rss
                    split += exact["nodes"] > 1
                    median = statistics.median(samples)
                    exact_times.append(median)
                    worst[size] = max(worst.get(size, 0), max(samples))
                    if size > args.cbc_up_to:
                        continue
                    run = timed_run([solve, "--engine", "cbc", "--json", str(directory)], args.cbc_timeout)
                    if run is None:
                        continue
                    seconds, rss, out = run
                    cbc = json.loads(out)
                    cbc_times.append(seconds)
                    cbc_rss.append(rss)
                    ratios.append(seconds / median)
                    tolerance = 1e-6 * max(1, abs(cbc["objective"]))
                    if abs(cbc["objective"] - exact["objective"]) <= tolerance:
                        same += 1
                    else:
                        print(f"{directory}: exact {exact['objective']}, CBC {cbc['objective']}", file=sys.stderr)
            cbc_cells = ["-", "-", "-", "-"]
            if cbc_times:
                cbc_cells = [f"{statistics.median(cbc_times) * 1000:.0f}", f"{max(cbc_rss) / 1024:.0f}",
                             f"{min(ratios):.0f}", f"{same} of {len(cbc_times)}"]
            print(f"| {size} | {scenes} | {statistics.median(exact_times) * 1000:.1f} | "
                  f"{worst[size] * 1000:.1f} | {max(exact_rss) / 1024:.1f} | {split} | "
                  + " | ".join(cbc_cells) + " |", flush=True)
        if args.crowded_sizes:
            print()
            print("| crowded, candidates per part | scenes | exact median (ms) | exact max (ms) | "
                  "exact peak RSS (MiB) | search nodes, most |")
            print("|---|---|---|---|---|---|")
        for size in args.crowded_sizes:
            times, rss, nodes = [], [], []
            for seed in args.seeds:
                directory = scratch / f"crowded{size}_{seed}"
                write_crowded_scene(directory, size, seed)
                samples, run_rss, result = time_exact_runs(solve, directory, args.runs)
                rss += run_rss
                nodes.append(result["nodes"])
                times.append(samples)
            medians = [statistics.median(samples) for samples in times]
            print(f"| {size} | {len(args.seeds)} | {statistics.median(medians) * 1000:.0f} | "
                  f"{max(max(samples) for samples in times) * 1000:.0f} | {max(rss) / 1024:.1f} | {max(nodes)} |",
                  flush=True)
    finally:
        shutil.rmtree(scratch, ignore_errors=True)


if __name__ == "__main__":
    main()
