# partsel_solve as a user runs it: several scenes in one run, -j, JSON Lines
# read back as data, tables under the folders' names, pictures, --help and
# usage errors.
import json
import math
import os
import re
import shutil
import subprocess
from pathlib import Path

import pytest

from conftest import EXAMPLE, make_scene, program, run, write_scene

SOLVE = program("partsel_solve")

# Half-width and half-height of each part's box.
BOXES = [(40, 60), (40, 40), (21, 5), (22, 5), (21, 5), (22, 5), (30, 13), (33, 9), (30, 13), (33, 9)]


def json_lines(output):
    text = output.decode()
    assert text.endswith("\n")
    return [json.loads(line) for line in text.split("\n")[:-1]]


def without_times(records):
    return [{k: v for k, v in r.items() if k != "solve_seconds"} for r in records]


@pytest.fixture(scope="module")
def dataset(tmp_path_factory):
    """Six small scenes, one of them broken in a way the reader reports."""
    root = tmp_path_factory.mktemp("dataset")
    folders = [make_scene(root / f"scene{seed}", 12, seed) for seed in (1, 2, 3, 4, 5)]
    broken = root / "broken"
    shutil.copytree(folders[0], broken)
    (broken / "part4.txt").write_text("2\n1 2 3 4 0 0\n5 6 7.5 8 0 0\n")
    folders.insert(2, broken)
    return root, folders


def test_json_lines_one_object_per_scene_in_order_and_a_failure_in_its_place(dataset):
    root, folders = dataset
    result = run([SOLVE, "--json", *folders])
    assert result.returncode == 1
    error = f'{folders[2]}/part4.txt:3:5: expected an integer from -2147483648 to 2147483647 for x2 of candidate 1, found "7.5"'
    assert result.stderr.decode() == f"partsel_solve: {error}\n"
    records = json_lines(result.stdout)
    assert [r["scene"] for r in records] == [str(f) for f in folders]
    assert records[2] == {"scene": str(folders[2]), "error": error}
    for folder, record in zip(folders, records):
        if folder.name == "broken":
            continue
        alone = run([SOLVE, "--json", folder], check=True)
        assert without_times(json_lines(alone.stdout)) == without_times([record])
        assert record["status"] == "optimal" and record["engine"] == "exact"
        truth = [int(line.split()[1]) for line in (folder / "truth.txt").read_text().splitlines()]
        assert len(truth) == 10 and len(record["parts"]) == 10


@pytest.mark.parametrize("engine", ["exact", "cbc"])
def test_every_job_count_gives_the_same_output(dataset, engine):
    _, folders = dataset
    outputs = {}
    for jobs in (1, 2, 3, 8):
        result = run([SOLVE, "--json", "--engine", engine, "-j", jobs, *folders])
        assert result.returncode == 1
        outputs[jobs] = (without_times(json_lines(result.stdout)), result.stderr)
    assert outputs[2] == outputs[1] and outputs[3] == outputs[1] and outputs[8] == outputs[1]
    tables = {jobs: run([SOLVE, "--jobs", jobs, *folders]) for jobs in (1, 4)}
    strip = lambda out: re.sub(rb"solve time .*\n", b"", out)
    assert strip(tables[1].stdout) == strip(tables[4].stdout)


def test_tables_stand_under_their_folders_names(dataset):
    _, folders = dataset
    chosen = [folders[0], folders[2], folders[1]]
    result = run([SOLVE, *chosen])
    assert result.returncode == 1 and result.stderr.decode().startswith(f"partsel_solve: {folders[2]}/part4.txt:3:5:")
    alone = [run([SOLVE, f], check=True).stdout.decode() for f in (folders[0], folders[1])]
    strip = lambda text: re.sub(r"solve time .*\n", "", text)
    expected = f"==> {folders[0]} <==\n{alone[0]}\n==> {folders[1]} <==\n{alone[1]}"
    assert strip(result.stdout.decode()) == strip(expected)
    # One scene: the table alone, as before.
    assert not alone[0].startswith("==>") and alone[0].startswith("part role")


INTEGER_FIELDS = {"part", "candidate", "x1", "y1", "x2", "y2", "nodes"}


