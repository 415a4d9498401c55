#!/usr/bin/python3
"""The dataset run: many scenes solved in one go.

Makes SCENES scenes of CANDIDATES candidates per part (make_scene seeds 1 to
SCENES), then times, interleaved over RUNS rounds:

  - partsel_solve --json -j 1 over all scenes,
  - partsel_solve --json -j N over all scenes (N = the number of cores),
  - the Python module over the same scenes, one after the other
    (Scene.from_dir, solve, to_json), and on N threads.

It checks that every way gives the same poses and figures, and prints the
medians as a table; the module's overhead per scene is its time less the
program's -j 1 time, over the number of scenes.

    /usr/bin/python3 bench/dataset_bench.py [--build DIR] [--scenes 200] [--candidates 100] [--runs 5]
"""
import argparse
import json
import os
import statistics
import subprocess
import sys
import tempfile
import time
from pathlib import Path

MODULE_RUN = r"""
import sys, time, json
from concurrent.futures import ThreadPoolExecutor
import partsel
threads, folders = int(sys.argv[1]), sys.argv[2:]
def one(folder):
    return partsel.Scene.from_dir(folder).solve().to_json()
started = time.perf_counter()
if threads == 1:
    lines = [one(f) for f in folders]
else:
    with ThreadPoolExecutor(threads) as pool:
        lines = list(pool.map(one, folders))
seconds = time.perf_counter() - started
print(seconds)
print("\n".join(lines))
"""


def poses(text):
    found = []
    for line in text.splitlines():
        record = json.loads(line)
        record.pop("solve_seconds", None)
        found.append(record)
    return found


def time_program(solve, jobs, folders):
    started = time.perf_counter()
    result = subprocess.run([solve, "--json", "-j", str(jobs), *folders], capture_output=True, text=True, check=True)
    return time.perf_counter() - started, poses(result.stdout)


def time_module(module_dir, threads, folders):
    environment = dict(os.environ, PYTHONPATH=str(module_dir))
    result = subprocess.run(["/usr/bin/python3", "-c", MODULE_RUN, str(threads), *folders], env=environment,
                            capture_output=True, text=True, check=True)
    seconds, _, lines = result.stdout.partition("\n")
    return float(seconds), poses(lines)


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--build", default="build")
    parser.add_argument("--scenes", type=int, default=200)
    parser.add_argument("--candidates", type=int, default=100)
    parser.add_argument("--runs", type=int, default=5)
    parser.add_argument("--jobs", type=int, default=os.cpu_count())
    options = parser.parse_args()
    build = Path(options.build).resolve()
    solve = str(build / "partsel_solve")
    module_dir = build / "python"
    cores = options.jobs

    with tempfile.TemporaryDirectory(prefix="partsel_dataset_") as root:
        folders = []
        for seed in range(1, options.scenes + 1):
            folder = f"{root}/scene{seed:04d}"
            subprocess.run([str(build / "make_scene"), "--candidates", str(options.candidates), "--seed", str(seed),
                            folder], check=True, capture_output=True)
            folders.append(folder)

        ways = {
            "partsel_solve -j 1": lambda: time_program(solve, 1, folders),
            f"partsel_solve -j {cores}": lambda: time_program(solve, cores, folders),
            "module, one thread": lambda: time_module(module_dir, 1, folders),
            f"module, {cores} threads": lambda: time_module(module_dir, cores, folders),
        }
        times = {name: [] for name in ways}
        reference = None
        for _ in range(options.runs):
            for name, way in ways.items():
                seconds, found = way()
                times[name].append(seconds)
                if reference is None:
                    reference = found
                if found != reference:
                    sys.exit(f"{name} gave other poses or figures than partsel_solve -j 1")

    statuses = sorted({r.get("status", "error") for r in reference})
    print(f"{options.scenes} scenes, {options.candidates} candidates per part (make_scene seeds 1 to "
          f"{options.scenes}), statuses {', '.join(statuses)}; medians of {options.runs} interleaved runs; "
          f"{os.cpu_count()} cores")
    print()
    print("| run | wall (s) | per scene (ms) | against -j 1 |")
    print("|---|---|---|---|")
    base = statistics.median(times["partsel_solve -j 1"])
    for name, values in times.items():
        median = statistics.median(values)
        print(f"| {name} | {median:.3f} | {1000 * median / options.scenes:.2f} | {base / median:.2f}x |")
    module = statistics.median(times["module, one thread"])
    print()
    print(f"module overhead per scene against partsel_solve -j 1: {1000 * (module - base) / options.scenes:.2f} ms "
          "(the program's time includes its start; the module's is timed inside Python)")


if __name__ == "__main__":
    main()
