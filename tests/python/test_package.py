# The package as plain data and as a library: pickling and copying, to_dict
# against the JSON, detector output mapped in and the pose mapped out, Dask
# workers against partsel_solve, and what editors and help() see.
import copy
import io
import inspect
import json
import math
import pickle
import re
import subprocess
import sys

import numpy as np
import pytest

import partsel
from conftest import EXAMPLE, SAMPLE, SOURCE_DIR, make_scene, program, run


def program_lines(folders, *options):
    out = run([program("partsel_solve"), "--json", *options, *folders], check=True).stdout.decode()
    return out.splitlines()


def without_seconds(text):
    return re.sub(r'"solve_seconds": [-+.e0-9]+', '"solve_seconds": ?', text)


def test_scenes_and_solutions_pickle_and_copy_to_equal_values(tmp_path):
    odd = partsel.Scene.from_dir(SAMPLE).mask
    odd[0, 0], odd[1, 1] = np.nan, -0.0
    scenes = [partsel.Scene.from_dir(EXAMPLE), partsel.Scene.from_dir(SAMPLE),
              partsel.Scene.from_arrays(partsel.Scene.from_dir(SAMPLE).parts, odd, name="odd \udcff name")]
    for scene in scenes:
        for solution in (scene.solve(), scene.solve(relax=True), scene.solve(engine="cbc")):
            for again in (pickle.loads(pickle.dumps(solution)), copy.copy(solution), copy.deepcopy(solution)):
                assert again == solution and again is not solution
                assert again.to_json() == solution.to_json()
                assert again.scene == scene and again.scene.name == scene.name
                np.testing.assert_array_equal(again.values, solution.values)
        for again in (pickle.loads(pickle.dumps(scene, protocol=p)) for p in range(2, pickle.HIGHEST_PROTOCOL + 1)):
            assert again == scene
            assert np.array_equal(again.mask, scene.mask, equal_nan=True)
    # Equality sees every kind of difference.
    base = scenes[1]
    parts = base.parts
    parts[0][1, 5] += 1e-12
    changed_mask = base.mask
    changed_mask[49, 49] = 0.5
    assert partsel.Scene.from_arrays(base.parts, base.mask, name=base.name) == base
    assert partsel.Scene.from_arrays(parts, base.mask, name=base.name) != base
    assert partsel.Scene.from_arrays(base.parts, changed_mask, name=base.name) != base
    assert partsel.Scene.from_arrays(base.parts, base.mask, name="other") != base
    assert base.solve() != base.solve(relax=True) and base != "scene"


def unaligned(array):
    """The same float64 values, in a buffer one byte off 8-byte alignment."""
    raw = np.ascontiguousarray(array, dtype=np.float64).tobytes()
    view = np.frombuffer(b"\0" + raw, dtype=np.float64, offset=1).reshape(np.shape(array))
    assert view.ctypes.data % 8 != 0
    return view


def test_arrays_out_of_alignment_read_as_aligned_ones():
    # Unpickled and received buffers can be such views (Dask's are); the
    # sanitizer build sees any read of them as doubles.
    scene = partsel.Scene.from_dir(EXAMPLE)
    again = partsel.Scene.from_arrays([unaligned(p) for p in scene.parts], unaligned(scene.mask), name=scene.name)
    assert again == scene
    assert again.solve().to_json().split('"solve_seconds"')[0] == scene.solve().to_json().split('"solve_seconds"')[0]


SCHEMA_INT = {"part", "candidate", "x1", "y1", "x2", "y2", "nodes"}
SCHEMA_FLOAT = {"value", "angle", "score", "objective", "bound", "gap", "link_costs", "solve_seconds"}


def check_types(record, model):
    for key, value in record.items():
        if value is None:
            continue
        if key in SCHEMA_INT or (key == "credited_cells" and model == "integer"):
            assert type(value) is int, (key, value)
        elif key in SCHEMA_FLOAT or key == "credited_cells":
            assert type(value) is float, (key, value)
        else:
            assert type(value) in (str, list), (key, value)


