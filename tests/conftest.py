# Shared by the pytest tests (the module's and partsel_solve's): where the built programs and the sources are,
# running a program, and scenes written to temporary folders.
import os
import subprocess
from pathlib import Path

import pytest

SOURCE_DIR = Path(os.environ.get("PARTSEL_SOURCE_DIR", Path(__file__).resolve().parents[1]))
BUILD_DIR = Path(os.environ.get("PARTSEL_BUILD_DIR", SOURCE_DIR / "build"))
EXAMPLE = SOURCE_DIR / "examples" / "scene"
SAMPLE = SOURCE_DIR / "tests" / "fixtures" / "sample"


def program(name):
    return str(BUILD_DIR / name)


def run(args, cwd=None, check=False):
    result = subprocess.run([a if isinstance(a, bytes) else str(a) for a in args], cwd=cwd, capture_output=True)
    if check:
        assert result.returncode == 0, result.stderr.decode()
    return result


def write_scene(folder, parts, mask_text=None):
    """Writes part1.txt to part10.txt from lists of token strings (or
    whole texts) and mask.txt (all zeros unless given)."""
    folder = Path(folder)
    folder.mkdir(parents=True, exist_ok=True)
    for p in range(10):
        text = parts.get(p, "0")
        (folder / f"part{p + 1}.txt").write_text(text if text.endswith("\n") else text + "\n")
    (folder / "mask.txt").write_text(mask_text if mask_text is not None else " ".join(["0"] * 2500) + "\n")
    return folder


def make_scene(folder, candidates, seed, *options):
    run([program("make_scene"), "--candidates", candidates, "--seed", seed, *options, folder], check=True)
    return Path(folder)


@pytest.fixture
def scene_dir(tmp_path):
    """A copy of the sample scene that a test may change."""
    folder = tmp_path / "scene"
    folder.mkdir()
    for file in SAMPLE.glob("*.txt"):
        (folder / file.name).write_bytes(file.read_bytes())
    return folder
