# The module under input a hostile caller gives: wrong types, paths that are
# not text, raw files that misbehave, a tight address-space limit, Ctrl-C in
# a blocked open; and the two figures users see that no other test guards.
import io
import json
import os
import re
import shutil
import signal
import subprocess
import sys
import textwrap
import time
from concurrent.futures import ThreadPoolExecutor

import numpy as np
import pytest

import partsel
from conftest import EXAMPLE, SAMPLE, program, run

SCENE = partsel.Scene.from_dir(SAMPLE)
SOLUTION = SCENE.solve()
PARTS, MASK = SCENE.parts, SCENE.mask

WRONG_TYPES = [
    ("time_limit", lambda: SCENE.solve(time_limit="5"), "str"),
    ("time_limit", lambda: SCENE.solve(time_limit=True), "bool"),
    ("time_limit", lambda: SCENE.solve(time_limit=[1]), "list"),
    ("engine", lambda: SCENE.solve(engine=1), "int"),
    ("engine", lambda: SCENE.solve(engine=None), "NoneType"),
    ("relax", lambda: SCENE.solve(relax="yes"), "str"),
    ("relax", lambda: SCENE.solve(relax=1), "int"),
    ("stop", lambda: SCENE.solve(stop=1), None),
    ("file", lambda: SCENE.write_model(12), "int"),
    ("file", lambda: SCENE.write_model(None), "NoneType"),
    ("relax", lambda: SCENE.write_model(io.BytesIO(), relax="no"), "str"),
    ("path", lambda: partsel.Scene.from_dir(7), "int"),
    ("path", lambda: partsel.Scene.from_dir(np.zeros((50, 50))), "numpy.ndarray"),
    ("parts", lambda: partsel.Scene.from_arrays(5, MASK), "int"),
    ("parts", lambda: partsel.Scene.from_arrays("0123456789", MASK), "str"),
    ("name", lambda: partsel.Scene.from_arrays(PARTS, MASK, name=5), "int"),
    ("name", lambda: partsel.Scene.from_arrays(PARTS, MASK, np.zeros(3)), "numpy.ndarray"),
    ("path", lambda: SOLUTION.to_svg(1.5), "float"),
    ("image_size", lambda: partsel.Scene.from_detections(PARTS, MASK, "big"), None),
]


@pytest.mark.parametrize("argument,call,found", WRONG_TYPES, ids=[f"{a}-{f}" for a, _, f in WRONG_TYPES])
def test_a_wrong_type_raises_type_error_naming_the_argument(argument, call, found):
    with pytest.raises(TypeError) as caught:
        call()
    message = str(caught.value)
    assert message.startswith(argument + ": expected "), message
    if found:
        assert message.endswith("found " + found), message
    assert len(message) < 120 and "\n" not in message  # no overload dump, no arrays


def test_good_forms_of_each_argument_are_taken(tmp_path):
    assert SCENE.solve(time_limit=np.float64(100), relax=np.bool_(False)).status == "optimal"
    assert SCENE.solve(time_limit=10**400).status == "optimal"  # an int beyond any double: no limit
    out = io.BytesIO()
    SCENE.write_model(out, relax=np.bool_(True))
    assert out.getvalue() == run([program("partsel_relax")], cwd=SAMPLE, check=True).stdout


@pytest.mark.parametrize("limit", [1e10, 1e300, float("inf")])
def test_a_large_time_limit_means_no_limit(limit):
    assert partsel.Scene.from_dir(EXAMPLE).solve(time_limit=limit).status == "optimal"


