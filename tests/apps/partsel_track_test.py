# partsel_track as a user runs it: the JSON Lines read back against
# partsel_solve's poses of the same frames, the table, -j, --truth against a
# hand-computed fixture (and partsel_solve --truth on it), the picture, a
# stopped run, and the command line's errors.
import json
import math
import re
import subprocess
import xml.etree.ElementTree as ElementTree
from pathlib import Path

import pytest

from conftest import program, run, write_scene

TRACK = program("partsel_track")
SOLVE = program("partsel_solve")


def json_lines(output):
    text = output.decode()
    assert text.endswith("\n")
    return [json.loads(line) for line in text.split("\n")[:-1]]


def without_times(records):
    return [{k: ({kk: vv for kk, vv in v.items() if kk != "solve_seconds"} if k == "track" else v)
             for k, v in r.items()} for r in records]


@pytest.fixture(scope="module")
def sequence(tmp_path_factory):
    root = tmp_path_factory.mktemp("sequence") / "walk"
    run([program("make_scene"), "--candidates=12", "--seed=4", "--frames=5", root], check=True)
    return sorted(root.iterdir())


def move_of(a, b):
    total = 0.0
    for p, q in zip(a["parts"], b["parts"]):
        if p["candidate"] is None or q["candidate"] is None:
            continue
        total += math.hypot(p["x1"] - q["x1"], p["y1"] - q["y1"]) + math.hypot(p["x2"] - q["x2"], p["y2"] - q["y2"])
    return total


def test_each_frame_is_a_ranked_pose_of_its_own_list_and_the_total_adds_up(sequence):
    result = run([TRACK, "--json", "--smooth=0.5", "--best=2", *sequence])
    assert result.returncode == 0, result.stderr
    records = json_lines(result.stdout)
    steps, summary = records[:-1], records[-1]["track"]
    assert [r["frame"] for r in steps] == [str(f) for f in sequence]
    assert summary["frames"] == len(sequence) and summary["status"] == "optimal"
    assert summary["smooth"] == 0.5 and summary["best"] == 2
    assert len(summary["list_sizes"]) == len(sequence) and len(summary["widenings"]) == len(sequence)
    total = 0.0
    for t, step in enumerate(steps):
        assert 1 <= step["rank"] <= summary["list_sizes"][t]
        listed = json_lines(run([SOLVE, "--json", f"--best={max(2, step['rank'])}", sequence[t]], check=True).stdout)[0]
        pose = listed["poses"][step["rank"] - 1]
        assert step["parts"] == pose["parts"]
        assert step["objective"] == pose["objective"] and step["credited_cells"] == pose["credited_cells"]
        if step["rank"] == 1:
            assert step["parts"] == listed["parts"]  # the same objects as partsel_solve --json writes
        expected_move = 0.0 if t == 0 else move_of(steps[t - 1], step)
        assert step["move"] == pytest.approx(expected_move, rel=1e-12, abs=1e-12)
        assert step["move_cost"] == 0.5 * step["move"]
        total += step["objective"] + step["move_cost"]
    assert summary["total"] == pytest.approx(total, rel=1e-12)
    assert summary["bound"] <= summary["total"] and summary["gap"] < 1e-9


def test_no_smoothing_gives_each_frames_own_best_pose_and_every_job_count_the_same_output(sequence):
    alone = json_lines(run([TRACK, "--json", "--smooth=0", *sequence], check=True).stdout)
    for frame, step in zip(sequence, alone[:-1]):
        solved = json_lines(run([SOLVE, "--json", frame], check=True).stdout)[0]
        assert step["rank"] == 1 and step["parts"] == solved["parts"] and step["move_cost"] == 0
    assert alone[-1]["track"]["widenings"] == [0] * len(sequence)
    outputs = [without_times(json_lines(run([TRACK, "--json", "-j", jobs, "--smooth=2", *sequence],
                                            check=True).stdout)) for jobs in (1, 3, 8)]
    assert outputs[1] == outputs[0] and outputs[2] == outputs[0]
    tables = [run([TRACK, "--jobs", jobs, *sequence], check=True).stdout for jobs in (1, 4)]
    strip = lambda out: re.sub(rb"solve time .*\n", b"", out)
    assert strip(tables[0]) == strip(tables[1])


