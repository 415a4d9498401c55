# The Python module against the programs: the same model bytes, the same
# messages for bad input, the same pose and figures.
import io
import json
import math
import os
import re
import threading
import time

import numpy as np
import pytest

import partsel
from conftest import EXAMPLE, SAMPLE, make_scene, program, run, write_scene


def program_model(folder, relax=False):
    return run([program("partsel_relax" if relax else "partsel_mip")], cwd=folder, check=True).stdout


def program_json(folder, *options):
    result = run([program("partsel_solve"), "--json", *options, folder], check=True)
    return json.loads(result.stdout)


def without_time(record):
    record = dict(record)
    record.pop("solve_seconds")
    return record


class RawSink(io.RawIOBase):
    """A raw binary file that takes at most 1000 bytes per write."""

    def __init__(self):
        self.data = bytearray()

    def writable(self):
        return True

    def write(self, piece):
        taken = bytes(piece[:1000])
        self.data += taken
        return len(taken)


@pytest.mark.parametrize("folder", [EXAMPLE, SAMPLE], ids=["example", "sample with empty parts"])
@pytest.mark.parametrize("relax", [False, True], ids=["integer", "relaxation"])
def test_write_model_gives_the_programs_bytes_to_every_kind_of_target(folder, relax, tmp_path):
    expected = program_model(folder, relax)
    scene = partsel.Scene.from_dir(folder)

    path = tmp_path / "model.lp"
    path.write_bytes(b"old text that must go, longer than nothing")
    scene.write_model(path, relax=relax)
    assert path.read_bytes() == expected
    scene.write_model(str(tmp_path / "by_name.lp"), relax)
    assert (tmp_path / "by_name.lp").read_bytes() == expected

    buffer = io.BytesIO()
    scene.write_model(buffer, relax=relax)
    assert buffer.getvalue() == expected
    raw = RawSink()
    scene.write_model(raw, relax=relax)
    assert bytes(raw.data) == expected
    with open(tmp_path / "opened.lp", "wb") as file:
        file.write(b"# ")
        scene.write_model(file, relax=relax)
    assert (tmp_path / "opened.lp").read_bytes() == b"# " + expected


def test_arrays_make_the_same_scene_as_the_files(tmp_path):
    # Through the arrays the files give, and through hand-made arrays written
    # out as files for the program.
    for folder in (EXAMPLE, SAMPLE):
        scene = partsel.Scene.from_dir(folder)
        again = partsel.Scene.from_arrays(scene.parts, scene.mask)
        out = io.BytesIO()
        again.write_model(out)
        assert out.getvalue() == program_model(folder)

    rng = np.random.default_rng(5)
    parts = []
    texts = {}
    for p in range(10):
        n = [3, 0, 2, 4, 1, 0, 2, 3, 1, 2][p]
        ends = rng.integers(0, 377, size=(n, 4)).astype(float)
        ends[:, 0][: min(n, 1)] = -0.0  # read from a file as 0
        reals = np.column_stack([rng.uniform(-3.2, 3.2, n), rng.normal(0, 1, n)])
        values = np.hstack([ends, reals])
        parts.append(values if n else [])
        lines = [str(n)] + [" ".join([f"{int(v)}" for v in row[:4]] + [repr(float(v)) for v in row[4:]]) for row in values]
        texts[p] = "\n".join(lines)
    mask = np.where(rng.uniform(size=(50, 50)) < 0.3, rng.uniform(0.001, 2, (50, 50)), 0.0)
    mask[0, 7] = np.nan
    mask[3, 9] = -1.5
    folder = write_scene(tmp_path / "made", texts, " ".join(repr(float(v)) for v in mask.ravel()))
    scene = partsel.Scene.from_arrays(parts, mask, name=str(folder))
    for relax in (False, True):
        out = io.BytesIO()
        scene.write_model(out, relax)
        assert out.getvalue() == program_model(folder, relax)
    mine = without_time(json.loads(scene.solve().to_json()))
    assert mine == without_time(program_json(folder))
    # Integer arrays and nested lists are taken as well.
    as_lists = partsel.Scene.from_arrays([np.asarray(a).tolist() for a in parts], mask.tolist())
    out = io.BytesIO()
    as_lists.write_model(out)
    assert out.getvalue() == program_model(folder)


