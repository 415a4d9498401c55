# The command lines of partsel_solve and make_scene as people type them: an
# option's value joined (--jobs=4, -j4) or apart, --version, and the progress
# line (on a terminal, when asked, never with --quiet).
import os
import pty
import re
import select
import subprocess

import pytest

from conftest import EXAMPLE, SOURCE_DIR, make_scene, program, run

SOLVE = program("partsel_solve")
MAKE_SCENE = program("make_scene")


def without_times(text):
    return re.sub(rb'"solve_seconds": [0-9.e-]+|solve time .*', b"T", text)


@pytest.fixture(scope="module")
def scenes(tmp_path_factory):
    root = tmp_path_factory.mktemp("scenes")
    return [make_scene(root / f"s{seed}", 30, seed) for seed in (1, 2, 3)]


# Each row: the same request spelt in several ways.
SPELLINGS = [
    [["--jobs", "2"], ["--jobs=2"], ["-j", "2"], ["-j2"]],
    [["--engine", "cbc"], ["--engine=cbc"]],
    [["--time-limit", "100", "--json"], ["--time-limit=100", "--json"], ["--json", "--time-limit=1e2"]],
    [["-q", "--json"], ["--quiet", "--json"], ["--json", "--progress", "--quiet"]],
]


@pytest.mark.parametrize("spellings", SPELLINGS, ids=[" ".join(s[0]) for s in SPELLINGS])
def test_an_options_value_joined_or_apart_asks_the_same(scenes, spellings):
    outputs = []
    for spelling in spellings:
        result = run([SOLVE, *spelling, *scenes])
        assert result.returncode == 0 and result.stderr == b"", (spelling, result.stderr)
        outputs.append(without_times(result.stdout))
    assert all(output == outputs[0] for output in outputs[1:])
    assert outputs[0].count(b"optimal") == 3


def test_double_dash_ends_the_options(tmp_path):
    folder = make_scene(tmp_path / "--json", 5, 1)
    result = run([SOLVE, "--", "--json"], check=False)
    assert result.returncode == 1  # "--json" is a folder name here, relative to the current folder
    result = subprocess.run([SOLVE, "--", "--json"], cwd=folder.parent, capture_output=True)
    assert result.returncode == 0 and result.stdout.startswith(b"part role")


def project_version():
    text = (SOURCE_DIR / "CMakeLists.txt").read_text()
    return re.search(r"project\(partsel VERSION ([0-9.]+)", text).group(1)


@pytest.mark.parametrize("name", ["partsel_solve", "make_scene"])
def test_version_is_the_projects_on_stdout(name):
    result = run([program(name), "--version"])
    assert result.returncode == 0 and result.stderr == b""
    assert result.stdout.decode() == f"{name} {project_version()}\n"
    assert run([program(name), "--version=2"]).returncode == 2


def test_make_scene_takes_joined_values(tmp_path):
    run([MAKE_SCENE, "--candidates", "7", "--seed", "9", tmp_path / "apart"], check=True)
    run([MAKE_SCENE, "--candidates=7", "--seed=9", tmp_path / "joined"], check=True)
    for name in os.listdir(tmp_path / "apart"):
        assert (tmp_path / "apart" / name).read_bytes() == (tmp_path / "joined" / name).read_bytes()
    assert (tmp_path / "apart" / "part1.txt").read_text().startswith("7\n")
    refused = run([MAKE_SCENE, "--candidates=0", tmp_path / "zero"])
    assert refused.returncode == 2
    assert refused.stderr.decode() == 'make_scene: --candidates takes a whole number from 1 to 500, not "0"\n'
    assert run([MAKE_SCENE, "--clean=1", tmp_path / "x"]).returncode == 2


# Each solve of a crowded scene (candidates scattered over a block of positive
# cells) takes the exact engine far longer than this limit, so every scene of
# a run takes the limit: the runs last long enough for the progress line to
# report, however fast the engine gets.
LIMIT = "0.6"


