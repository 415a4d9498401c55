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

A third table is for hostile families built to break the bound and the
search (copies of placements, folded figures, crowds, ties, extreme mask
values, boxes beyond the frame, scores from 1e-6 to 1e12, cancelling costs):
per family and size, how many scenes were proven optimal within --exact-cap,
the median and worst time, the worst time against the time of writing the
scene's model to /dev/null in the same run, nodes and peak RSS, and CBC's
objective against the exact engine's where CBC finishes within its cap.

With --best-sizes, a table of the k best poses and the margins (through
partsel_best_poses_times, the library timed without reading and writing):
on make_scene scenes, --best 10 with and without a minimum shift of 10,
--margins, and K = 1, 10, 100, each against a single solve of the same scene
in the same run; and how the parts a margin calls unsure stand against the
scene's truth.

    python3 bench/solve_bench.py [--runs N] [--seeds S ...] [--sizes N ...]
                                 [--cbc-up-to N] [--cbc-timeout S] [--build DIR]
                                 [--crowded-sizes N ...] [--families F ...]
                                 [--family-sizes N ...] [--family-runs N]
                                 [--exact-cap S] [--family-cbc-timeout S]
                                 [--best-sizes N ...] [--best-rounds N]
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
    subprocess.run(["cmake", "--build", str(build_dir), "-j", "--target", "partsel_solve", "make_scene",
                    "partsel_best_poses_times"], check=True, stdout=subprocess.DEVNULL)


def timed_run(command, timeout=None, cwd=None, may_fail=False):
    """Runs a command; returns (seconds, peak RSS in KiB, standard output), or None when it
    ran past `timeout` seconds and was killed (or failed, with `may_fail`)."""
    with tempfile.TemporaryFile() as err:
        started = time.perf_counter()
        process = subprocess.Popen(command, stdout=subprocess.PIPE, stderr=err, cwd=cwd)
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
            if may_fail:
                return None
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


# Hostile scene families, built to break the bound and the search. Each writes a scene of
# `candidates` per part into `directory` from `seed`, the same files on every platform.

def _limb(generator, x, y, length_low=20, length_high=80):
    angle, length = generator.uniform(-math.pi, math.pi), generator.uniform(length_low, length_high)
    return x, y, round(x + length * math.cos(angle)), round(y - length * math.sin(angle)), angle


def _write_parts(directory, parts):
    directory.mkdir(parents=True, exist_ok=True)
    for part, records in enumerate(parts):
        lines = [str(len(records))] + [f"{x1} {y1} {x2} {y2} {angle:.6f} {score!r}"
                                       for x1, y1, x2, y2, angle, score in records]
        (directory / f"part{part + 1}.txt").write_text("\n".join(lines) + "\n")


def _write_mask(directory, value_of):
    rows = [" ".join(value_of(row, column) for column in range(50)) for row in range(50)]
    (directory / "mask.txt").write_text("\n".join(rows) + "\n")


def _block_mask(directory, low=16, high=35):
    _write_mask(directory, lambda row, column: "1" if low <= row < high and low <= column < high else "0")