def test_paths_as_bytes_and_path_like_read_as_the_program_reads_them(tmp_path):
    folder = os.fsencode(tmp_path) + b"/folder\xff\n\tname"
    shutil.copytree(SAMPLE, os.fsdecode(folder))
    expected = run([program("partsel_solve"), "--json", folder], check=True).stdout

    class Place:
        def __fspath__(self):
            return folder

    for path in (folder, os.fsdecode(folder), Place()):
        scene = partsel.Scene.from_dir(path)
        assert scene.name == os.fsdecode(folder) and os.fsencode(scene.name) == folder
        line = scene.solve().to_json()
        assert json.loads(line)["parts"] == json.loads(expected)["parts"]
        assert repr(scene).startswith("<partsel.Scene " + os.fsdecode(folder))
    os.remove(os.fsdecode(folder + b"/part3.txt"))
    with pytest.raises(OSError) as caught:
        partsel.Scene.from_dir(folder)
    assert os.fsencode(str(caught.value)).startswith(b"cannot open " + folder + b"/part3.txt")


class Misbehaving(io.RawIOBase):
    """A raw file that takes `first` bytes once, then answers `answer`."""

    def __init__(self, first, answer):
        self.first, self.answer, self.data, self.calls = first, answer, bytearray(), 0

    def writable(self):
        return True

    def write(self, piece):
        self.calls += 1
        assert self.calls < 1000, "write() called over and over"
        if self.first:
            taken, self.first = bytes(piece[: self.first]), 0
            self.data += taken
            return len(taken)
        return self.answer


def test_a_raw_file_that_would_block_raises_blocking_io_error_with_what_it_took():
    sink = Misbehaving(65536, None)
    with pytest.raises(BlockingIOError) as caught:
        partsel.Scene.from_dir(EXAMPLE).write_model(sink)
    assert caught.value.characters_written == len(sink.data) == 65536


@pytest.mark.parametrize("answer", [-1, 1.5, "12", 10**7, True], ids=repr)
def test_a_raw_file_with_an_impossible_length_raises_os_error(answer):
    sink = Misbehaving(100, answer)
    with pytest.raises(OSError, match=re.escape(f"raw write() returned invalid length {answer!r}")):
        SCENE.write_model(sink)
    assert sink.calls == 2


def run_python(code):
    return subprocess.run([sys.executable, "-c", textwrap.dedent(code)], capture_output=True, text=True,
                          timeout=60)


MEMORY_CHILD = """
    import resource, sys
    limit = int(sys.argv[1])
    resource.setrlimit(resource.RLIMIT_AS, (limit, limit))
    try:
        import partsel
    except BaseException as error:  # no room even to start
        print("not imported")
        sys.exit()
    try:
        scene = partsel.Scene.from_dir(sys.argv[2])
        print(scene.solve(engine=sys.argv[3]).status)
    except MemoryError as error:
        print("MemoryError")
"""


def memory_outcomes(engine, extras):
    def child(extra):
        result = subprocess.run([sys.executable, "-c", textwrap.dedent(MEMORY_CHILD), str(base + extra),
                                 str(EXAMPLE), engine], capture_output=True, text=True, timeout=60)
        return extra, result.returncode, result.stdout.strip(), result.stderr.strip()[-200:]

    base = int(run_python("print(open('/proc/self/status').read().split('VmSize:')[1].split()[0])").stdout) * 1024
    with ThreadPoolExecutor(4) as pool:
        return list(pool.map(child, extras))


# The sanitizer's runtime maps terabytes of shadow memory at start, so no
# address-space limit that means anything leaves it room to run.
@pytest.mark.skipif(bool(os.environ.get("PARTSEL_SANITIZED")),
                    reason="the sanitizer's shadow memory does not fit under an address-space limit")
@pytest.mark.parametrize("engine", ["exact", "cbc"])
def test_a_tight_address_space_limit_gives_memory_error_never_a_dead_process(engine):
    # The limits run from where the module cannot even be imported up past
    # where a solve needs no more. For the exact engine the thread a solve
    # starts, its stack and its runtime data, come to be refused at every
    # point in between (in steps of 32 KiB where that happens); CBC's reader
    # takes far more room and dies without it.
    if engine == "exact":
        coarse = memory_outcomes(engine, range(0, 64 << 20, 2 << 20))
        first_ok = next(extra for extra, _, out, _ in coarse if out == "optimal")
        outcomes = coarse + memory_outcomes(engine, range(max(0, first_ok - (2 << 20)), first_ok + (14 << 20), 32 << 10))
    else:
        outcomes = memory_outcomes(engine, range(0, 512 << 20, 4 << 20))
    # A MemoryError that Python raises outside the child's own try (numpy's,
    # or at shutdown) is a clean Python error too; what must never happen is
    # a process killed by a signal or ended by the runtime (status 127).
    def clean(outcome):
        _, status, out, err = outcome
        if status == 0:
            return out in ("optimal", "MemoryError", "not imported")
        return status == 1 and err.rstrip().endswith("MemoryError")

    dead = [o for o in outcomes if not clean(o)]
    assert not dead, dead[:5]
    assert {o[2] for o in outcomes} >= {"optimal", "MemoryError"}