BAD_FILES = [
    ("fractional end point", {2: "2\n1 2 3 4 0 0\n5 6 12.5 8 0 0"}),
    ("end point beyond 32 bits", {0: "1\n2147483648 0 0 0 0 0"}),
    ("angle not finite", {2: "1\n1 2 3 4 nan 0"}),
    ("score too large", {2: "1\n1 2 3 4 0 1e301"}),
    ("count over the limit", {2: "501"}),
    ("file ends early", {6: "40\n1 2 3 4 0 0"}),
    ("bad count", {9: "x"}),
]


@pytest.mark.parametrize("case,parts", BAD_FILES, ids=[c for c, _ in BAD_FILES])
def test_bad_files_raise_the_programs_message(case, parts, tmp_path):
    folder = write_scene(tmp_path / "bad", parts)
    result = run([program("partsel_solve"), folder])
    assert result.returncode == 1 and result.stdout == b""
    message = result.stderr.decode().removeprefix("partsel_solve: ").rstrip("\n")
    assert message.startswith(str(folder) + "/part")
    with pytest.raises(ValueError) as caught:
        partsel.Scene.from_dir(folder)
    assert str(caught.value) == message


def test_bad_mask_and_missing_files(tmp_path):
    folder = write_scene(tmp_path / "mask", {}, "0 " * 2377)
    with pytest.raises(ValueError, match=re.escape(f"{folder}/mask.txt: ends after 2377 of 2500 values")):
        partsel.Scene.from_dir(folder)
    folder = write_scene(tmp_path / "token", {}, "0 " * 51 + "x")
    with pytest.raises(ValueError, match=re.escape(f'{folder}/mask.txt:1:103: expected a real for row 2, column 2, found "x"')):
        partsel.Scene.from_dir(folder)
    os.remove(folder / "part4.txt")
    with pytest.raises(OSError, match=re.escape(f"cannot open {folder}/part4.txt: No such file or directory")):
        partsel.Scene.from_dir(folder)
    with pytest.raises(OSError, match="cannot open the scene directory .*/nowhere: No such file or directory"):
        partsel.Scene.from_dir(tmp_path / "nowhere")


def good_parts():
    return [np.array([[10, 20, 30, 40, 0.5, -1.0], [1, 2, 3, 4, 0, 0]]) for _ in range(10)]


def with_value(part, candidate, field, value):
    parts = good_parts()
    parts[part][candidate, field] = value
    return parts


BAD_ARRAYS = [
    (with_value(2, 1, 2, 12.5), None,
     "parts[2][1, 2]: expected an integer from -2147483648 to 2147483647 for x2 of candidate 1 of part 2, found 12.5"),
    (with_value(0, 0, 1, 2.0**31), None,
     "parts[0][0, 1]: expected an integer from -2147483648 to 2147483647 for y1 of candidate 0 of part 0, found 2147483648"),
    (with_value(9, 1, 0, -2.0**31 - 1), None,
     "parts[9][1, 0]: expected an integer from -2147483648 to 2147483647 for x1 of candidate 1 of part 9, found -2147483649"),
    (with_value(3, 0, 3, np.nan), None,
     "parts[3][0, 3]: expected an integer from -2147483648 to 2147483647 for y2 of candidate 0 of part 3, found nan"),
    (with_value(4, 1, 4, np.inf), None,
     "parts[4][1, 4]: expected a finite real for angle of candidate 1 of part 4, found inf"),
    (with_value(5, 0, 4, np.nan), None,
     "parts[5][0, 4]: expected a finite real for angle of candidate 0 of part 5, found nan"),
    (with_value(6, 1, 5, -1e301), None,
     "parts[6][1, 5]: expected a real of magnitude at most 1e300 for score of candidate 1 of part 6, found -1e+301"),
    (with_value(7, 0, 5, np.nan), None,
     "parts[7][0, 5]: expected a real of magnitude at most 1e300 for score of candidate 0 of part 7, found nan"),
    (good_parts()[:9], None, "parts: expected 10 arrays, one per part, found 9"),
    (good_parts()[:1] + [np.zeros((501, 6))] + good_parts()[2:], None,
     "parts[1]: candidate count 501 is over the limit of 500"),
    (good_parts()[:8] + [np.zeros((3, 5))] + good_parts()[9:], None,
     "parts[8]: expected an array of shape (n, 6), found shape (3, 5)"),
    (good_parts()[:8] + [np.zeros(6)] + good_parts()[9:], None,
     "parts[8]: expected an array of shape (n, 6), found shape (6,)"),
    (good_parts()[:8] + [[["a"] * 6]] + good_parts()[9:], None, "parts[8]: expected an array of numbers"),
    (good_parts(), np.zeros((50, 49)), "mask: expected an array of shape (50, 50), found shape (50, 49)"),
    (good_parts(), np.zeros(2500), "mask: expected an array of shape (50, 50), found shape (2500,)"),
]