@pytest.mark.parametrize("options", [[], ["--relax"], ["--time-limit", "0"]], ids=["integer", "relaxed", "stopped"])
def test_json_reals_are_reals_in_their_shortest_form_and_counts_integers(stopped_scene, options):
    """One type per field whatever its value: a real is written as Python's
    repr writes it (0.0, not 0), so that pandas and jq type a column alike."""
    result = run([SOLVE, "--json", *options, EXAMPLE, stopped_scene])
    assert result.returncode == (3 if options == ["--time-limit", "0"] else 0), result.stderr.decode()
    text = result.stdout.decode()
    numbers = re.findall(r'"([a-z_0-9]+)": (-?[0-9][^,}\]]*)', text)
    assert len(numbers) > 120
    integer_cells = "--relax" not in options
    for key, number in numbers:
        if key in INTEGER_FIELDS or (key == "credited_cells" and integer_cells):
            assert re.fullmatch(r"-?[0-9]+", number), (key, number)
        else:
            assert number == repr(float(number)), (key, number)
    records = json_lines(result.stdout)
    assert all(type(r[key]) is float for r in records for key in ("objective", "bound", "gap", "link_costs"))
    assert all(type(r["credited_cells"]) is (int if integer_cells else float) for r in records)
    if not options:
        assert '"score": -0.6748}' in text and '"x1": 183, ' in text and '"gap": 0.0, ' in text
        assert records[0]["objective"] == pytest.approx(-7458.4816473, abs=1e-9)


EXAMPLE_TABLE = """\
part role            candidate  value      x1      y1      x2      y2      angle      score
0    root                   30      1     183     136     197     256   0.113041    -0.6748
1    head                    0      1     174      57     183     136   0.113041    -0.5416
2    upper-leg-left         32      1     167     259     159     300    -1.7541     0.1805
3    lower-leg-left         39      1     159     300     150     343   -1.78754    -0.6148
4    upper-leg-right         6      1     227     253     239     293   -1.29193    -0.1841
5    lower-leg-right         3      1     239     293     260     332   -1.06552     0.0786
6    upper-arm-left         20      1     183     136     126     156    3.47928      0.289
7    lower-arm-left         26      1     126     156      60     161    3.22189    -0.0837
8    upper-arm-right        33      1     183     136     236     164  -0.486698     0.2885
9    lower-arm-right        15      1     236     164     290     201  -0.601728     0.4825

model           integer
engine          exact
objective       -7458.481647
bound           -7458.481647
gap             0
link costs      1.5183527
credited cells  373
status          optimal
search nodes    1
solve time      T s
"""


def test_the_example_scene_as_table_and_json_line():
    # Whole outputs: the tethered part's chosen candidate is number 0, whose
    # value must read 1 like every other part's.
    table = run([SOLVE, EXAMPLE], check=True).stdout.decode()
    assert re.sub(r"solve time      [0-9]+\.[0-9]{3} s", "solve time      T s", table) == EXAMPLE_TABLE
    line = run([SOLVE, "--json", EXAMPLE], check=True).stdout.decode()
    parts = []
    for row in EXAMPLE_TABLE.splitlines()[1:11]:
        part, *_, candidate, value, x1, y1, x2, y2, angle, score = row.split()
        parts.append(f'{{"part": {part}, "role": "{row.split()[1]}", "candidate": {candidate}, "value": {value}.0, '
                     f'"x1": {x1}, "y1": {y1}, "x2": {x2}, "y2": {y2}, "angle": ANGLE, "score": {score}}}')
    angles = [a for a in re.findall(r'"angle": ([^,]*),', line)]
    expected = (f'{{"scene": "{EXAMPLE}", "model": "integer", "engine": "exact", "parts": [{", ".join(parts)}], '
                '"objective": -7458.4816473, "bound": -7458.4816473, "gap": 0.0, "link_costs": 1.5183527, '
                '"credited_cells": 373, "status": "optimal", "nodes": 1, "solve_seconds": T}\n')
    for angle in angles:
        expected = expected.replace("ANGLE", angle, 1)
    assert re.sub(r'"solve_seconds": [0-9.e-]+}', '"solve_seconds": T}', line) == expected
    # The angles, at six decimals in the part files, read back in full.
    truth = [line.split()[4] for line in (EXAMPLE / "part1.txt").read_text().splitlines()[1:]]
    assert angles[0] == truth[30].rstrip("0")