@pytest.fixture(scope="module")
def slow_scenes(tmp_path_factory):
    import numpy as np
    rng = np.random.default_rng(1)
    root = tmp_path_factory.mktemp("slow")
    texts = []
    for _ in range(10):
        x, y = rng.integers(60, 321, 500), rng.integers(60, 301, 500)
        angle, length = rng.uniform(-3.14159, 3.14159, 500), rng.uniform(20, 80, 500)
        x2, y2 = np.round(x + length * np.cos(angle)), np.round(y - length * np.sin(angle))
        score = rng.uniform(-1, 3, 500)
        texts.append("500\n" + "".join(f"{x[k]} {y[k]} {x2[k]:.0f} {y2[k]:.0f} {angle[k]:.6f} {score[k]:.4f}\n"
                                        for k in range(500)))
    mask = "\n".join(" ".join("1" if 15 <= r < 35 and 15 <= c < 35 else "0" for c in range(50)) for r in range(50))
    folders = []
    for n in range(5):
        folder = root / f"crowded{n}"
        folder.mkdir()
        for p, text in enumerate(texts):
            (folder / f"part{p + 1}.txt").write_text(text)
        (folder / "mask.txt").write_text(mask + "\n")
        folders.append(folder)
    return folders


def run_on_terminal(arguments, stdout_too=False):
    """Runs with standard error (and standard output too, when asked) on a
    pseudo-terminal; returns the status, standard output and what the
    terminal received."""
    leader, follower = pty.openpty()
    process = subprocess.Popen(arguments, stdout=follower if stdout_too else subprocess.PIPE, stderr=follower)
    os.close(follower)
    received = b""
    while True:
        ready, _, _ = select.select([leader], [], [], 60)
        if not ready:
            break
        try:
            chunk = os.read(leader, 4096)
        except OSError:  # the last writer closed its end
            break
        if not chunk:
            break
        received += chunk
    out = process.stdout.read() if process.stdout else b""
    process.wait()
    os.close(leader)
    return process.returncode, out, received


def test_progress_on_a_terminal_is_one_line_rewritten_and_cleared(slow_scenes):
    status, out, terminal = run_on_terminal([SOLVE, "--json", "--time-limit", LIMIT, *slow_scenes])
    assert status == 3 and out.count(b"\n") == len(slow_scenes)
    assert terminal.startswith(b"\r\x1b[K") and terminal.endswith(b"\r\x1b[K")
    assert b"\n" not in terminal  # never a new line, only the one rewritten
    shown = [s for s in terminal.split(b"\r\x1b[K") if s]
    assert len(shown) >= 2, terminal
    pattern = re.compile(rb"partsel_solve: ([0-9]+) of 5 scenes done, [0-9]+ s(, about [0-9]+ s left)?")
    done = []
    for text in shown:
        match = pattern.fullmatch(text)
        assert match, text
        done.append(int(match.group(1)))
        # An estimate of the time left once a scene is done, none before.
        assert (match.group(2) is not None) == (0 < done[-1] < 5), text
    assert done == sorted(done)
    # With the reports on the same terminal, each starts on a line of its own:
    # the progress line is cleared before it.
    status, _, terminal = run_on_terminal([SOLVE, "--json", "--time-limit", LIMIT, *slow_scenes], stdout_too=True)
    assert status == 3 and terminal.count(b'{"scene"') == 5
    for at in [m.start() for m in re.finditer(rb'\{"scene"', terminal)]:
        assert terminal[:at].endswith((b"\n", b"\r\x1b[K")) or at == 0, terminal[max(0, at - 60):at]
    # --quiet: nothing at all, even on a terminal.
    status, out, terminal = run_on_terminal([SOLVE, "--quiet", "--json", "--time-limit", LIMIT, *slow_scenes])
    assert status == 3 and terminal == b""


def test_progress_off_a_terminal_only_when_asked(slow_scenes):
    assert run([SOLVE, "--json", "--time-limit", LIMIT, *slow_scenes[:2]]).stderr == b""
    result = run([SOLVE, "--progress", "--json", "--time-limit", LIMIT, *slow_scenes])
    lines = result.stderr.decode().splitlines()
    assert result.returncode == 3 and lines
    assert all(re.fullmatch(r"partsel_solve: [0-9] of 5 scenes done, [0-9]+ s(, about [0-9]+ s left)?", line)
               for line in lines), lines
    assert run([SOLVE, "--progress", "--quiet", "--json", "--time-limit", LIMIT, *slow_scenes[:2]]).stderr == b""