@pytest.mark.parametrize("parts,mask,message", BAD_ARRAYS, ids=[m.split(":")[0] + " " + m[-12:] for *_, m in BAD_ARRAYS])
def test_bad_arrays_raise_value_error_naming_the_place(parts, mask, message):
    with pytest.raises(ValueError) as caught:
        partsel.Scene.from_arrays(parts, np.zeros((50, 50)) if mask is None else mask)
    assert str(caught.value) == message


def test_extreme_good_values_are_taken():
    parts = good_parts()
    parts[0][0, :4] = [-2147483648, 2147483647, -0.0, 0]
    parts[0][0, 5] = 1e300
    parts[1][1, 5] = -1e300
    parts[2] = np.zeros((500, 6))
    parts[3] = np.empty((0, 6))
    scene = partsel.Scene.from_arrays(parts, np.zeros((50, 50)))
    assert scene.parts[0][0].tolist() == [-2147483648, 2147483647, 0, 0, 0.5, 1e300]
    assert not np.signbit(scene.parts[0][0, 2])  # as a file's "-0" reads
    assert [len(p) for p in scene.parts] == [2, 2, 500, 0, 2, 2, 2, 2, 2, 2]


@pytest.mark.parametrize("options", [[], ["--relax"]], ids=["integer", "relaxation"])
def test_solve_gives_the_programs_pose_and_figures(options):
    for folder in (EXAMPLE, SAMPLE):
        expected = program_json(folder, *options)
        scene = partsel.Scene.from_dir(folder)
        result = scene.solve(relax=bool(options))
        assert without_time(json.loads(result.to_json())) == without_time(expected)
        picked = [-1 if p["candidate"] is None else p["candidate"] for p in expected["parts"]]
        assert result.picked.dtype.kind == "i" and result.picked.tolist() == picked
        for name in ("objective", "bound", "gap", "link_costs", "credited_cells", "status", "engine", "model"):
            assert getattr(result, name) == expected[name], name
        assert result.status == "optimal" and result.solve_seconds >= 0
        text = repr(result)
        assert "optimal" in text and f"objective {expected['objective']!r}" in text and str(picked[0]) in text


def test_best_poses_and_margins_are_the_programs(tmp_path):
    folder = make_scene(tmp_path / "scene", 30, 4)
    expected = program_json(folder, "--best", "5", "--min-shift", "2.5", "--margins")
    scene = partsel.Scene.from_dir(folder)
    result = scene.solve(best=5, min_shift=2.5, margins=True)
    assert without_time(json.loads(result.to_json())) == without_time(expected)
    assert len(result.poses) == len(expected["poses"]) == 5
    for pose, record in zip(result.poses, expected["poses"]):
        assert pose.objective == record["objective"] and pose.status == "optimal" and pose.bound == pose.objective
        assert pose.picked.tolist() == [-1 if p["candidate"] is None else p["candidate"] for p in record["parts"]]
        assert pose.poses[0] == pose and pose.margins is None
    assert result.poses[0].picked.tolist() == result.picked.tolist()
    margins = [math.nan if p["margin"] is None else p["margin"] for p in expected["parts"]]
    assert result.margins.dtype == np.float64 and np.array_equal(result.margins, margins, equal_nan=True)
    record = result.to_dict()
    assert type(record["poses"][1]["rank"]) is int and all(type(p["margin"]) in (float, type(None))
                                                          for p in record["parts"])
    # Pickled and back, with the poses and margins.
    import pickle
    again = pickle.loads(pickle.dumps(result))
    assert again == result and len(again.poses) == 5 and np.array_equal(again.margins, result.margins, equal_nan=True)
    assert again != scene.solve(best=4, min_shift=2.5, margins=True)
    # Lists of the same length that differ in a pose are different values.
    near, apart = scene.solve(best=5), scene.solve(best=5, min_shift=30)
    assert [p.picked.tolist() for p in near.poses] != [p.picked.tolist() for p in apart.poses] and near != apart
    many = partsel.solve_many([folder], best=5, min_shift=2.5, margins=True)
    assert without_time(many[0].to_dict()) == without_time(result.to_dict())
    # A single solve lists itself and has no margins.
    single = scene.solve()
    assert single.margins is None and len(single.poses) == 1 and single.poses[0] == single
    assert single.picked.tolist() == result.picked.tolist()