@pytest.fixture(scope="module")
def stopped_scene(tmp_path_factory):
    """A scene whose search, given no time, stops with a bound below its pose."""
    return make_scene(tmp_path_factory.mktemp("stopped") / "scene", 200, 5, "--no-truth")


def test_a_stopped_search_reports_its_bound_and_gap_in_the_table(stopped_scene, tmp_path):
    # A run in which a solve stopped on its time limit exits 3, one in which a
    # scene also failed 1.
    stopped = run([SOLVE, "--json", "--time-limit", "0", stopped_scene])
    assert stopped.returncode == 3 and stopped.stderr == b""
    record = json_lines(stopped.stdout)[0]
    stopped = run([SOLVE, "--time-limit", "0", stopped_scene])
    assert stopped.returncode == 3
    table = stopped.stdout.decode()
    assert run([SOLVE, "--time-limit=0", stopped_scene, tmp_path / "missing"]).returncode == 1
    assert run([SOLVE, "--time-limit=0", "--engine=cbc", EXAMPLE]).returncode == 3
    figures = dict(re.findall(r"^([a-z ]+?)  +(.*)$", table.split("\n\n")[1], re.M))
    assert record["status"] == figures["status"] == "stopped"
    assert figures["objective"] == f"{record['objective']:.10g}"
    assert figures["bound"] == f"{record['bound']:.10g}" and figures["gap"] == f"{record['gap']:.3g}"
    optimum = json_lines(run([SOLVE, "--json", stopped_scene], check=True).stdout)[0]
    assert optimum["status"] == "optimal"
    assert record["bound"] < optimum["objective"] - 1 and optimum["objective"] < record["objective"]
    gap = (record["objective"] - record["bound"]) / max(1, abs(record["objective"]))
    assert record["gap"] == pytest.approx(gap, rel=1e-12)


@pytest.mark.parametrize("limit", ["1e10", "1e300", "1.7976931348623157e308", "1e400", "inf", "Infinity", "3600"])
def test_a_time_limit_of_any_size_is_at_most_that_long(stopped_scene, limit):
    # 1e10 s lies past what the clock counts: it must not stop the search at once.
    for engine in ("exact", "cbc"):
        if engine == "cbc" and limit not in ("1e10", "1e300"):
            continue
        record = json_lines(run([SOLVE, "--json", "--engine", engine, "--time-limit", limit, stopped_scene],
                                check=True).stdout)[0]
        assert record["status"] == "optimal" and record["gap"] == 0, (engine, limit)


