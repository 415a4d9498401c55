# cmake --install into a staging folder: the programs land in <prefix>/bin,
# the module where Debian's Python looks for the prefix, and both work from
# there.
import json
import os
import re
import shutil
import subprocess
import sys
from pathlib import Path

import pytest

from conftest import BUILD_DIR, EXAMPLE, SOURCE_DIR, program, run

CMAKE = os.environ.get("PARTSEL_CMAKE", "cmake")
PREFIX = os.environ.get("PARTSEL_INSTALL_PREFIX", "/usr/local")
PROGRAMS = ["partsel_mip", "partsel_relax", "partsel_portable", "partsel_solve", "make_scene"]


def installed_module(root):
    found = sorted(root.rglob("partsel/_core.cpython-*.so"))
    assert len(found) == 1, found
    package = found[0].parent
    assert {p.name for p in package.iterdir()} >= {"__init__.py", "__init__.pyi", "py.typed"}
    return package / "__init__.py"


def import_from(folder, code):
    environment = dict(os.environ, PYTHONPATH=str(folder))
    return subprocess.run([sys.executable, "-c", code], env=environment, capture_output=True, check=True,
                          cwd="/").stdout


@pytest.mark.parametrize("how", ["DESTDIR", "--prefix"])
def test_install_puts_programs_and_module_where_they_are_looked_for(how, tmp_path):
    stage = tmp_path / "stage"
    if how == "DESTDIR":
        environment = dict(os.environ, DESTDIR=str(stage))
        subprocess.run([CMAKE, "--install", BUILD_DIR], env=environment, capture_output=True, check=True)
        prefix = stage / PREFIX.lstrip("/")
    else:
        subprocess.run([CMAKE, "--install", BUILD_DIR, "--prefix", stage], capture_output=True, check=True)
        prefix = stage
    for name in PROGRAMS:
        assert os.access(prefix / "bin" / name, os.X_OK), name
    model = run([prefix / "bin" / "partsel_mip"], cwd=EXAMPLE, check=True).stdout
    assert model == run([program("partsel_mip")], cwd=EXAMPLE, check=True).stdout
    solved = run([prefix / "bin" / "partsel_solve", "--json", EXAMPLE], check=True).stdout
    assert b'"status": "optimal"' in solved

    module = installed_module(stage)
    folder = module.parent.parent
    relative = folder.relative_to(prefix).as_posix()
    if how == "DESTDIR" and PREFIX in ("/usr", "/usr/local"):
        # Debian's Python finds it with no PYTHONPATH once the stage is the root.
        expected = "lib/python3/dist-packages" if PREFIX == "/usr" else \
            f"lib/python{sys.version_info.major}.{sys.version_info.minor}/dist-packages"
        assert relative == expected
        assert str(Path(PREFIX) / relative) in sys.path
    out = import_from(folder, (
        "import io, partsel; out = io.BytesIO(); "
        f"partsel.Scene.from_dir({str(EXAMPLE)!r}).write_model(out); "
        "import sys; sys.stdout.buffer.write(partsel.__file__.encode() + b'\\n' + out.getvalue())"))
    path, _, written = out.partition(b"\n")
    assert Path(path.decode()) == module
    assert written == model
    version = (prefix / "lib/cmake/partsel/partselConfigVersion.cmake").read_text()
    assert f'set(PACKAGE_VERSION "{project_version()}")' in version


def project_version():
    text = (SOURCE_DIR / "CMakeLists.txt").read_text()
    return re.search(r"project\(partsel VERSION ([0-9.]+)", text).group(1)


SOURCES = ["CMakeLists.txt", "partsel_version.h.in", "pyproject.toml", "setup.py", "model", "geometry", "io", "report",
           "lp_writer", "apps", "solver", "python", "examples", "bench", "tests", "docs"]


def test_pip_installs_the_package_into_a_fresh_virtual_environment(tmp_path):
    # A copy of the sources, so that the build leaves the tree as it was.
    source = tmp_path / "source"
    source.mkdir()
    for name in SOURCES:
        if (SOURCE_DIR / name).is_dir():
            shutil.copytree(SOURCE_DIR / name, source / name, ignore=shutil.ignore_patterns("node_modules"))
        else:
            shutil.copy2(SOURCE_DIR / name, source / name)
    venv = tmp_path / "venv"
    subprocess.run(["/usr/bin/python3", "-m", "venv", "--system-site-packages", venv], check=True)
    python = venv / "bin" / "python"
    environment = {k: v for k, v in os.environ.items() if k != "PYTHONPATH"}
    result = subprocess.run([python, "-m", "pip", "install", "--no-build-isolation", "--no-index", source],
                            env=environment, capture_output=True, cwd=tmp_path)
    assert result.returncode == 0, result.stderr.decode()[-3000:]
    code = ("import inspect, io, json, partsel, importlib.metadata as m; out = io.BytesIO(); "
            f"scene = partsel.Scene.from_dir({str(EXAMPLE)!r}); scene.write_model(out); "
            "print(json.dumps([partsel.__file__, partsel.__version__, m.version('partsel'), "
            "sorted(m.requires('partsel')), str(inspect.signature(partsel.Scene.solve)), "
            "len(out.getvalue())]))")
    found = subprocess.run([python, "-c", code], env=environment, capture_output=True, check=True, cwd="/")
    file, version, metadata_version, requires, signature, size = json.loads(found.stdout)
    assert Path(file).is_relative_to(venv) and Path(file).name == "__init__.py"
    assert version == metadata_version == project_version()
    assert any(r.startswith("numpy") for r in requires)
    assert "time_limit: 'float | None' = None" in signature
    assert size == len(run([program("partsel_mip")], cwd=EXAMPLE, check=True).stdout)
    assert (Path(file).parent / "__init__.pyi").exists() and (Path(file).parent / "py.typed").exists()