def test_sample_scene_leaves_empty_parts_at_minus_one():
    result = partsel.Scene.from_dir(SAMPLE).solve()
    assert result.picked.tolist()[4:8] == [-1, -1, -1, -1]
    assert (result.picked[result.picked >= 0] >= 0).all()


def test_solve_arguments_are_checked():
    scene = partsel.Scene.from_dir(SAMPLE)
    with pytest.raises(ValueError, match='engine: expected "exact" or "cbc", found "glpk"'):
        scene.solve(engine="glpk")
    with pytest.raises(ValueError, match="time_limit"):
        scene.solve(time_limit=-1)
    with pytest.raises(ValueError, match="time_limit"):
        scene.solve(time_limit=math.nan)
    assert scene.solve(engine="cbc", time_limit=100).status == "optimal"
    for arguments, error, text in [({"best": 0}, ValueError, "best"), ({"best": 1001}, ValueError, "best"),
                                   ({"best": 2.0}, TypeError, "best"), ({"best": True}, TypeError, "best"),
                                   ({"min_shift": -1}, ValueError, "min_shift"),
                                   ({"min_shift": math.inf}, ValueError, "min_shift"),
                                   ({"min_shift": "1"}, TypeError, "min_shift"),
                                   ({"margins": 1}, TypeError, "margins"),
                                   ({"best": 2, "engine": "cbc"}, ValueError, "exact engine"),
                                   ({"margins": True, "relax": True}, ValueError, "exact engine")]:
        with pytest.raises(error, match=text):
            scene.solve(**arguments)


def test_failed_writes_raise_os_error(tmp_path):
    scene = partsel.Scene.from_dir(EXAMPLE)
    with pytest.raises(OSError) as caught:
        scene.write_model("/dev/full")
    assert caught.value.errno == 28
    with pytest.raises(IsADirectoryError):
        scene.write_model(tmp_path)
    with pytest.raises(FileNotFoundError):
        scene.write_model(tmp_path / "no" / "model.lp")

    class Refusing(io.RawIOBase):
        def writable(self):
            return True

        def write(self, piece):
            raise RuntimeError("refused")

    with pytest.raises(RuntimeError, match="refused"):
        scene.write_model(Refusing())
    result = scene.solve()
    with pytest.raises(OSError, match="cannot write .*/no/pose.svg: No such file or directory"):
        result.to_svg(tmp_path / "no" / "pose.svg")
    with pytest.raises(OSError, match="cannot write /dev/full: No space left on device"):
        result.to_svg("/dev/full")


def test_to_svg_draws_the_pose_with_a_title(tmp_path):
    scene = partsel.Scene.from_dir(EXAMPLE)
    result = scene.solve()
    result.to_svg(tmp_path / "pose.svg")
    svg = (tmp_path / "pose.svg").read_text()
    assert svg.startswith("<svg") and svg.endswith("</svg>\n")
    assert f"{EXAMPLE}: objective {result.objective:.10g}, optimal</text>" in svg
    # The program's picture byte for byte; the faint candidates only on request.
    for candidates, options in ((False, []), (True, ["--picture-candidates"])):
        result.to_svg(tmp_path / "python.svg", candidates=candidates)
        run([program("partsel_solve"), "--picture", tmp_path / "program.svg", *options, EXAMPLE], check=True)
        drawn = (tmp_path / "python.svg").read_bytes()
        assert drawn == (tmp_path / "program.svg").read_bytes()
        assert (b'<g class="candidates"' in drawn) == candidates
    with pytest.raises(TypeError, match="candidates"):
        result.to_svg(tmp_path / "x.svg", candidates="yes")
    named = partsel.Scene.from_arrays(scene.parts, scene.mask, name="frame <7> & more")
    named.solve().to_svg(tmp_path / "named.svg")
    assert "frame &lt;7&gt; &amp; more: objective" in (tmp_path / "named.svg").read_text()