def mask_cells(folder):
    values = [float(v) for v in (folder / "mask.txt").read_text().split()]
    return {(i // 50 + 1, i % 50 + 1) for i, v in enumerate(values) if v > 0}


def test_the_picture_shades_the_masks_positive_cells(tmp_path):
    run([SOLVE, "--picture", tmp_path / "pose.svg", EXAMPLE], check=True)
    svg = (tmp_path / "pose.svg").read_text()
    group = re.search(r'<g class="mask-cells" fill="#cccccc" shape-rendering="crispEdges">\n(.*?)</g>', svg, re.S).group(1)
    rects = re.findall(r'<rect x="([0-9.]+)" y="([0-9.]+)" width="([0-9.]+)" height="([0-9.]+)"/>\n', group)
    assert len(rects) == group.count("\n")
    width, height = 377 / 50, 365 / 50
    shaded = set()
    for x, y, w, h in rects:
        column, row = round(float(x) / width) + 1, round(float(y) / height) + 1
        assert (float(x), float(y), float(w), float(h)) == pytest.approx(
            ((column - 1) * width, (row - 1) * height, width, height), abs=0.006)
        shaded.add((row, column))
    cells = mask_cells(EXAMPLE)
    assert len(shaded) == len(rects) and shaded == cells
    # Negative cells and the zeros around them are left white.
    assert any(float(v) < 0 for v in (EXAMPLE / "mask.txt").read_text().split())


def read_polygons(svg, group_class):
    group = re.search(rf'<g class="{group_class}" fill="none"[^>]*>(.*?)</g>', svg, re.S)
    if group is None:
        return []
    group = group.group(1)
    found = []
    for points, colour in re.findall(r'<polygon points="([^"]*)" stroke="([^"]*)"/>', group):
        found.append(([tuple(map(float, p.split(","))) for p in points.split()], colour))
    return found


# The roles as the scene generator places the parts, sides as the image shows them.
ROLES = ["root", "head", "upper-leg-left", "lower-leg-left", "upper-leg-right", "lower-leg-right",
         "upper-arm-left", "lower-arm-left", "upper-arm-right", "lower-arm-right"]
SVG = "{http://www.w3.org/2000/svg}"
# A width that no common sans-serif face exceeds for these texts, per character
# and font size: wider than the picture's own estimate, so its layout is held
# to a stricter rule than it uses.
CHAR_WIDTH = 0.65


def legend_entries(svg):
    """The legend as data: per entry its swatch (tag and attributes) and its
    text with the box the text takes at CHAR_WIDTH."""
    import xml.etree.ElementTree as ET
    root = ET.fromstring(svg)
    legend = next(g for g in root.iter(SVG + "g") if g.get("class") == "legend")
    size = float(legend.get("font-size"))
    entries = []
    for entry in legend.findall(SVG + "g"):
        assert entry.get("class") == "legend-entry"
        swatch, text = list(entry)
        x, y = float(text.get("x")), float(text.get("y"))
        box = (x, y - size, x + CHAR_WIDTH * size * len(text.text), y + 0.25 * size)
        if swatch.tag == SVG + "circle":
            cx, cy, r = (float(swatch.get(k)) for k in ("cx", "cy", "r"))
            swatch_box = (cx - r, cy - r, cx + r, cy + r)
        else:
            sx, sy = float(swatch.get("x")), float(swatch.get("y"))
            swatch_box = (sx, sy, sx + float(swatch.get("width")), sy + float(swatch.get("height")))
        entries.append({"text": text.text, "tag": swatch.tag[len(SVG):], "attributes": swatch.attrib,
                        "box": box, "swatch": swatch_box})
    return entries, float(root.get("viewBox").split()[2])


def overlap(a, b):
    return a[0] < b[2] and b[0] < a[2] and a[1] < b[3] and b[1] < a[3]


@pytest.mark.parametrize("candidates", [False, True], ids=["plain", "with-candidates"])
def test_picture_boxes_title_and_legend(tmp_path, candidates):
    picture = tmp_path / "pose.svg"
    result = run([SOLVE, "--json", "--picture", picture, *(["--picture-candidates"] if candidates else []), EXAMPLE],
                 check=True)
    record = json_lines(result.stdout)[0]
    svg = picture.read_text()
    chosen = read_polygons(svg, "chosen")
    assert len(chosen) == 10
    for part, (corners, _) in zip(record["parts"], chosen):
        hw, hh = BOXES[part["part"]]
        a = part["angle"]
        cx, cy = (part["x1"] + part["x2"]) / 2, (part["y1"] + part["y2"]) / 2
        ux, uy = math.cos(a), -math.sin(a)  # the box's own x axis
        vx, vy = math.sin(a), math.cos(a)  # and its y axis
        expected = [(cx + sx * hw * ux + sy * hh * vx, cy + sx * hw * uy + sy * hh * vy)
                    for sx, sy in ((1, 1), (1, -1), (-1, -1), (-1, 1))]
        flat = lambda points: [c for point in sorted(points) for c in point]
        assert flat(corners) == pytest.approx(flat(expected), abs=0.006), part
    # Every candidate faintly, only when asked.
    assert len(read_polygons(svg, "candidates")) == (400 if candidates else 0)
    assert f"<text x=\"4\" y=\"15\" font-size=\"11\">{EXAMPLE}: objective -7458.481647, optimal</text>" in svg

    entries, width = legend_entries(svg)
    marks = ["positive mask cell", *(["candidate box"] if candidates else []), "joint"]
    assert [e["text"] for e in entries] == ROLES + marks
    assert [part["role"] for part in record["parts"]] == ROLES
    # Each part's entry has its box's colour, every colour its own.
    colours = [colour for _, colour in chosen]
    assert [e["attributes"]["stroke"] for e in entries[:10]] == colours and len(set(colours)) == 10
    by_text = {e["text"]: e for e in entries}
    assert by_text["positive mask cell"]["attributes"]["fill"] == "#cccccc"
    assert by_text["joint"]["tag"] == "circle"
    if candidates:
        assert by_text["candidate box"]["attributes"]["stroke-opacity"] == "0.25"
    # No two texts or swatches overlap, and all stay inside the picture.
    boxes = [e["box"] for e in entries] + [e["swatch"] for e in entries]
    for i, a in enumerate(boxes):
        assert 0 <= a[0] and a[2] <= width, a
        for b in boxes[i + 1:]:
            assert not overlap(a, b), (a, b)
    # The legend wraps to further rows rather than running off the frame.
    assert len({e["box"][1] for e in entries}) >= 2


def test_pictures_for_many_scenes_by_folder_and_by_pattern(dataset, tmp_path):
    _, folders = dataset
    good = [f for f in folders if f.name != "broken"][:3]
    out = tmp_path / "pictures"
    out.mkdir()
    run([SOLVE, "--json", "-j", 2, "--picture", out, *good], check=True)
    assert sorted(p.name for p in out.iterdir()) == sorted(f"{f.name}.svg" for f in good)
    run([SOLVE, "--picture", f"{tmp_path}/pose-{{}}.svg", *good], check=True)
    for folder in good:
        svg = (tmp_path / f"pose-{folder.name}.svg").read_text()
        assert f">{folder}: objective " in svg
    # "." is named after the folder it stands for.
    run([SOLVE, "--picture", f"{tmp_path}/{{}}.svg", "."], cwd=good[0], check=True)
    assert (tmp_path / f"{good[0].name}.svg").exists()


def test_a_picture_that_cannot_be_written_fails_the_run(dataset, tmp_path):
    _, folders = dataset
    full = tmp_path / "full.svg"
    full.symlink_to("/dev/full")
    result = run([SOLVE, "--json", "--picture", full, EXAMPLE])
    assert result.returncode == 1
    assert result.stderr.decode() == f"partsel_solve: cannot write {full}: No space left on device\n"
    assert json_lines(result.stdout) == [{"scene": str(EXAMPLE), "error": f"cannot write {full}: No space left on device"}]
    # A folder that is missing, or a file in its place, is found before any solving.
    (tmp_path / "file").write_text("")
    for pattern, reason in [(f"{tmp_path}/missing/{{}}.svg", "No such file or directory"),
                            (f"{tmp_path}/file/{{}}.svg", "Not a directory")]:
        result = run([SOLVE, "--picture", pattern, folders[0], folders[1]])
        assert result.returncode == 1 and result.stdout == b""
        first = pattern.replace("{}", folders[0].name)
        assert result.stderr.decode() == f"partsel_solve: cannot write {first}: {reason}\n"
    result = run([SOLVE, "--picture", tmp_path, EXAMPLE])
    assert result.returncode == 0 and (tmp_path / "scene.svg").exists()


TIME_LIMIT_REFUSED = "--time-limit takes a number of seconds (digits, a fraction, an exponent) or inf, not "
USAGE_ERRORS = [
    (["--frobnicate"], "unknown option --frobnicate"),
    (["--picture"], "--picture needs a value"),
    (["--picture", ""], "--picture needs a value"),
    (["-j"], "-j needs a value"),
    (["-j", "0"], '-j takes a number of scenes from 1 to 4096, not "0"'),
    (["--jobs", "2x"], '--jobs takes a number of scenes from 1 to 4096, not "2x"'),
    (["--engine", "glpk"], '--engine takes exact or cbc, not "glpk"'),
    (["--time-limit", "-1"], TIME_LIMIT_REFUSED + '"-1"'),
    (["--time-limit", "0x10"], TIME_LIMIT_REFUSED + '"0x10"'),
    (["--time-limit", " 5"], TIME_LIMIT_REFUSED + '" 5"'),
    (["--time-limit", "5 "], TIME_LIMIT_REFUSED + '"5 "'),
    (["--time-limit", "+5"], TIME_LIMIT_REFUSED + '"+5"'),
    (["--time-limit", "nan"], TIME_LIMIT_REFUSED + '"nan"'),
    (["--time-limit", "1e"], TIME_LIMIT_REFUSED + '"1e"'),
    (["--time-limit", "e3"], TIME_LIMIT_REFUSED + '"e3"'),
    (["--time-limit", "."], TIME_LIMIT_REFUSED + '"."'),
    (["--time-limit", "1,5"], TIME_LIMIT_REFUSED + '"1,5"'),
    (["--time-limit", ""], TIME_LIMIT_REFUSED + '""'),
    (["--picture", "one.svg", "a", "b"], "--picture one.svg names one file for 2 scenes: give a folder or a pattern with {}"),
    (["--picture", "{}.svg", "x/s1", "y/s1/"], "--picture gives scenes x/s1 and y/s1/ the same file s1.svg"),
    # A picture is SVG, and its name says so.
    (["--picture", "pose.png"], "--picture pose.png: the picture's name must end in .svg"),
    (["--picture=/dev/stdout"], "--picture /dev/stdout: the picture's name must end in .svg"),
    (["--picture", "out/{}.png", "a", "b"], "--picture out/{}.png: the picture's name must end in .svg"),
    (["--picture", "out/{}", "a", "b"], "--picture out/{}: the picture's name must end in .svg"),
    (["--picture", "dir/.svg"], "--picture dir/.svg: the picture's name must end in .svg"),
    # Flags take no value, joined or not.
    (["--json=yes"], "--json takes no value"),
    (["--jobs="], '--jobs takes a number of scenes from 1 to 4096, not ""'),
    (["-jx"], '-j takes a number of scenes from 1 to 4096, not "x"'),
    (["--time-limit=-1"], TIME_LIMIT_REFUSED + '"-1"'),
    (["--engine=glpk"], '--engine takes exact or cbc, not "glpk"'),
    (["--jsonx"], "unknown option --jsonx"),
    (["-x"], "unknown option -x"),
    # The k best poses and the margins.
    (["--best", "0"], '--best takes a number of poses from 1 to 1000, not "0"'),
    (["--best=1001"], '--best takes a number of poses from 1 to 1000, not "1001"'),
    (["--best", "2.5"], '--best takes a number of poses from 1 to 1000, not "2.5"'),
    (["--min-shift", "-1"], '--min-shift takes a number of pixels (digits, a fraction, an exponent), not "-1"'),
    (["--min-shift=inf"], '--min-shift takes a number of pixels (digits, a fraction, an exponent), not "inf"'),
    (["--min-shift", "1e999"], '--min-shift takes a number of pixels (digits, a fraction, an exponent), not "1e999"'),
    (["--margins=1"], "--margins takes no value"),
    (["--best", "3", "--engine", "cbc"], "--best and --margins need the exact engine and the integer model"),
    (["--relax", "--margins"], "--best and --margins need the exact engine and the integer model"),
]


@pytest.mark.parametrize("arguments,reason", USAGE_ERRORS, ids=[r for _, r in USAGE_ERRORS])
def test_usage_errors_exit_2_on_stderr(arguments, reason):
    result = run([SOLVE, *arguments])
    assert result.returncode == 2 and result.stdout == b""
    lines = result.stderr.decode().splitlines()
    assert lines[0] == f"partsel_solve: {reason}" and lines[1].startswith("usage: partsel_solve ")


def test_the_best_poses_and_the_margins_in_json_and_table(tmp_path):
    folder = make_scene(tmp_path / "scene", 40, 3)
    single = json_lines(run([SOLVE, "--json", folder], check=True).stdout)
    # --best 1 is the default run, byte for byte but the time.
    assert without_times(json_lines(run([SOLVE, "--json", "--best=1", folder], check=True).stdout)) == \
        without_times(single)
    record = json_lines(run([SOLVE, "--json", "--best", "6", "--min-shift", "4.5", "--margins", folder],
                            check=True).stdout)[0]
    poses = record["poses"]
    assert len(poses) == 6 and [p["rank"] for p in poses] == list(range(1, 7))
    assert all(p["proven"] for p in poses) and record["status"] == "optimal" and record["next_bound"] is None
    # The first pose is the single solve's, the top-level parts are its.
    assert poses[0]["objective"] == record["objective"] == single[0]["objective"]
    assert [{k: v for k, v in part.items() if k != "margin"} for part in record["parts"]] == \
        single[0]["parts"] == poses[0]["parts"]
    objectives = [p["objective"] for p in poses]
    assert objectives == sorted(objectives)
    # No two listed poses lie within 4.5 pixels at every end point of every part.
    for i in range(len(poses)):
        for j in range(i):
            assert any(max(math.hypot(a["x1"] - b["x1"], a["y1"] - b["y1"]),
                           math.hypot(a["x2"] - b["x2"], a["y2"] - b["y2"])) > 4.5
                       for a, b in zip(poses[i]["parts"], poses[j]["parts"]) if a["candidate"] is not None)
    margins = [part["margin"] for part in record["parts"]]
    assert all(m is None or (isinstance(m, float) and m >= 0) for m in margins) and any(m for m in margins)
    table = run([SOLVE, "--best", "6", "--min-shift", "4.5", "--margins", folder], check=True).stdout.decode()
    assert table.splitlines()[0].endswith("     margin")
    ranked = table[table.index("\nposes           6, 6 proven\nrank objective"):].splitlines()[3:]
    assert [float(line.split()[1]) for line in ranked] == pytest.approx(objectives, rel=1e-9)
    assert [int(line.split()[2]) for line in ranked] == [p["parts"][0]["candidate"] for p in poses]


def test_help_goes_to_stdout_with_status_0():
    for flag in ("--help", "-h"):
        result = run([SOLVE, flag, "--frobnicate"])
        assert result.returncode == 0 and result.stderr == b""
        text = result.stdout.decode()
        assert text.startswith("usage: partsel_solve ") and "-j N, --jobs=N" in text and "Exit status" in text
        # The forms --time-limit takes, as the table above and the one below hold them to.
        assert ("S is\n                       digits with an optional fraction and exponent (5, 0.25, 1e3), or\n"
                "                       inf (or infinity) for no limit, the default\n") in text
        assert "3 when none failed but a\nsolve stopped on its time limit" in text


def test_scene_names_are_escaped_in_json(tmp_path):
    folder = tmp_path / 'odd "name"\\\t\u00e9'
    shutil.copytree(EXAMPLE, folder)
    line = run([SOLVE, "--json", folder], check=True).stdout
    assert line.startswith(b'{"scene": "' + str(tmp_path).encode() + b'/odd \\"name\\"\\\\\\u0009\xc3\xa9", ')
    assert json_lines(line)[0]["scene"] == str(folder)


def test_scene_names_that_are_not_utf8_come_back_byte_for_byte(tmp_path):
    # Each byte outside valid UTF-8 is the lone surrogate U+DC80 to U+DCFF
    # that stands for it, as os.fsdecode has it: x\xff and x\xc3\xbf ("x\u00ff")
    # stay apart, and os.fsencode gives every name back.
    root = tmp_path.as_posix().encode()
    names = [b"x\xff", b"x\xc3\xbf", b"caf\xe9", b"\xc3", b"\xed\xa0\x80", b"a\\udcff", b"\xf4\x90\x80\x80"]
    folders = [root + b"/" + name for name in names]
    for folder in folders:
        shutil.copytree(EXAMPLE, os.fsdecode(folder))
    broken = root + b"/broken\xfe"
    (Path(os.fsdecode(broken))).mkdir()
    result = run([SOLVE, "--json", *folders, broken])
    assert result.returncode == 1
    lines = result.stdout.split(b"\n")[:-1]
    assert lines[0].startswith(b'{"scene": "' + root + b'/x\\udcff", ')
    assert lines[1].startswith(b'{"scene": "' + root + b'/x\xc3\xbf", ')
    assert lines[2].startswith(b'{"scene": "' + root + b'/caf\\udce9", ')
    assert lines[5].startswith(b'{"scene": "' + root + b'/a\\\\udcff", ')
    records = [json.loads(line) for line in lines]
    assert [os.fsencode(r["scene"]) for r in records] == folders + [broken]
    assert len({r["scene"] for r in records}) == len(records)
    assert os.fsencode(records[-1]["error"]).startswith(b"cannot open " + broken + b"/part1.txt: ")


def test_messages_show_control_bytes_and_bytes_outside_utf8_as_escapes(tmp_path):
    # One failed scene, one line, whatever its folder's name holds.
    odd = tmp_path.as_posix().encode() + b"/new\nline\ttab\x01\x7f\xff\xc3\xa9"
    shown = tmp_path.as_posix() + "/new\\x0aline\\x09tab\\x01\\x7f\\xff\u00e9"
    shutil.copytree(EXAMPLE, os.fsdecode(odd))
    (Path(os.fsdecode(odd)) / "part4.txt").write_text("1\n1 2 3\n")
    cases = [
        ([odd], 1, f"{shown}/part4.txt: ends after 0 of 1 candidates"),
        (["-j", "2", odd, odd + b"/missing"], 1,
         f"{shown}/part4.txt: ends after 0 of 1 candidates\n"
         f"partsel_solve: cannot open the scene directory {shown}/missing: No such file or directory"),
        (["--picture", odd + b"/no/{}.svg", odd], 1,
         f"cannot write {shown}/no/new\\x0aline\\x09tab\\x01\\x7f\\xff\u00e9.svg: No such file or directory"),
        (["--picture", "{}.svg", odd, odd + b"/"], 2,
         f"--picture gives scenes {shown} and {shown}/ the same file new\\x0aline\\x09tab\\x01\\x7f\\xff\u00e9.svg"),
        ([b"--engine", b"\x1b[31m"], 2, '--engine takes exact or cbc, not "\\x1b[31m"'),
    ]
    for arguments, status, message in cases:
        result = run([SOLVE, *arguments])
        assert result.returncode == status, arguments
        expected = f"partsel_solve: {message}\n"
        if status == 2:
            assert result.stderr.decode().startswith(expected + "usage: partsel_solve ")
        else:
            assert result.stderr.decode() == expected


def test_empty_parts_and_a_lone_scene_folder(tmp_path):
    folder = write_scene(tmp_path / "lone", {0: "1\n100 40 100 160 0 1.5"}, " ".join(["0"] * 2499 + ["1"]))
    record = json_lines(run([SOLVE, "--json"], cwd=folder, check=True).stdout)[0]
    assert record["scene"] == "."
    assert [p["candidate"] for p in record["parts"]] == [0] + [None] * 9
    assert record["credited_cells"] == 1 and record["objective"] == -20
    # In the table an empty part fills every column with "-", so awk's fields are the columns.
    rows = run([SOLVE], cwd=folder, check=True).stdout.decode().split("\n\n")[0].splitlines()
    assert all(len(row.split()) == 10 for row in rows)
    assert rows[1].split()[:3] == ["0", "root", "0"]
    assert [row.split() for row in rows[2:]] == [[str(p), ROLES[p]] + ["-"] * 8 for p in range(1, 10)]


@pytest.mark.parametrize("jobs", [1, 3])
def test_a_report_that_cannot_be_written_fails_the_run(dataset, jobs):
    _, folders = dataset
    with open("/dev/full", "wb") as full:
        result = subprocess.run([SOLVE, "--json", "-j", str(jobs), *map(str, folders)], stdout=full,
                                stderr=subprocess.PIPE)
    assert result.returncode == 1
    assert result.stderr.decode() == "partsel_solve: cannot write the report: No space left on device\n"


def test_long_runs_keep_order_past_the_workers_lead(dataset):
    # More scenes than the workers may run ahead of the printing (64 a job).
    _, folders = dataset
    many = [str(f) for f in folders] * 30
    one = subprocess.run([SOLVE, "--json", *many], capture_output=True, timeout=120)
    two = subprocess.run([SOLVE, "--json", "-j", "2", *many], capture_output=True, timeout=120)
    assert one.returncode == two.returncode == 1
    assert without_times(json_lines(two.stdout)) == without_times(json_lines(one.stdout))
    assert len(json_lines(two.stdout)) == 180 and two.stderr == one.stderr