def write_copies_scene(directory, candidates, seed, spread=1e-7):
    """A tenth as many placements as candidates, crowded over a block of positive cells, each
    listed ten times in shuffled order with scores `spread` apart at most (0: exact copies)."""
    generator = random.Random(seed)
    parts = []
    for _ in range(10):
        placements = max(1, candidates // 10)
        records = []
        for _ in range(placements):
            x, y = generator.randint(110, 260), generator.randint(110, 250)
            limb, score = _limb(generator, x, y), round(generator.uniform(-1, 3), 4)
            records += [limb + (score + (generator.randint(0, 10) * spread / 10 if spread else 0),)
                        for _ in range(10)]
        generator.shuffle(records)
        parts.append(records[:candidates])
    _write_parts(directory, parts)
    _block_mask(directory)


def write_folded_scene(directory, candidates, seed, make_scene):
    """Five figures of make_scene, their candidate lists and silhouettes laid over each other."""
    folds = 5
    parts = [[] for _ in range(10)]
    masks = []
    for fold in range(folds):
        fold_dir = directory.parent / f"{directory.name}_fold{fold}"
        subprocess.run([make_scene, "--candidates", str(max(1, candidates // folds)), "--seed",
                        str(seed * 100 + fold), str(fold_dir)], check=True)
        for part in range(10):
            tokens = (fold_dir / f"part{part + 1}.txt").read_text().split()
            for i in range(int(tokens[0])):
                x1, y1, x2, y2, angle, score = tokens[1 + 6 * i: 7 + 6 * i]
                parts[part].append((int(x1), int(y1), int(x2), int(y2), float(angle), float(score)))
        masks.append((fold_dir / "mask.txt").read_text().split())
        shutil.rmtree(fold_dir)
    _write_parts(directory, parts)
    values = [max(float(mask[i]) for mask in masks) for i in range(2500)]
    _write_mask(directory, lambda row, column: repr(values[row * 50 + column]))


def write_square_scene(directory, candidates, seed):
    """Every end point of every part in one 70-unit square, over a mask of all positive cells."""
    generator = random.Random(seed)
    parts = [[(generator.randint(150, 220), generator.randint(150, 220), generator.randint(150, 220),
               generator.randint(150, 220), generator.uniform(-math.pi, math.pi),
               round(generator.uniform(-1, 3), 4)) for _ in range(candidates)] for _ in range(10)]
    _write_parts(directory, parts)
    _write_mask(directory, lambda row, column: "1")


def write_ties_scene(directory, candidates, seed):
    """Every score 0, every end point in a 12-unit square: ties everywhere."""
    generator = random.Random(seed)
    parts = [[(generator.randint(180, 192), generator.randint(180, 192), generator.randint(180, 192),
               generator.randint(180, 192), generator.choice([0.0, math.pi / 2, -math.pi / 2, math.pi]), 0.0)
              for _ in range(candidates)] for _ in range(10)]
    _write_parts(directory, parts)
    _block_mask(directory, 20, 30)


def write_extreme_mask_scene(directory, candidates, seed):
    """Mask values of 1e300, denormals, negatives and zeros; scores near the cell credit of 20."""
    generator = random.Random(seed)
    parts = [[_limb(generator, generator.randint(100, 270), generator.randint(100, 260)) +
              (round(generator.uniform(-21, 21), 4),) for _ in range(candidates)] for _ in range(10)]
    _write_parts(directory, parts)
    choices = ["1e300", "5e-324", "2.2250738585072014e-308", "-1e300", "0", "-5e-324"]
    cells = [generator.choice(choices) for _ in range(2500)]
    _write_mask(directory, lambda row, column: cells[row * 50 + column])


def write_edge_scene(directory, candidates, seed):
    """Boxes at or beyond the frame's edges; in two parts every candidate has both end points
    at one point."""
    generator = random.Random(seed)
    parts = []
    for part in range(10):
        records = []
        for _ in range(candidates):
            x = generator.choice([generator.randint(-60, 5), generator.randint(370, 440)])
            y = generator.choice([generator.randint(-60, 5), generator.randint(360, 430), generator.randint(0, 365)])
            if part in (3, 7):
                records.append((x, y, x, y, generator.uniform(-math.pi, math.pi), round(generator.uniform(-1, 3), 4)))
            else:
                records.append(_limb(generator, x, y) + (round(generator.uniform(-1, 3), 4),))
        parts.append(records)
    _write_parts(directory, parts)
    _write_mask(directory, lambda row, column: "1" if row < 6 or row > 43 or column < 6 or column > 43 else "0")


def write_wide_scores_scene(directory, candidates, seed):
    """Scores of either sign from 1e-6 to 1e12 in magnitude, over the crowded block."""
    generator = random.Random(seed)
    parts = [[_limb(generator, generator.randint(100, 270), generator.randint(100, 260)) +
              (float(f"{generator.choice([-1, 1]) * 10 ** generator.uniform(-6, 12):.6g}"),)
              for _ in range(candidates)] for _ in range(10)]
    _write_parts(directory, parts)
    _block_mask(directory)


def write_cancelling_scene(directory, candidates, seed):
    """Proximal parts 2 and 6 score about +4e15, 4 and 8 about -4e15: their root-link costs are
    written +4e+15 and -4e+15 and cancel in every pose, leaving the small costs to decide."""
    generator = random.Random(seed)
    parts = []
    for part in range(10):
        offset = 4e15 if part in (2, 6) else -4e15 if part in (4, 8) else 0
        parts.append([_limb(generator, generator.randint(100, 270), generator.randint(100, 260)) +
                      (offset + round(generator.uniform(-1, 3), 4),) for _ in range(candidates)])
    _write_parts(directory, parts)
    _block_mask(directory)


HOSTILE_FAMILIES = {
    "copies": lambda d, n, s, m: write_copies_scene(d, n, s, 1e-7),
    "exact-copies": lambda d, n, s, m: write_copies_scene(d, n, s, 0),
    "copies-0.01": lambda d, n, s, m: write_copies_scene(d, n, s, 0.1),
    "folded": write_folded_scene,
    "square": lambda d, n, s, m: write_square_scene(d, n, s),
    "ties": lambda d, n, s, m: write_ties_scene(d, n, s),
    "extreme-mask": lambda d, n, s, m: write_extreme_mask_scene(d, n, s),
    "edges": lambda d, n, s, m: write_edge_scene(d, n, s),
    "wide-scores": lambda d, n, s, m: write_wide_scores_scene(d, n, s),
    "cancelling": lambda d, n, s, m: write_cancelling_scene(d, n, s),
}


def run_hostile_families(args, build_dir, solve, scratch):
    """One row per family and size: the exact engine (at most --exact-cap seconds a run), the
    worst run against the time of writing the scene's model to /dev/null in the same run, and
    CBC where it finishes within its cap."""
    print()
    print("| family | per part | scenes | optimal | median (ms) | worst (ms) | worst / writing | "
          "nodes, most | peak RSS (MiB) | CBC median (ms) | CBC done | CBC worse / same / better |")
    print("|---|---|---|---|---|---|---|---|---|---|---|---|")
    mip = str(build_dir / "partsel_mip")
    for family in args.families:
        for size in args.family_sizes:
            medians, worst, ratios, nodes, rss, optimal, cbc_times = [], 0, [], [], [], 0, []
            compared = [0, 0, 0]
            for seed in args.seeds:
                directory = scratch / f"{family}{size}_{seed}"
                HOSTILE_FAMILIES[family](directory, size, seed, str(build_dir / "make_scene"))
                with open(os.devnull, "wb") as null:
                    started = time.perf_counter()
                    subprocess.run([mip], cwd=directory, stdout=null, check=True)
                    writing = time.perf_counter() - started
                samples = []
                for _ in range(args.family_runs):
                    seconds, kib, out = timed_run([solve, "--json", "--time-limit", str(args.exact_cap),
                                                   str(directory)])
                    samples.append(seconds)
                    rss.append(kib)
                exact = json.loads(out)
                optimal += exact["status"] == "optimal"
                nodes.append(exact["nodes"])
                medians.append(statistics.median(samples))
                worst = max(worst, max(samples))
                ratios.append(max(samples) / writing)
                run = timed_run([solve, "--engine", "cbc", "--json", str(directory)], args.family_cbc_timeout,
                                may_fail=True)
                if run is None:
                    continue
                cbc = json.loads(run[2])
                cbc_times.append(run[0])
                difference = exact["objective"] - cbc["objective"]
                tolerance = 1e-9 * max(1, abs(cbc["objective"]))
                compared[0 if difference > tolerance else 2 if difference < -tolerance else 1] += 1
                if difference > tolerance:
                    print(f"{directory}: exact {exact['objective']!r} ({exact['status']}), CBC {cbc['objective']!r}",
                          file=sys.stderr)
            cbc_cells = [f"{statistics.median(cbc_times) * 1000:.0f}" if cbc_times else "-",
                         f"{len(cbc_times)} of {len(args.seeds)}", " / ".join(map(str, compared))]
            print(f"| {family} | {size} | {len(args.seeds)} | {optimal} | {statistics.median(medians) * 1000:.0f} | "
                  f"{worst * 1000:.0f} | {max(ratios):.1f} | {max(nodes)} | {max(rss) / 1024:.1f} | "
                  + " | ".join(cbc_cells) + " |", flush=True)


# The runs of the k-best table: label, BEST, SHIFT, MARGINS.
BEST_POSE_RUNS = [
    ("single solve", 1, 0, 0),
    ("best 10", 10, 0, 0),
    ("best 10, min-shift 10", 10, 10, 0),
    ("margins", 1, 0, 1),
    ("margins, min-shift 10", 1, 10, 1),
    ("best 10 and margins", 10, 0, 1),
    ("best 100", 100, 0, 0),
    ("best 100, min-shift 10", 100, 10, 0),
]

# Margins below which a part counts as unsure in the trust table.
TRUST_THRESHOLDS = [0, 1, 5, 10]


def read_end_points(directory):
    """Per part, the (x1, y1, x2, y2) of each candidate in the scene's part files."""
    parts = []
    for part in range(10):
        lines = (directory / f"part{part + 1}.txt").read_text().split("\n")
        count = int(float(lines[0]))
        parts.append([tuple(float(v) for v in line.split()[:4]) for line in lines[1:1 + count]])
    return parts


def within(a, b, shift):
    return all((a[i] - b[i]) ** 2 + (a[i + 1] - b[i + 1]) ** 2 <= shift * shift for i in (0, 2))


def run_best_poses(args, build_dir, scratch):
    """The k best poses and margins against a single solve of the same scene in the same run,
    and the margins against the scenes' truth."""
    program = str(build_dir / "partsel_best_poses_times")
    rows = {label: {"ms": [], "ratio": [], "rss": [], "nodes": [], "stopped": 0} for label, *_ in BEST_POSE_RUNS}
    trust = {threshold: [0, 0, 0, 0] for threshold in TRUST_THRESHOLDS}  # wrong, wrong unsure, right, right unsure
    for size in args.best_sizes:
        for seed in args.seeds:
            for clean in (False, True):
                directory = scratch / f"best{size}_{seed}{'_clean' if clean else ''}"
                subprocess.run([str(build_dir / "make_scene"), "--candidates", str(size), "--seed", str(seed),
                                *(["--clean"] if clean else []), str(directory)], check=True)
                single = None
                for label, best, shift, margins in BEST_POSE_RUNS:
                    _, kib, out = timed_run([program, str(args.best_rounds), str(best), str(shift), str(margins)],
                                            cwd=directory)
                    result = json.loads(out)
                    if single is None:
                        single = result["ms"]
                    row = rows[label]
                    row["ms"].append(result["ms"])
                    row["ratio"].append(result["ms"] / single)
                    row["rss"].append(kib)
                    row["nodes"].append(result["nodes"])
                    row["stopped"] += result["status"] != "optimal"
                    if label != "margins, min-shift 10" or clean:
                        continue
                    ends = read_end_points(directory)
                    truth = [int(line.split()[1]) for line in (directory / "truth.txt").read_text().splitlines()]
                    for part, (picked, margin) in enumerate(zip(result["picked"], result["margins"])):
                        if picked < 0 or truth[part] < 0 or margin is None:
                            continue
                        right = within(ends[part][picked], ends[part][truth[part]], 10)
                        for threshold in TRUST_THRESHOLDS:
                            unsure = margin <= threshold if threshold == 0 else margin < threshold
                            trust[threshold][2 * right] += 1
                            trust[threshold][2 * right + 1] += unsure
    scenes = len(args.best_sizes) * len(args.seeds) * 2
    print()
    print(f"k best poses and margins, sizes {' '.join(map(str, args.best_sizes))} per part, {scenes} make_scene "
          f"scenes (noisy and clean), fastest of {args.best_rounds} rounds each, without reading and writing")
    print()
    print("| run | median (ms) | worst (ms) | median / single | worst / single | nodes, most | peak RSS (MiB) | "
          "stopped |")
    print("|---|---|---|---|---|---|---|---|")
    for label, *_ in BEST_POSE_RUNS:
        row = rows[label]
        print(f"| {label} | {statistics.median(row['ms']):.0f} | {max(row['ms']):.0f} | "
              f"{statistics.median(row['ratio']):.2f} | {max(row['ratio']):.2f} | {max(row['nodes'])} | "
              f"{max(row['rss']) / 1024:.1f} | {row['stopped']} |", flush=True)
    print()
    print("Noisy scenes, margins with min-shift 10: a pick is right when both its end points lie within 10 "
          "pixels of the truth's; a part is unsure when its margin is below the threshold (0: exactly 0).")
    print()
    print("| unsure below | parts | wrong picks | wrong and unsure | right picks | right and unsure |")
    print("|---|---|---|---|---|---|")
    for threshold in TRUST_THRESHOLDS:
        wrong, wrong_unsure, right, right_unsure = trust[threshold]
        print(f"| {threshold} | {wrong + right} | {wrong} | {wrong_unsure} | {right} | {right_unsure} |")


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
    parser.add_argument("--families", nargs="*", default=list(HOSTILE_FAMILIES),
                        help="hostile families to run (default: all)")
    parser.add_argument("--family-sizes", type=int, nargs="*", default=[300, 500])
    parser.add_argument("--family-runs", type=int, default=3, help="timed runs per hostile scene")
    parser.add_argument("--exact-cap", type=float, default=30,
                        help="time limit of the exact engine on a hostile scene (default 30 s)")
    parser.add_argument("--family-cbc-timeout", type=float, default=60,
                        help="seconds after which CBC is given up on a hostile scene (default 60)")
    parser.add_argument("--best-sizes", type=int, nargs="*", default=[],
                        help="sizes for the k-best and margins table (e.g. 500; default: none)")
    parser.add_argument("--best-rounds", type=int, default=3,
                        help="timed rounds per run of the k-best table, the fastest taken (default 3)")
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
        if args.families and args.family_sizes:
            run_hostile_families(args, build_dir, solve, scratch)
        if args.best_sizes:
            run_best_poses(args, build_dir, scratch)
    finally:
        shutil.rmtree(scratch, ignore_errors=True)


if __name__ == "__main__":
    main()
