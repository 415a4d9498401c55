# cmake --install into a staging folder: the programs land in <prefix>/bin,
# the module where Debian's Python looks for the prefix, and both work from
# there.
import os
import subprocess
import sys
from pathlib import Path

import pytest

from conftest import BUILD_DIR, EXAMPLE, program, run

CMAKE = os.environ.get("PARTSEL_CMAKE", "cmake")
PREFIX = os.environ.get("PARTSEL_INSTALL_PREFIX", "/usr/local")
PROGRAMS = ["partsel_mip", "partsel_relax", "partsel_portable", "partsel_solve", "make_scene"]


def installed_module(root):
    found = sorted(root.rglob("partsel.cpython-*.so"))
    assert len(found) == 1, found
    return found[0]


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
    folder = module.parent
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
