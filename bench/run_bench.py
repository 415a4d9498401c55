#!/usr/bin/env python3
"""Benchmark of the two generators against the output floor.

Makes full-size scenes with the scene generator, checks that the programs
under test write byte for byte what the plain reference writer of the tests
writes (partsel_reference: straight loops, printf, no buffer of its own),
then times the floor and both programs to a null device, to a file
and into a pipe, interleaved, and prints medians, ratios to the floor, peak
resident memory, time per output MiB at several sizes and instructions per
output byte (valgrind's callgrind).

    python3 bench/run_bench.py [--runs N] [--build DIR] [--no-callgrind]
"""

import argparse
import hashlib
import os
import platform
import shutil
import statistics
import subprocess
import sys
import tempfile
import time
from pathlib import Path

ROOT = Path(__file__).resolve().parent.parent
PROGRAMS = ("partsel_mip", "partsel_relax")
DESTINATIONS = ("null", "file", "pipe")


# The reference writer is built with the tests (BUILD_TESTING, on by default),
# so the plain build configures them and builds only what is timed or judged.
TARGETS = ("partsel_mip", "partsel_relax", "partsel_portable", "make_scene", "partsel_reference",
           "partsel_floor", "partsel_peak_rss")


def build(build_dir, extra_args=()):
    configured = subprocess.run(["cmake", "-S", str(ROOT), "-B", str(build_dir), "-DBUILD_TESTING=ON", *extra_args],
                                stdout=subprocess.DEVNULL)
    built = configured.returncode == 0 and subprocess.run(
        ["cmake", "--build", str(build_dir), "-j", "--target", *TARGETS], stdout=subprocess.DEVNULL).returncode == 0
    if not built or not (build_dir / "partsel_reference").exists():
        sys.exit(f"cannot build {', '.join(TARGETS)} in {build_dir}: the byte check needs partsel_reference, "
                 "the reference writer, which is built only with the tests (BUILD_TESTING=ON, the default, "
                 "with GoogleTest installed)")


def make_scene(build_dir, directory, candidates, seed):
    subprocess.run([str(build_dir / "make_scene"), "--candidates", str(candidates), "--seed", str(seed),
                    str(directory)], check=True)
    values = (directory / "mask.txt").read_text().split()
    return sum(1 for v in values if float(v) > 0)


def digest(command, cwd):
    """The SHA-256 and size of what the command writes, read in chunks."""
    process = subprocess.Popen(command, cwd=cwd, stdout=subprocess.PIPE)
    sha = hashlib.sha256()
    size = 0
    while chunk := process.stdout.read(1 << 20):
        sha.update(chunk)
        size += len(chunk)
    if process.wait() != 0:
        sys.exit(f"{command[0]} failed")
    return sha.hexdigest(), size


def peak_rss(plain, command, cwd):
    result = subprocess.run([str(plain / "partsel_peak_rss"), *command], cwd=cwd,
                            stdout=subprocess.PIPE, text=True, check=True)
    return int(result.stdout)


def run_once(command, cwd, destination, scratch, stdin_path=None):
    """Runs one command; returns (seconds, stderr text)."""
    out_path = scratch / "out.lp"
    consumer = None
    if destination == "null":
        out = open(os.devnull, "wb")
    elif destination == "file":
        out = open(out_path, "wb")
    else:
        out = subprocess.PIPE
    stdin = open(stdin_path, "rb") if stdin_path else subprocess.DEVNULL
    # The clock starts once the destination is open: truncating the last
    # run's output file is not part of this run.
    started = time.perf_counter()
    process = subprocess.Popen(command, cwd=cwd, stdin=stdin, stdout=out, stderr=subprocess.PIPE)
    if stdin_path:
        stdin.close()
    if destination == "pipe":
        consumer = subprocess.Popen(["cat"], stdin=process.stdout, stdout=subprocess.DEVNULL)
        process.stdout.close()
    _, status, _ = os.wait4(process.pid, 0)
    elapsed = time.perf_counter() - started
    process.returncode = os.waitstatus_to_exitcode(status)
    err = process.stderr.read().decode()
    process.stderr.close()
    if consumer:
        consumer.wait()
    if destination != "pipe":
        out.close()
    if process.returncode != 0:
        sys.exit(f"{command[0]} failed: {err}")
    return elapsed, err


def floor_seconds(stderr_text):
    for line in stderr_text.splitlines():
        if line.startswith("output_seconds"):
            return float(line.split()[1])
    sys.exit("the floor printed no time: " + stderr_text)


