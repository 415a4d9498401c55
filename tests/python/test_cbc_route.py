# The CBC route beside the rest of the process: its messages kept to itself
# (another thread's printing is never lost) and a stop that gives a stopped
# result, as the exact engine's does.
import math
import os
import subprocess
import sys
import textwrap
import threading

import pytest

import partsel
from conftest import EXAMPLE, make_scene

# Eight lines printed by a thread, 20 ms apart, while the main thread solves
# through CBC again and again; each line goes straight to the descriptor, as
# a logging thread's would.
PRINTING_BESIDE_CBC = textwrap.dedent("""
    import os, sys, threading, time
    import partsel
    scene = partsel.Scene.from_dir(sys.argv[1])
    def log():
        for i in range(8):
            os.write(1, b"line %d\\n" % i)
            time.sleep(0.02)
    thread = threading.Thread(target=log)
    thread.start()
    solves = 0
    while thread.is_alive() or solves == 0:
        assert scene.solve(engine="cbc", relax=solves % 2 == 1).status == "optimal"
        solves += 1
    thread.join()
    print("solves", solves, flush=True)
""")


def test_a_thread_printing_beside_a_cbc_solve_loses_no_line():
    result = subprocess.run([sys.executable, "-c", PRINTING_BESIDE_CBC, str(EXAMPLE)], capture_output=True,
                            env=dict(os.environ), timeout=120)
    assert result.returncode == 0, result.stderr.decode()
    lines = result.stdout.decode().splitlines()
    assert lines[:8] == [f"line {i}" for i in range(8)]
    assert len(lines) == 9 and lines[8].startswith("solves ")


@pytest.mark.parametrize("relax", [False, True], ids=["integer", "relaxed"])
def test_a_stop_set_before_a_cbc_solve_gives_a_stopped_result_without_a_pose(relax):
    stop = threading.Event()
    stop.set()
    scene = partsel.Scene.from_dir(EXAMPLE)
    result = scene.solve(engine="cbc", relax=relax, stop=stop)
    assert result.status == "stopped" and result.engine == "cbc"
    assert result.picked.tolist() == [-1] * 10
    assert result.objective == math.inf and result.gap == math.inf and result.bound == -math.inf
    record = result.to_dict()
    assert [part["candidate"] for part in record["parts"]] == [None] * 10
    assert record["objective"] is None and record["status"] == "stopped"
    # The same scene solves as before once the event is clear.
    stop.clear()
    assert scene.solve(engine="cbc", relax=relax, stop=stop).status == "optimal"


def test_a_stop_during_a_cbc_solve_gives_a_stopped_result(tmp_path):
    scene = partsel.Scene.from_dir(make_scene(tmp_path / "big", 500, 3))
    stop = threading.Event()
    timer = threading.Timer(0.5, stop.set)
    timer.start()
    result = scene.solve(engine="cbc", stop=stop)
    timer.join()
    assert result.status == "stopped"
    picked = result.picked.tolist()
    # With or without a pose, never a part of one.
    assert picked == [-1] * 10 or min(picked) >= 0
    if min(picked) >= 0:
        assert result.bound <= result.objective < math.inf
