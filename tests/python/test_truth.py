# A scene's truth read from its folder and poses scored against it: the
# example's truth, the older two-value lines, the reader's messages, a
# hand-computed fixture, and a clean generated sequence.
import inspect
import math

import numpy as np
import pytest

import partsel
from conftest import EXAMPLE, make_scene


def test_the_examples_truth_names_its_candidates_and_their_end_points():
    scene = partsel.Scene.from_dir(EXAMPLE)
    for truth in (partsel.read_truth(EXAMPLE), partsel.read_truth(str(EXAMPLE), scene)):
        assert truth.name == str(EXAMPLE)
        assert list(truth.index) == [30, 0, 32, 39, 6, 3, 20, 26, 33, 15]
        for p in range(10):
            assert list(truth.points[p]) == list(scene.parts[p][truth.index[p], :4])
    assert repr(truth) == f"<partsel.Truth {EXAMPLE}: 10 parts known, 10 among the candidates>"
    solution = scene.solve()
    scores = partsel.score_pose(solution, truth)
    assert (scores.correct_share, scores.mean_error) == (1.0, 0.0)
    assert repr(scores) == "<partsel.Scores 10 of 10 parts correct (1), mean error 0 px over 10>"


def test_two_value_lines_take_their_end_points_from_the_scene(tmp_path):
    (tmp_path / "truth.txt").write_text("0 1\n2 -1\n")
    parts = [np.array([[1, 2, 3, 4, 0, 0], [5, 6, 7, 8, 0, 0]])] + [np.empty((0, 6))] * 9
    scene = partsel.Scene.from_arrays(parts, np.zeros((50, 50)))
    with_scene = partsel.read_truth(tmp_path, scene)
    assert list(with_scene.points[0]) == [5, 6, 7, 8]
    assert np.isnan(with_scene.points[1:]).all()
    assert list(with_scene.index) == [1] + [-1] * 9
    assert np.isnan(partsel.read_truth(tmp_path).points).all()


def test_bad_truth_is_refused_with_its_place(tmp_path):
    (tmp_path / "truth.txt").write_text("0 1 2 3\n")
    with pytest.raises(ValueError) as error:
        partsel.read_truth(tmp_path)
    assert str(error.value) == f"{tmp_path}/truth.txt:1:8: expected x2 of part 0, found the end of the line"
    scene = partsel.Scene.from_dir(EXAMPLE)
    (tmp_path / "truth.txt").write_text("4 40\n")
    with pytest.raises(ValueError, match=r"truth.txt:1:3: expected an integer from -1 to 39 for the candidate "
                                         r"index of part 4, found \"40\"$"):
        partsel.read_truth(tmp_path, scene)
    with pytest.raises(OSError, match="cannot open the scene directory"):
        partsel.read_truth(tmp_path / "missing")
    with pytest.raises(TypeError, match="scene: expected None or a partsel.Scene, found str"):
        partsel.read_truth(tmp_path, "scene")
    with pytest.raises(TypeError, match="truth: expected a partsel.Truth, found NoneType"):
        partsel.score_pose(scene.solve(), None)


def test_a_hand_computed_pose_and_the_sum_of_two(tmp_path):
    # Part 0: true length 200, the pick's first end point 100 away (correct,
    # at the limit). Part 2: true length 60, the second end point 31 away
    # (wrong). Part 3: a truth but no candidates (wrong, no error). Part 4: no
    # truth (not scored).
    (tmp_path / "truth.txt").write_text("0 -1 0 0 0 200\n2 -1 20 20 20 80\n3 -1 14 14 16 16\n")
    parts = [np.empty((0, 6))] * 10
    parts[0] = np.array([[60, 80, 0, 200, 0, 0]])
    parts[2] = np.array([[20, 20, 20, 111, 0, 0]])
    parts[4] = np.array([[1, 1, 1, 1, 0, 0]])
    scene = partsel.Scene.from_arrays(parts, np.zeros((50, 50)))
    truth = partsel.read_truth(tmp_path, scene)
    solution = scene.solve()
    assert list(solution.picked) == [0, -1, 0, -1, 0, -1, -1, -1, -1, -1]
    scores = partsel.score_pose(solution, truth)
    assert list(scores.scored) == [1, 0, 1, 1, 0, 0, 0, 0, 0, 0]
    assert list(scores.correct) == [1, 0, 0, 0, 0, 0, 0, 0, 0, 0]
    assert list(scores.measured) == [1, 0, 1, 0, 0, 0, 0, 0, 0, 0]
    errors = scores.part_errors
    assert (errors[0], errors[2]) == (50.0, 15.5) and np.isnan(np.delete(errors, [0, 2])).all()
    assert scores.correct_share == 1 / 3 and scores.mean_error == 32.75
    # With the example's solved pose, all ten parts correct with no error.
    example = partsel.Scene.from_dir(EXAMPLE)
    both = partsel.score_poses(iter([solution, example.solve()]), (t for t in [truth, partsel.read_truth(EXAMPLE)]))
    assert list(both.scored) == [2, 1, 2, 2, 1, 1, 1, 1, 1, 1]
    assert list(both.correct) == [2, 1, 1, 1, 1, 1, 1, 1, 1, 1]
    assert list(both.part_shares[:4]) == [1, 1, 0.5, 0.5] and list(both.part_errors[:3]) == [25, 0, 7.75]
    assert (both.correct_share, both.mean_error) == (11 / 13, 65.5 / 12)
    with pytest.raises(ValueError, match="^truths: expected one truth per solution, found 1 truths for 2 solutions$"):
        partsel.score_poses([solution, solution], [truth])
    empty = partsel.score_poses([], [])
    assert math.isnan(empty.correct_share) and math.isnan(empty.mean_error)
    assert repr(empty) == "<partsel.Scores 0 of 0 parts correct (nan), mean error nan px over 0>"


def test_solved_clean_frames_score_every_part_correct(tmp_path):
    make_scene(tmp_path / "walk", 20, 8, "--clean", "--frames", 4)
    folders = sorted((tmp_path / "walk").iterdir())
    assert [f.name for f in folders] == ["frame0001", "frame0002", "frame0003", "frame0004"]
    scenes = [partsel.Scene.from_dir(f) for f in folders]
    scores = partsel.score_poses([s.solve() for s in scenes], [partsel.read_truth(f) for f in folders])
    assert list(scores.scored) == [4] * 10 and list(scores.correct) == [4] * 10
    assert (scores.correct_share, scores.mean_error) == (1.0, 0.0)


def test_the_truth_functions_have_signatures_and_numpy_docs():
    for function in (partsel.read_truth, partsel.score_pose, partsel.score_poses):
        doc = inspect.getdoc(function)
        assert "Parameters\n----------" in doc and "Returns\n-------" in doc, function
        assert all(p.annotation is not inspect.Parameter.empty for p in inspect.signature(function).parameters.values())
    for cls in (partsel.Truth, partsel.Scores):
        assert inspect.getdoc(cls)
        for name, member in vars(cls).items():
            if isinstance(member, property):
                assert inspect.getdoc(member), (cls, name)
    assert {"Truth", "Scores", "read_truth", "score_pose", "score_poses"} <= set(partsel.__all__)
