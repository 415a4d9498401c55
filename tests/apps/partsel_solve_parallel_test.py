# A dataset spread over several partsel_solve processes by GNU parallel, as
# the README shows for several machines, merges into the single run's output.
import json
import shutil

import pytest

from conftest import make_scene, program, run

SOLVE = program("partsel_solve")
PARALLEL = shutil.which("parallel")
pytestmark = pytest.mark.skipif(PARALLEL is None, reason="needs GNU parallel (Debian package parallel)")


def records(output):
    lines = output.decode().splitlines()
    found = [json.loads(line) for line in lines]
    for record in found:
        record.pop("solve_seconds", None)
    return found


@pytest.fixture(scope="module")
def scenes(tmp_path_factory):
    root = tmp_path_factory.mktemp("parallel")
    folders = [make_scene(root / f"frame{seed:03d}", 10, seed) for seed in range(1, 10)]
    (folders[4] / "mask.txt").write_text("1 2 x\n")
    return folders


@pytest.mark.parametrize("grouping", [["-n", "1"], ["-n", "2"], ["-n", "4", "-j", "2"]],
                         ids=["one scene a job", "two a job", "four a job, two jobs"])
def test_parallel_jobs_merge_into_the_single_run_output(scenes, grouping):
    single = run([SOLVE, "--json", *scenes])
    assert single.returncode == 1
    spread = run([PARALLEL, "--will-cite", "-k", *grouping, SOLVE, "--json", ":::", *scenes])
    assert spread.returncode == 1  # the job with the broken scene failed
    assert records(spread.stdout) == records(single.stdout)
    assert len(records(single.stdout)) == len(scenes)
    assert records(single.stdout)[4] == {
        "scene": str(scenes[4]),
        "error": f'{scenes[4]}/mask.txt:1:5: expected a real for row 1, column 3, found "x"'}


def test_parallel_without_order_sorts_into_the_same_records(scenes, tmp_path):
    # Jobs that each write a file of their own, gathered afterwards, as with
    # --return from other machines.
    good = [s for s in scenes if s.name != "frame005"]
    single = run([SOLVE, "--json", *good], check=True)
    run([PARALLEL, "--will-cite", "-j", "4", SOLVE, "--json", "--picture", f"{tmp_path}/{{/}}.svg", "{}",
         ">", f"{tmp_path}/{{/}}.jsonl", ":::", *good], check=True)
    merged = b"".join((tmp_path / f"{s.name}.jsonl").read_bytes() for s in good)
    assert records(merged) == records(single.stdout)
    assert all((tmp_path / f"{s.name}.svg").read_text().startswith("<svg") for s in good)