def callgrind_instructions(command, cwd):
    result = subprocess.run(["valgrind", "--tool=callgrind", "--callgrind-out-file=/dev/null", *command],
                            cwd=cwd, stdout=subprocess.DEVNULL, stderr=subprocess.PIPE, text=True)
    for line in result.stderr.splitlines():
        if "Collected" in line:
            return int(line.split()[-1])
    return None


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--runs", type=int, default=7, help="timed runs of each command (default 7)")
    parser.add_argument("--build", type=Path, help="build directory of the programs to time "
                        "(default: the plain build the benchmark makes)")
    parser.add_argument("--seeds", type=int, nargs="+", default=[1, 2, 3])
    parser.add_argument("--no-callgrind", action="store_true", help="skip the instruction counts")
    args = parser.parse_args()

    plain = ROOT / "build-bench"
    build(plain)
    timed = args.build.resolve() if args.build else plain
    scratch = Path(tempfile.mkdtemp(prefix="partsel_bench_"))
    try:
        floor = [str(plain / "partsel_floor")]
        print(f"# partsel benchmark, {time.strftime('%Y-%m-%d')}, {os.cpu_count()} cores, "
              f"{platform.machine()}, {args.runs} runs per command, medians")
        print()

        # Full-size scenes, checked against the plain build, and their models for the floor.
        scenes = []
        for seed in args.seeds:
            directory = scratch / f"scene500_{seed}"
            positive = make_scene(plain, directory, 500, seed)
            if not 300 <= positive <= 600:
                sys.exit(f"seed {seed}: {positive} positive cells, outside 300 to 600")
            for program in PROGRAMS:
                reference = [str(plain / "partsel_reference")] + (["--relax"] if program == "partsel_relax" else [])
                expected = digest(reference, directory)
                got = digest([str(timed / program)], directory)
                if expected != got:
                    sys.exit(f"{timed / program} writes other bytes than the reference writer for seed {seed}")
                model = directory / f"{program}.lp"
                with open(model, "wb") as out:
                    subprocess.run([str(plain / program)], cwd=directory, stdout=out, check=True)
            size = (directory / "partsel_mip.lp").stat().st_size
            lines = (directory / "partsel_mip.lp").read_bytes().count(b"\n")
            print(f"scene seed {seed}: 500 candidates per part, {positive} positive cells, "
                  f"partsel_mip model {lines:,} lines, {size:,} bytes")
            scenes.append(directory)
        print()

        # Interleaved timing: floor and program for each destination, round after round.
        times = {}
        memory = {}
        for _ in range(args.runs):
            for directory in scenes:
                for destination in DESTINATIONS:
                    for program in PROGRAMS:
                        _, err = run_once(floor + [str(directory / f"{program}.lp")], directory,
                                          destination, scratch)
                        times.setdefault(("floor", program, destination), []).append(floor_seconds(err))
                        seconds, _ = run_once([str(timed / program)], directory, destination, scratch)
                        times.setdefault((program, destination), []).append(seconds)
                    # The portable filter reading the integer model from a file.
                    seconds, _ = run_once([str(timed / "partsel_portable")], directory, destination, scratch,
                                          stdin_path=directory / "partsel_mip.lp")
                    times.setdefault(("partsel_portable", destination), []).append(seconds)
                    # The documented way to hand a model to CBC or HiGHS.
                    pipeline = f"{timed / 'partsel_mip'} | {timed / 'partsel_portable'}"
                    seconds, _ = run_once(["sh", "-c", pipeline], directory, destination, scratch)
                    times.setdefault(("pipeline", destination), []).append(seconds)
        for program in PROGRAMS:
            memory[program] = max(peak_rss(plain, [str(timed / program)], d) for d in scenes)
        memory["partsel_portable"] = max(
            peak_rss(plain, ["sh", "-c", f"exec {timed / 'partsel_portable'} < partsel_mip.lp"], d)
            for d in scenes)

        print("| program | destination | floor (ms) | program (ms) | ratio | peak RSS (KiB) |")
        print("|---|---|---|---|---|---|")
        for program in PROGRAMS:
            for destination in DESTINATIONS:
                f = statistics.median(times[("floor", program, destination)]) * 1000
                p = statistics.median(times[(program, destination)]) * 1000
                print(f"| {program} | {destination} | {f:.1f} | {p:.1f} | {p / f:.2f} | {memory[program]} |")
        for destination in DESTINATIONS:
            f = statistics.median(times[("floor", "partsel_mip", destination)]) * 1000
            p = statistics.median(times[("partsel_portable", destination)]) * 1000
            print(f"| partsel_portable < partsel_mip's model | {destination} | {f:.1f} | {p:.1f} | "
                  f"{p / f:.2f} | {memory['partsel_portable']} |")
        for destination in DESTINATIONS:
            f = statistics.median(times[("floor", "partsel_mip", destination)]) * 1000
            p = statistics.median(times[("pipeline", destination)]) * 1000
            print(f"| partsel_mip \\| partsel_portable | {destination} | {f:.1f} | {p:.1f} | {p / f:.2f} | - |")
        print()

        # Growth with the number of candidates: partsel_mip against its floor.
        print("| candidates per part | output (MiB) | floor, null (ms/MiB) | program, null (ms/MiB) | "
              "floor, file (ms/MiB) | program, file (ms/MiB) | peak RSS (KiB) | instructions per byte |")
        print("|---|---|---|---|---|---|---|---|")
        for candidates in (50, 100, 200, 500):
            directory = scratch / f"growth{candidates}"
            make_scene(plain, directory, candidates, args.seeds[0])
            command = [str(timed / "partsel_mip")]
            model = directory / "model.lp"
            with open(model, "wb") as out:
                subprocess.run(command, cwd=directory, stdout=out, check=True)
            mib = model.stat().st_size / (1 << 20)
            per = {}
            for destination in ("null", "file"):
                floor_samples, samples = [], []
                for _ in range(args.runs):
                    _, err = run_once(floor + [str(model)], directory, destination, scratch)
                    floor_samples.append(floor_seconds(err))
                    samples.append(run_once(command, directory, destination, scratch)[0])
                per[("floor", destination)] = statistics.median(floor_samples) * 1000 / mib
                per[destination] = statistics.median(samples) * 1000 / mib
            rss = peak_rss(plain, command, directory)
            instructions = "-"
            if not args.no_callgrind and shutil.which("valgrind"):
                count = callgrind_instructions(command, directory)
                if count:
                    instructions = f"{count / model.stat().st_size:.2f}"
            print(f"| {candidates} | {mib:.1f} | {per[('floor', 'null')]:.2f} | {per['null']:.2f} | "
                  f"{per[('floor', 'file')]:.2f} | {per['file']:.2f} | {rss} | {instructions} |")
    finally:
        shutil.rmtree(scratch, ignore_errors=True)


if __name__ == "__main__":
    main()