def test_threads_solve_and_write_side_by_side(tmp_path):
    folders = [make_scene(tmp_path / f"s{seed}", 8, seed) for seed in range(1, 7)]
    scenes = [partsel.Scene.from_dir(f) for f in folders]
    alone = [s.solve().to_json() for s in scenes]
    models = [program_model(f) for f in folders]
    results = [None] * len(scenes)
    written = [None] * len(scenes)

    def work(i):
        results[i] = scenes[i].solve().to_json()
        out = io.BytesIO()
        scenes[i].write_model(out)
        written[i] = out.getvalue()

    threads = [threading.Thread(target=work, args=(i,)) for i in range(len(scenes))]
    for t in threads:
        t.start()
    for t in threads:
        t.join()
    strip = lambda line: re.sub(r'"solve_seconds": [^}]*', "", line)
    assert [strip(r) for r in results] == [strip(r) for r in alone]
    assert written == models


def test_the_gil_is_released_while_solving(tmp_path):
    # Another thread runs Python code while a solve is under way: many times,
    # not just once or twice between the worker's clock and its call.
    scene = partsel.Scene.from_dir(make_scene(tmp_path / "scene", 60, 3))
    span = {}
    ticks = []

    def solve():
        span["start"] = time.monotonic()
        scene.solve(engine="cbc")
        span["end"] = time.monotonic()

    worker = threading.Thread(target=solve)
    worker.start()
    while worker.is_alive():
        ticks.append(time.monotonic())
        time.sleep(0.001)
    worker.join()
    assert sum(span["start"] < t < span["end"] for t in ticks) >= 5


def test_the_gil_is_released_while_writing_to_a_path(tmp_path):
    # Opening a named pipe for writing blocks until a reader opens it; here
    # the reader is this very thread, so a held GIL would deadlock (and the
    # test would fail by ctest's timeout).
    fifo = tmp_path / "pipe"
    os.mkfifo(fifo)
    scene = partsel.Scene.from_dir(SAMPLE)
    errors = []

    def write():
        try:
            scene.write_model(fifo)
        except Exception as error:  # noqa: BLE001 - reported below
            errors.append(error)

    worker = threading.Thread(target=write)
    worker.start()
    with open(fifo, "rb") as pipe:
        text = pipe.read()
    worker.join()
    assert not errors and text == program_model(SAMPLE)


def crowded_scene():
    """Candidates scattered over a block of positive cells: at 500 per part a
    scene that takes the engine many seconds, so that a stop comes first."""
    rng = np.random.default_rng(1)
    parts = []
    for _ in range(10):
        x, y = rng.integers(60, 321, 500), rng.integers(60, 301, 500)
        angle, length = rng.uniform(-math.pi, math.pi, 500), rng.uniform(20, 80, 500)
        parts.append(np.column_stack([x, y, np.round(x + length * np.cos(angle)),
                                      np.round(y - length * np.sin(angle)), np.round(angle, 6),
                                      np.round(rng.uniform(-1, 3, 500), 4)]))
    mask = np.zeros((50, 50))
    mask[16:35, 16:35] = 1
    return partsel.Scene.from_arrays(parts, mask, name="crowded")


def test_a_stop_event_ends_the_solve_with_the_best_pose_so_far():
    scene = crowded_scene()
    stop = threading.Event()
    timer = threading.Timer(0.3, stop.set)
    timer.start()
    result = scene.solve(stop=stop)
    timer.join()
    assert result.status == "stopped"
    assert result.bound <= result.objective
    assert min(result.picked) >= 0
    with pytest.raises(TypeError, match="stop: expected None or an object with is_set"):
        scene.solve(stop=1)


def test_ctrl_c_stops_a_solve_and_raises_keyboard_interrupt():
    import signal

    scene = crowded_scene()
    timer = threading.Timer(0.3, os.kill, (os.getpid(), signal.SIGINT))
    timer.start()
    try:
        with pytest.raises(KeyboardInterrupt):
            scene.solve()
    finally:
        timer.join()
    # The module and the scene still work after it.
    assert scene.solve(time_limit=0).status == "stopped"