@pytest.mark.parametrize("relax", [False, True], ids=["integer", "relaxation"])
def test_to_dict_has_the_json_fields_in_order_with_one_type_per_field(relax):
    for folder in (EXAMPLE, SAMPLE):
        solution = partsel.Scene.from_dir(folder).solve(relax=relax)
        record = solution.to_dict()
        parsed = json.loads(solution.to_json())
        assert record == parsed and list(record) == list(parsed)
        assert [list(p) for p in record["parts"]] == [list(p) for p in parsed["parts"]]
        check_types(record, record["model"])
        for part in record["parts"]:
            check_types(part, record["model"])
            assert (part["candidate"] is None) == (solution.picked[part["part"]] < 0)
        assert type(solution.credited_cells) is type(record["credited_cells"])
        assert record["parts"][0]["role"] == partsel.ROLES[0]
    empty = partsel.Scene.from_dir(SAMPLE).solve().to_dict()["parts"][4]
    assert empty == {"part": 4, "role": "upper-leg-right", "candidate": None}


def test_from_detections_maps_a_hand_computed_fixture():
    # An image of 754 by 365 pixels: x halves, y stays. A mask of 100 by 200
    # pixels: each grid cell is 2 rows by 4 columns of it.
    parts = [np.empty((0, 6))] * 10
    parts[0] = np.array([[201.0, 101.4, 203.0, 100.5, math.pi / 4, 1.5],
                         [0.9, 364.6, 753.0, -0.6, 0.0, -2.0]])
    parts[3] = [[10.4, 20.5, 30.0, 40.49, -math.pi / 2, 0.25]]
    mask = np.zeros((100, 200))
    mask[0:2, 0:4] = 1           # cell (0, 0) whole: 1
    mask[2, 4] = 8               # one pixel of cell (1, 1): 8 / 8 = 1
    mask[99, 199] = -4           # one pixel of cell (49, 49): -0.5
    mask[50:52, 100:102] = 0.5   # half of cell (25, 25): 0.25
    scene = partsel.Scene.from_detections(parts, mask, (754, 365), name="detected")
    # rint: 100.5 -> 100 and 101.5 -> 102 (halves to even), 0.45 -> 0, 376.5 -> 376, -0.6 -> -1.
    sx, sy = 0.5, 1.0
    expected_angle = math.atan2(sy * math.sin(math.pi / 4), sx * math.cos(math.pi / 4))
    np.testing.assert_array_equal(scene.parts[0], [[100, 101, 102, 100, expected_angle, 1.5],
                                                   [0, 365, 376, -1, 0.0, -2.0]])
    np.testing.assert_array_equal(scene.parts[3], [[5, 20, 15, 40, -math.pi / 2, 0.25]])
    assert math.isclose(expected_angle, math.atan(2)) and [len(p) for p in scene.parts] == [2, 0, 0, 1] + [0] * 6
    expected_mask = np.zeros((50, 50))
    expected_mask[0, 0], expected_mask[1, 1], expected_mask[49, 49], expected_mask[25, 25] = 1, 1, -0.5, 0.25
    np.testing.assert_array_equal(scene.mask, expected_mask)
    thresholded = partsel.Scene.from_detections(parts, mask, (754, 365), threshold=0.5)
    assert thresholded.mask.sum() == 2 and thresholded.mask[0, 0] == thresholded.mask[1, 1] == 1
    # The same size as the frame and the grid changes nothing.
    same = partsel.Scene.from_dir(EXAMPLE)
    again = partsel.Scene.from_detections(same.parts, same.mask, partsel.FRAME_SIZE, name=same.name)
    assert again == same


@pytest.mark.parametrize("size", [(1920.0, 1080.0), (377.0, 365.0), (100.0, 97.3)])
def test_the_pose_maps_back_into_the_image_and_in_again(size):
    scene = partsel.Scene.from_dir(EXAMPLE)
    solution = scene.solve()
    pose = solution.pose_in_image(size)
    width, height = size
    for p, k in enumerate(solution.picked):
        x1, y1, x2, y2, angle, _ = scene.parts[p][k]
        assert np.allclose(pose[p, :4], [x1 * width / 377, y1 * height / 365, x2 * width / 377, y2 * height / 365])
        # The box's axis points the same way in the image as in the frame.
        frame_axis = np.array([math.cos(angle) * width / 377, -math.sin(angle) * height / 365])
        image_axis = np.array([math.cos(pose[p, 4]), -math.sin(pose[p, 4])])
        assert np.allclose(frame_axis / np.linalg.norm(frame_axis), image_axis)
    parts = [np.array([[*pose[p], scene.parts[p][k, 5]]]) for p, k in enumerate(solution.picked)]
    back = partsel.Scene.from_detections(parts, np.zeros((7, 9)), size)
    for p, k in enumerate(solution.picked):
        np.testing.assert_array_equal(back.parts[p][0, :4], scene.parts[p][k, :4])
        # The same turn, given in (-pi, pi] where the scales differ.
        turned, original = back.parts[p][0, 4], scene.parts[p][k, 4]
        assert np.allclose([math.cos(turned), math.sin(turned)], [math.cos(original), math.sin(original)])
    empty = partsel.Scene.from_dir(SAMPLE).solve().pose_in_image(size)
    assert np.isnan(empty[4:8]).all() and not np.isnan(empty[0]).any()


