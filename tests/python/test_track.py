# partsel.track against partsel_track's own lines on the same frames, the
# scores of its solutions, and its arguments' errors.
import json
import subprocess

import numpy as np
import pytest

import partsel
from conftest import program


@pytest.fixture(scope="module")
def frames(tmp_path_factory):
    root = tmp_path_factory.mktemp("track") / "walk"
    subprocess.run([program("make_scene"), "--candidates=12", "--seed=6", "--frames=4", str(root)], check=True,
                   capture_output=True)
    return sorted(root.iterdir())


def without_times(lines):
    records = [json.loads(line) for line in lines]
    records[-1]["track"].pop("solve_seconds")
    return records


def test_the_track_is_partsel_tracks_and_its_solutions_score_as_the_program_does(frames):
    track = partsel.track(frames, smooth=0.5, best=2)
    output = subprocess.run([program("partsel_track"), "--json", "--truth", "--smooth=0.5", "--best=2",
                             *map(str, frames)], check=True, capture_output=True, text=True).stdout
    expected = without_times(output.splitlines())
    ours = without_times(track.to_json().split("\n"))
    assert ours == [{k: v for k, v in record.items() if k != "truth"} for record in expected]
    assert len(track) == len(frames) and track.status == "optimal"
    assert list(track.ranks) == [r["rank"] for r in expected[:-1]]
    assert track.picked.shape == (len(frames), 10)
    assert np.array_equal(track.picked, [s.picked for s in track.solutions])
    assert track.total == pytest.approx(track.objectives.sum() + 0.5 * track.moves.sum(), rel=1e-12)
    assert list(track.list_sizes) == expected[-1]["track"]["list_sizes"]
    scores = partsel.score_poses(track.solutions, [partsel.read_truth(f) for f in frames])
    assert scores.correct_share == expected[-1]["truth"]["correct"]
    assert scores.mean_error == pytest.approx(expected[-1]["truth"]["error"], rel=1e-12)
    # Scenes in hand give the same track as their folders.
    again = partsel.track([partsel.Scene.from_dir(f) for f in frames], smooth=0.5, best=2, jobs=3)
    assert np.array_equal(again.picked, track.picked) and again.total == track.total
    assert repr(track).startswith(f"<partsel.Track {len(frames)} frames: optimal, total ")


def test_no_smoothing_gives_each_frames_best_pose(frames):
    track = partsel.track(frames, smooth=0)
    for solution, frame in zip(track.solutions, frames):
        assert np.array_equal(solution.picked, partsel.Scene.from_dir(frame).solve().picked)
    assert list(track.widenings) == [0] * len(frames)


def test_a_stop_event_already_set_stops_the_track(tmp_path):
    import threading
    root = tmp_path / "big"
    subprocess.run([program("make_scene"), "--candidates=300", "--frames=2", str(root)], check=True,
                   capture_output=True)
    stop = threading.Event()
    stop.set()
    track = partsel.track(sorted(root.iterdir()), stop=stop)
    assert track.status == "stopped" and len(track) == 2
    assert not track.bound > track.total


@pytest.mark.parametrize("arguments, error, text", [
    (dict(scenes=[]), ValueError, "scenes: expected at least one scene"),
    (dict(smooth=-1.0), ValueError, "smooth: expected a finite weight of at least 0"),
    (dict(smooth=float("inf")), ValueError, "smooth: expected a finite weight of at least 0"),
    (dict(smooth="1"), TypeError, "smooth: expected a real number, found str"),
    (dict(best=0), ValueError, "best: expected an int from 1 to 4096"),
    (dict(best=2.0), TypeError, "best: expected an int, found float"),
    (dict(jobs=0), ValueError, "jobs: expected an int from 1 to 4096"),
    (dict(time_limit=-1), ValueError, "time_limit: expected None or a number of seconds of at least 0"),
    (dict(stop=3), TypeError, "stop: expected None or an object with is_set()"),
])
def test_arguments_are_checked(frames, arguments, error, text):
    call = dict(scenes=frames[:1])
    call.update(arguments)
    with pytest.raises(error, match=text.replace("(", r"\(").replace(")", r"\)")):
        partsel.track(**call)