def waits_for_a_writer(pid):
    for task in os.listdir(f"/proc/{pid}/task"):
        try:
            with open(f"/proc/{pid}/task/{task}/wchan") as wchan:
                if wchan.read() == "wait_for_partner":
                    return True
        except FileNotFoundError:
            pass
    return False


def test_ctrl_c_while_an_open_waits_on_a_named_pipe_raises_keyboard_interrupt(tmp_path):
    folder = tmp_path / "scene"
    shutil.copytree(SAMPLE, folder)
    os.remove(folder / "part4.txt")
    os.mkfifo(folder / "part4.txt")
    child = subprocess.Popen([sys.executable, "-c", textwrap.dedent(f"""
        import sys, partsel
        print("opening", flush=True)
        try:
            partsel.Scene.from_dir({str(folder)!r})
        except KeyboardInterrupt:
            print("interrupted", flush=True)
            sys.exit(3)
        """)], stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True)
    try:
        assert child.stdout.readline() == "opening\n"
        # Signal only once a thread of the child waits in the open.
        deadline = time.monotonic() + 10
        while not waits_for_a_writer(child.pid):
            assert time.monotonic() < deadline, "the child never reached the open"
            time.sleep(0.01)
        child.send_signal(signal.SIGINT)
        sent = time.monotonic()
        out, err = child.communicate(timeout=10)
        waited = time.monotonic() - sent
    finally:
        child.kill()
    assert child.returncode == 3 and out == "interrupted\n", err
    # The signals are looked at every 50 ms; the bound is loose so that a
    # loaded machine does not fail it, and far below the wait for ever that
    # an open blocking with the signal held back gives.
    assert waited < 5


def test_values_of_a_part_whose_pick_is_candidate_0_under_either_engine():
    for folder in (EXAMPLE, SAMPLE):
        scene = partsel.Scene.from_dir(folder)
        exact, cbc = scene.solve(), scene.solve(engine="cbc")
        assert exact.picked.tolist() == cbc.picked.tolist()
        present = exact.picked >= 0
        assert (exact.values[present] == 1).all() and np.isnan(exact.values[~present]).all()
        np.testing.assert_array_equal(exact.values, cbc.values)
        for part in exact.to_dict()["parts"]:
            assert part.get("value") == (None if part["candidate"] is None else 1.0)
    assert 0 in partsel.Scene.from_dir(SAMPLE).solve().picked.tolist()
    assert 0 in partsel.Scene.from_dir(EXAMPLE).solve().picked.tolist()


def without_seconds(text):
    return re.sub(r'"solve_seconds": [-+.e0-9]+', '"solve_seconds": ?', text)


@pytest.mark.parametrize("options", [[], ["--relax"], ["--engine", "cbc"]], ids=["exact", "relaxed", "cbc"])
def test_to_json_is_the_programs_line_byte_for_byte(options):
    for folder in (EXAMPLE, SAMPLE):
        line = run([program("partsel_solve"), "--json", *options, folder], check=True).stdout.decode()
        assert line.endswith("}\n") and line.count("\n") == 1
        solved = partsel.Scene.from_dir(folder).solve(engine="cbc" if "cbc" in options else "exact",
                                                      relax="--relax" in options)
        assert without_seconds(solved.to_json()) == without_seconds(line[:-1])