def one_candidate_frame(folder, truth):
    write_scene(folder, {0: "1\n100 40 100 160 0 1.5", 1: "1\n110 50 105 170 0.1 2"})
    (Path(folder) / "truth.txt").write_text(truth)
    return folder


@pytest.fixture
def truth_frames(tmp_path):
    # Part 0 lies 3 and 4 pixels off at its ends (error 3.5, within half its
    # length of 117.07); part 1 is 90 pixels off at its first end in frame a
    # (error 45, past half of 153.05) and exact in frame b; part 2 has a
    # truth but no candidates (wrong, no error); part 3 no truth.
    a = one_candidate_frame(tmp_path / "a", "0 -1 100 43 104 160\n1 -1 200 50 105 170\n2 -1 10 10 20 20\n")
    b = one_candidate_frame(tmp_path / "b", "0 -1 100 43 104 160\n1 0\n2 -1 10 10 20 20\n")
    return [a, b]


EXPECTED_PART_TABLE = """\
part role             scored correct   error
0    root                  2   1.000    3.50
1    head                  2   0.500   22.50
2    upper-leg-left        2   0.000       -
3    lower-leg-left        0       -       -
4    upper-leg-right       0       -       -
5    lower-leg-right       0       -       -
6    upper-arm-left        0       -       -
7    lower-arm-left        0       -       -
8    upper-arm-right       0       -       -
9    lower-arm-right       0       -       -
all  -                     6   0.500   13.00
"""


def test_truth_scores_against_a_hand_computed_fixture(truth_frames):
    records = json_lines(run([TRACK, "--json", "--truth", *truth_frames], check=True).stdout)
    a, b, summary = records[0]["truth"], records[1]["truth"], records[2]["truth"]
    assert (a["scored"], a["correct"], a["error"]) == (3, pytest.approx(1 / 3), 24.25)
    assert (b["scored"], b["correct"], b["error"]) == (3, pytest.approx(2 / 3), 1.75)
    assert (summary["scored"], summary["correct"], summary["error"]) == (6, 0.5, 13.0)
    assert [(p["scored"], p["correct"], p["error"]) for p in summary["parts"][:4]] == [
        (2, 1.0, 3.5), (2, 0.5, 22.5), (2, 0.0, None), (0, None, None)]
    assert [p["role"] for p in a["parts"]][:2] == ["root", "head"]
    table = run([TRACK, "--truth", *truth_frames], check=True).stdout.decode()
    assert table.endswith("\n" + EXPECTED_PART_TABLE)
    rows = [line.split() for line in table.splitlines()[1:3]]
    assert [row[-2:] for row in rows] == [["1/3", "24.25"], ["2/3", "1.75"]]
    # partsel_solve --truth: each scene's scores, then all of them.
    solved = json_lines(run([SOLVE, "--json", "--truth", *truth_frames], check=True).stdout)
    assert [s["truth"] for s in solved[:2]] == [records[0]["truth"], records[1]["truth"]]
    assert solved[2] == {"truth": records[2]["truth"]}
    solve_table = run([SOLVE, "--truth", *truth_frames], check=True).stdout.decode()
    assert solve_table.endswith("==> all scenes <==\n" + EXPECTED_PART_TABLE)


def test_a_missing_truth_or_a_broken_frame_fails_before_tracking(truth_frames, tmp_path):
    (truth_frames[1] / "truth.txt").unlink()
    for command in ([TRACK, "--truth", *truth_frames], [SOLVE, "--truth", *truth_frames]):
        result = run(command)
        assert result.returncode == 1
        assert f"{truth_frames[1]}/truth.txt" in result.stderr.decode()
    (truth_frames[0] / "part2.txt").write_text("1\n1 2 3\n")
    result = run([TRACK, *truth_frames])
    assert result.returncode == 1 and result.stdout == b""
    assert result.stderr.decode().startswith(f"partsel_track: {truth_frames[0]}/part2.txt:")