@pytest.mark.parametrize("size,message", [((0, 10), "image_size: expected a positive"),
                                          ((10, math.inf), "image_size: expected a positive"),
                                          ((10, 10, 10), "image_size: expected a pair")])
def test_from_detections_refuses_a_bad_image_size(size, message):
    with pytest.raises((ValueError, TypeError), match=re.escape(message)):
        partsel.Scene.from_detections([[]] * 10, np.zeros((5, 5)), size)


def test_solve_many_on_dask_worker_processes_gives_the_programs_lines(tmp_path):
    distributed = pytest.importorskip("distributed")
    folders = [make_scene(tmp_path / f"s{seed}", 12, seed) for seed in range(1, 7)] + [EXAMPLE, SAMPLE]
    expected = [without_seconds(line) for line in program_lines(folders)]
    with distributed.LocalCluster(n_workers=2, threads_per_worker=1, processes=True, dashboard_address=None,
                                  silence_logs=40) as cluster, distributed.Client(cluster, timeout=60) as client:
        by_folder = partsel.solve_many(folders, client)
        by_scene = partsel.solve_many([partsel.Scene.from_dir(f) for f in folders], client)
        workers = client.run(lambda: __import__("os").getpid())
    assert len(set(workers.values())) == 2
    assert [without_seconds(s.to_json()) for s in by_folder] == expected
    assert [without_seconds(s.to_json()) for s in by_scene] == expected
    assert [without_seconds(s.to_json()) for s in partsel.solve_many(folders)] == expected


def public_api():
    yield partsel.solve_many
    for cls in (partsel.Scene, partsel.Solution):
        yield cls
        for name, member in vars(cls).items():
            if not name.startswith("_"):
                yield getattr(cls, name) if not isinstance(member, property) else member


def test_every_class_function_and_property_has_a_signature_and_numpy_docs():
    for item in public_api():
        doc = inspect.getdoc(item) or ""
        assert doc and "(anonymous namespace)" not in doc and "handle" not in doc, item
        if isinstance(item, property) or inspect.isclass(item):
            continue
        signature = inspect.signature(item)  # raises when there is none
        arguments = [p for p in signature.parameters if p != "self"]
        if arguments:
            assert "Parameters\n----------" in doc, item
        for annotation in [p.annotation for p in signature.parameters.values() if p.name != "self"]:
            assert annotation is not inspect.Parameter.empty, item
        assert "Returns\n-------" in doc or signature.return_annotation == "None", item
    assert partsel.__version__ == re.search(r"project\(partsel VERSION ([0-9.]+)",
                                            (EXAMPLE.parents[1] / "CMakeLists.txt").read_text()).group(1)
    help_text = subprocess.run([sys.executable, "-c", "import partsel; help(partsel.Scene)"], capture_output=True,
                               text=True, check=True).stdout
    assert "solve(self: 'Scene', engine: 'str' = 'exact', time_limit: 'float | None' = None" in help_text


def test_the_geometry_figure_is_the_scripts_and_shades_the_cells_the_model_credits():
    made = subprocess.run([sys.executable, SOURCE_DIR / "docs" / "make_geometry_figure.py"], capture_output=True,
                          text=True, check=True).stdout
    assert made == (SOURCE_DIR / "docs" / "geometry.svg").read_text()
    shaded = {(round(float(x) / (377 / 50)) + 1, round(float(y) / (365 / 50)) + 1) for x, y in
              re.findall(r'<rect x="([-\d.]+)" y="([-\d.]+)" width="[\d.]+" height="[\d.]+" fill="#9ecae1"', made)}
    # The figure's candidate alone over a mask of positive cells: the model
    # gives a cell variable to exactly the cells its box covers.
    parts = [np.array([[150, 120, 200, 220, 0.5, 0.0]])] + [np.empty((0, 6))] * 9
    out = io.BytesIO()
    partsel.Scene.from_arrays(parts, np.ones((50, 50))).write_model(out)
    credited = {(int(c), int(r)) for c, r in re.findall(r"^xx0,0 - y(\d+),(\d+) >= 0$", out.getvalue().decode(), re.M)}
    assert len(shaded) > 100 and shaded == credited
