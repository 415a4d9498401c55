#!/usr/bin/env python3
"""Benchmark of partsel_track against solving the frames one by one.

Makes sequences with make_scene --frames (100 frames at 500 candidates per
part by default, several seeds), and in the same invocation, with the same
-j, times partsel_solve over the frames (each frame's best pose alone) and
partsel_track over them (the track, with its proof), the median of --runs
runs each. Prints per seed the two times and their ratio, the track's status
and gap, how many frames had their lists widened (and how often in all), the
longest list, and the share of correct parts and the mean end-point error
against the truth for the frames' own best poses and for the track.

With --trials, a table for choosing the defaults instead: every --smooth of
--smooths with every --best of --bests, on every seed, timed once each.

    python3 bench/track_bench.py [--frames T] [--candidates N] [--seeds S ...]
                                 [--jobs N] [--runs N] [--smooth W] [--best K]
                                 [--build DIR] [--trials] [--smooths W ...]
                                 [--bests K ...]
"""

import argparse
import json
import statistics
import subprocess
import sys
import tempfile
import time
from pathlib import Path

ROOT = Path(__file__).resolve().parent.parent


def build(build_dir):
    subprocess.run(["cmake", "-S", str(ROOT), "-B", str(build_dir)], check=True, stdout=subprocess.DEVNULL)
    subprocess.run(["cmake", "--build", str(build_dir), "-j", "4", "--target", "partsel_solve", "partsel_track",
                    "make_scene"], check=True, stdout=subprocess.DEVNULL)


def timed(command):
    started = time.perf_counter()
    run = subprocess.run(command, stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True)
    seconds = time.perf_counter() - started
    if run.returncode not in (0, 3):
        sys.exit(f"{command[0]} failed ({run.returncode}): {run.stderr}")
    return seconds, run.stdout


def track_figures(output):
    lines = [json.loads(line) for line in output.splitlines()]
    return lines[:-1], lines[-1]


def run_track(build_dir, frames, jobs, smooth, best):
    command = [str(build_dir / "partsel_track"), "--json", "--truth", "-q", "-j", str(jobs),
               f"--smooth={smooth}", f"--best={best}"] + frames
    seconds, output = timed(command)
    steps, summary = track_figures(output)
    return seconds, steps, summary


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--frames", type=int, default=100)
    parser.add_argument("--candidates", type=int, default=500)
    parser.add_argument("--seeds", type=int, nargs="+", default=[1, 2, 3])
    parser.add_argument("--jobs", type=int, default=4)
    parser.add_argument("--runs", type=int, default=3)
    parser.add_argument("--smooth", type=float, default=None, help="default: partsel_track's")
    parser.add_argument("--best", type=int, default=None, help="default: partsel_track's")
    parser.add_argument("--build", type=Path, default=ROOT / "build")
    parser.add_argument("--trials", action="store_true")
    parser.add_argument("--smooths", type=float, nargs="+", default=[0.25, 0.5, 1, 2, 4])
    parser.add_argument("--bests", type=int, nargs="+", default=[5, 10, 20])
    args = parser.parse_args()
    sys.stdout.reconfigure(line_buffering=True)
    build(args.build)
    with tempfile.TemporaryDirectory() as scratch:
        sequences = {}
        for seed in args.seeds:
            folder = Path(scratch) / f"seed{seed}"
            subprocess.run([str(args.build / "make_scene"), f"--candidates={args.candidates}", f"--seed={seed}",
                            f"--frames={args.frames}", str(folder)], check=True, stdout=subprocess.DEVNULL)
            sequences[seed] = sorted(str(path) for path in folder.iterdir())
        if args.trials:
            print(f"{args.frames} frames at {args.candidates} per part, -j {args.jobs}")
            print(f"{'seed':>4} {'W':>5} {'K':>4} {'seconds':>8} {'ratio':>6} {'status':>8} {'widened':>8} "
                  f"{'longest':>8} {'correct':>8} {'alone':>8}")
            for seed, frames in sequences.items():
                solve_seconds = timed([str(args.build / "partsel_solve"), "--json", "-q", "-j", str(args.jobs)]
                                      + frames)[0]
                _, _, alone = run_track(args.build, frames, args.jobs, 0, 1)
                for smooth in args.smooths:
                    for best in args.bests:
                        seconds, _, summary = run_track(args.build, frames, args.jobs, smooth, best)
                        track = summary["track"]
                        widened = sum(1 for count in track["widenings"] if count > 0)
                        print(f"{seed:>4} {smooth:>5g} {best:>4} {seconds:>8.2f} {seconds / solve_seconds:>6.2f} "
                              f"{track['status']:>8} "
                              f"{widened:>8} {max(track['list_sizes']):>8} "
                              f"{summary['truth']['correct']:>8.4f} {alone['truth']['correct']:>8.4f}")
            return
        print(f"{args.frames} frames at {args.candidates} per part, -j {args.jobs}, median of {args.runs} runs")
        print(f"{'seed':>4} {'solve s':>8} {'track s':>8} {'ratio':>6} {'status':>8} {'gap':>9} {'widened':>8} "
              f"{'doublings':>9} {'longest':>8} {'correct alone':>13} {'correct track':>13} {'error alone':>11} "
              f"{'error track':>11}")
        for seed, frames in sequences.items():
            solve_times, track_times = [], []
            for _ in range(args.runs):
                solve_times.append(timed([str(args.build / "partsel_solve"), "--json", "-q", "-j", str(args.jobs)]
                                         + frames)[0])
                options = []
                if args.smooth is not None:
                    options.append(f"--smooth={args.smooth}")
                if args.best is not None:
                    options.append(f"--best={args.best}")
                seconds, output = timed([str(args.build / "partsel_track"), "--json", "--truth", "-q", "-j",
                                         str(args.jobs)] + options + frames)
                track_times.append(seconds)
            _, summary = track_figures(output)
            _, _, alone = run_track(args.build, frames, args.jobs, 0, 1)
            track = summary["track"]
            solve_seconds, track_seconds = statistics.median(solve_times), statistics.median(track_times)
            widened = sum(1 for count in track["widenings"] if count > 0)
            print(f"{seed:>4} {solve_seconds:>8.2f} {track_seconds:>8.2f} {track_seconds / solve_seconds:>6.2f} "
                  f"{track['status']:>8} {track['gap']:>9.2g} {widened:>8} {sum(track['widenings']):>9} "
                  f"{max(track['list_sizes']):>8} {alone['truth']['correct']:>13.4f} "
                  f"{summary['truth']['correct']:>13.4f} {alone['truth']['error']:>11.3f} "
                  f"{summary['truth']['error']:>11.3f}")


if __name__ == "__main__":
    main()