def test_the_picture_has_a_panel_per_frame_and_the_truth_beside_each(sequence, tmp_path):
    picture = tmp_path / "track.svg"
    run([TRACK, "--truth", f"--picture={picture}", *sequence], check=True)
    root = ElementTree.parse(picture).getroot()
    panels = [child for child in root if child.tag.endswith("svg")]
    assert len(panels) == 2 * len(sequence)
    titles = ["".join(panel.find("{http://www.w3.org/2000/svg}text").itertext()) for panel in panels]
    assert titles[0].startswith(f"{sequence[0]} (rank ") and titles[1].startswith("truth: ")
    xs = [float(panel.get("x")) for panel in panels[:2]]
    assert xs[0] < xs[1]
    missing = run([TRACK, f"--picture={tmp_path}/no/such/folder/track.svg", *sequence])
    assert missing.returncode == 1 and missing.stdout == b""


def test_a_time_limit_stops_with_a_track_a_bound_and_status_3(tmp_path):
    root = tmp_path / "big"
    run([program("make_scene"), "--candidates=300", "--seed=2", "--frames=3", root], check=True)
    result = run([TRACK, "--json", "--time-limit=0", *sorted(root.iterdir())])
    assert result.returncode == 3, result.stderr
    records = json_lines(result.stdout)
    summary = records[-1]["track"]
    assert summary["status"] == "stopped" and len(records) == 4
    assert summary["bound"] is None or summary["bound"] <= summary["total"]


@pytest.mark.parametrize("arguments, reason", [
    ([], "no frames given"),
    (["--smooth=-1", "x"], '--smooth takes a weight of 0 or more (digits, a fraction, an exponent), not "-1"'),
    (["--smooth=nan", "x"], '--smooth takes a weight of 0 or more (digits, a fraction, an exponent), not "nan"'),
    (["--smooth=1e999", "x"], '--smooth takes a weight of 0 or more (digits, a fraction, an exponent), not "1e999"'),
    (["--best=0", "x"], '--best takes a number of poses from 1 to 4096, not "0"'),
    (["--best=4097", "x"], '--best takes a number of poses from 1 to 4096, not "4097"'),
    (["-j", "0", "x"], '-j takes a number of frames from 1 to 4096, not "0"'),
    (["--time-limit=-1", "x"], '--time-limit takes a number of seconds (digits, a fraction, an exponent) or inf, not "-1"'),
    (["--picture=track.png", "x"], '--picture takes a file name ending in .svg, not "track.png"'),
    (["--bogus", "x"], "unknown option --bogus"),
    (["--json=1", "x"], "--json takes no value"),
    (["--best"], "--best needs a value"),
])
def test_usage_errors_exit_2_on_stderr(arguments, reason):
    result = run([TRACK, *arguments])
    assert result.returncode == 2 and result.stdout == b""
    lines = result.stderr.decode().splitlines()
    assert lines[0] == f"partsel_track: {reason}"
    assert lines[1].startswith("usage: partsel_track ")


def test_help_and_version_go_to_stdout_with_status_0():
    text = run([TRACK, "--help"], check=True).stdout.decode()
    assert text.startswith("usage: partsel_track ") and "--smooth=W" in text and "Exit status" in text
    assert re.fullmatch(r"partsel_track \d+\.\d+\.\d+\n", run([TRACK, "--version"], check=True).stdout.decode())


def test_a_report_that_cannot_be_written_fails_the_run(sequence):
    # Both a short report (failing at the flush) and one longer than the
    # output buffer (failing in the write itself), here and in partsel_solve.
    for command in ([TRACK, "--json", sequence[0]], [TRACK, "--json", *sequence],
                    [SOLVE, "--json", "--best=100", sequence[0]]):
        with open("/dev/full", "wb") as full:
            result = subprocess.run(list(map(str, command)), stdout=full, stderr=subprocess.PIPE)
        assert result.returncode == 1, command
        assert b"cannot write the report: No space left on device\n" in result.stderr
