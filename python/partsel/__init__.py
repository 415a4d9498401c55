"""Scenes of the ten-part figure, their selection models and their solved poses.

``Scene.from_dir(path)``, ``Scene.from_arrays(parts, mask)`` or
``Scene.from_detections(parts, mask, image_size)`` makes a scene;
``scene.write_model(file)`` writes the model text that ``partsel_mip`` writes;
``scene.solve()`` finds the best pose; ``solve_many(scenes, client)`` solves many
scenes, on a Dask cluster when given one; ``track(scenes)`` chooses one pose per
frame of a sequence so that the figure moves smoothly. See docs/python.md and
docs/tracking.md.
"""
from __future__ import annotations

import json
import math
import os
import threading
from typing import Any, Iterable, Sequence

import numpy as np

from . import _core
from ._core import Scene, Scores, Solution, Track, Truth

__version__: str = _core.__version__
__all__ = ["Scene", "Solution", "solve_many", "FRAME_SIZE", "GRID_SIZE", "ROLES", "__version__"]

FRAME_SIZE = (377.0, 365.0)
"""The model's frame, (width, height) in frame units; x to the right, y down."""
GRID_SIZE = 50
"""The mask's grid is GRID_SIZE by GRID_SIZE cells over the whole frame."""
ROLES = ("root", "head", "upper-leg-left", "lower-leg-left", "upper-leg-right",
         "lower-leg-right", "upper-arm-left", "lower-arm-left", "upper-arm-right", "lower-arm-right")
"""The role of each part, as the table, the JSON and the picture name it (sides as the image shows them)."""

_raw = {name: getattr(Scene, name) for name in ("from_dir", "from_arrays", "write_model", "solve")}
_raw.update({name: getattr(Solution, name) for name in ("to_svg", "to_json")})


def _from_dir(path: str | bytes | os.PathLike) -> Scene:
    """Read a scene from a folder of the eleven input files.

    Parameters
    ----------
    path : str, bytes or os.PathLike
        The folder holding ``part1.txt`` to ``part10.txt`` and ``mask.txt``.
        Its bytes are taken as the system gives them (``os.fsencode``), so
        any folder the command line reads is read here too.

    Returns
    -------
    Scene
        The scene; ``scene.name`` is the path as given (``os.fsdecode``).

    Raises
    ------
    TypeError
        If `path` is not a str, bytes or os.PathLike.
    ValueError
        For bad input, with the message ``partsel_solve`` prints.
    OSError
        If a file or the folder cannot be opened or read.
    KeyboardInterrupt
        On Ctrl-C, also while an open waits (a named pipe without a writer).
    MemoryError
        If no memory is left to read the scene.
    """
    return _raw["from_dir"](path)


def _from_arrays(parts: Sequence[Any], mask: Any, name: str = "arrays") -> Scene:
    """Make a scene from arrays laid out as the input files lay out values.

    Parameters
    ----------
    parts : sequence of ten array_like
        ``parts[p]`` is part p (file ``part<p+1>.txt``), of shape (n, 6) with
        the columns ``x1 y1 x2 y2 angle score``; end points are whole frame
        units. A part without candidates is any empty array. Any numeric
        dtype or nested list is read as float64.
    mask : array_like, shape (50, 50)
        ``mask[r, c]`` is row r + 1, column c + 1 of ``mask.txt``; a cell is
        positive when its value is greater than 0.
    name : str, optional
        The scene's name in reports, JSON and pictures.

    Returns
    -------
    Scene

    Raises
    ------
    TypeError
        If `parts` is not a sequence or `name` not a str.
    ValueError
        For a value the readers refuse or a wrong shape, naming the element,
        for example ``parts[2][1, 2]: expected an integer ...``.
    """
    return _raw["from_arrays"](parts, mask, name)


def _from_detections(parts: Sequence[Any], mask: Any, image_size: tuple[float, float],
                     name: str = "detections", threshold: float | None = None) -> Scene:
    """Make a scene from a detector's output in the user's own image size.

    Parameters
    ----------
    parts : sequence of ten array_like
        As for `from_arrays`, but ``x1 y1 x2 y2`` are reals in image pixels
        (x to the right, y down, (0, 0) the image's top left corner). Each is
        scaled onto the frame, ``x * 377 / width`` and ``y * 365 / height``,
        and rounded to the nearest whole unit, halves to even. The angle is
        mapped so that the box's axis keeps its direction in the image:
        ``atan2(sy * sin(angle), sx * cos(angle))`` with ``sx = 377 / width``,
        ``sy = 365 / height`` (unchanged when ``sx == sy``). Scores are kept.
    mask : array_like, shape (h, w)
        Any size, covering the whole image. Cell (r, c) of the model's grid
        gets the mean of the mask over the image area the cell covers, each
        mask pixel weighted by the part of it inside the cell (a NaN pixel
        makes the cell NaN, which is not positive).
    image_size : (float, float)
        The image's (width, height) in pixels.
    name : str, optional
        The scene's name.
    threshold : float, optional
        When given, a cell whose mean is above it becomes 1 and every other
        cell 0.

    Returns
    -------
    Scene

    Raises
    ------
    TypeError
        If `image_size` is not a pair of numbers.
    ValueError
        If the image size is not positive and finite, a shape is wrong, or a
        mapped value is one the readers refuse.
    """
    sx, sy = _frame_scales(image_size)
    if not isinstance(parts, Sequence) or isinstance(parts, (str, bytes)):
        raise TypeError(f"parts: expected a sequence of ten arrays, found {type(parts).__name__}")
    mapped = []
    for p, values in enumerate(parts):
        values = np.asarray(values, dtype=float)
        if values.size == 0:
            mapped.append(np.empty((0, 6)))
            continue
        if values.ndim != 2 or values.shape[1] != 6:
            raise ValueError(f"parts[{p}]: expected an array of shape (n, 6), found shape {values.shape}")
        out = values.copy()
        out[:, [0, 2]] = np.rint(values[:, [0, 2]] * sx)
        out[:, [1, 3]] = np.rint(values[:, [1, 3]] * sy)
        if sx != sy:
            out[:, 4] = np.arctan2(sy * np.sin(values[:, 4]), sx * np.cos(values[:, 4]))
        mapped.append(out)
    cells = np.asarray(mask, dtype=float)
    if cells.ndim != 2 or min(cells.shape) == 0:
        raise ValueError(f"mask: expected a two-dimensional array, found shape {cells.shape}")
    grid = _area_weights(cells.shape[0]) @ cells @ _area_weights(cells.shape[1]).T
    if threshold is not None:
        grid = np.where(grid > threshold, 1.0, 0.0)
    return _raw["from_arrays"](mapped, grid, name)


def _frame_scales(image_size: Any) -> tuple[float, float]:
    try:
        width, height = (float(v) for v in image_size)
    except (TypeError, ValueError):
        raise TypeError(f"image_size: expected a pair of numbers (width, height), found {image_size!r}") from None
    if not (0 < width < math.inf and 0 < height < math.inf):
        raise ValueError(f"image_size: expected a positive, finite width and height, found {image_size!r}")
    return FRAME_SIZE[0] / width, FRAME_SIZE[1] / height


def _area_weights(n: int) -> np.ndarray:
    """weights[g, i]: the part of pixel i (of n across the image) inside grid
    cell g, over the cell's size in pixels; each row sums to 1."""
    edges = np.arange(GRID_SIZE + 1) * (n / GRID_SIZE)
    start, end = edges[:-1, None], edges[1:, None]
    pixels = np.arange(n)[None, :]
    overlap = np.clip(np.minimum(end, pixels + 1) - np.maximum(start, pixels), 0, None)
    return overlap / (n / GRID_SIZE)


def _write_model(self: Scene, file: Any, relax: bool = False) -> None:
    """Write the scene's model text.

    Parameters
    ----------
    file : str, bytes, os.PathLike or binary file object
        A path (replaced), or an object with ``write()`` taking bytes:
        ``open(..., "wb")``, ``io.BytesIO``, a socket's file, a raw file (one
        that may take fewer bytes than given).
    relax : bool, optional
        Write the linear relaxation (the text of ``partsel_relax``) instead of
        the integer model (``partsel_mip``).

    Raises
    ------
    TypeError
        If `file` is neither a path nor has ``write()``, or `relax` is not a bool.
    OSError
        If a write fails; a raw file whose ``write()`` returns a length outside
        0 to the size it was given.
    BlockingIOError
        If a raw non-blocking file's ``write()`` returns None (it would
        block); ``characters_written`` counts the bytes it took.
    """
    _raw["write_model"](self, file, relax)


def _solve(self: Scene, engine: str = "exact", time_limit: float | None = None, relax: bool = False,
           stop: threading.Event | None = None, best: int = 1, min_shift: float = 0,
           margins: bool = False) -> Solution:
    """Find the best pose of the scene, or the best few, and how sure each part is.

    Parameters
    ----------
    engine : {"exact", "cbc"}, optional
        The project's exact engine, or CBC reading the model's text.
    time_limit : float, optional
        Seconds after which the best pose so far comes back with status
        ``"stopped"``. None, ``inf`` and anything above 1e9 (about 32 years)
        mean no limit.
    relax : bool, optional
        Solve the linear relaxation.
    stop : threading.Event, optional
        Anything with ``is_set()``; once it is set the solve ends the same
        way as at the time limit. A CBC solve stopped (by either) before CBC
        found a pose returns status ``"stopped"`` without one: ``picked`` all
        -1, ``objective`` and ``gap`` inf, ``bound`` what CBC proved (-inf
        before its root LP).
    best : int, optional
        How many poses to list, 1 to 1000 (``partsel_solve --best``): pose i
        is the best of those not listed before it, ties in the order of part
        0's candidate, then part 1's, ...; fewer when fewer exist. They come
        back in ``poses``; the result's own fields are the first's.
    min_shift : float, optional
        Pixels (``--min-shift``): a pose is listed only if, at some part, an
        end point lies more than `min_shift` from the same end point in
        every better listed pose; 0, the default, asks only for a different
        candidate at some part.
    margins : bool, optional
        For each part, how much worse the best pose that moves it (to a
        candidate apart, as `min_shift` has it) is than the best pose
        (``--margins``), in ``margins``.

    Returns
    -------
    Solution
        With `best` above 1, a stopped solve keeps the poses proven so far
        (status ``"optimal"`` in ``poses``) and, when none is proven yet, the
        stopped search's pose (status ``"stopped"``, its bound a bound on
        every pose).

    Examples
    --------
    >>> solution = scene.solve(best=5, min_shift=10, margins=True)  # doctest: +SKIP
    >>> [pose.objective for pose in solution.poses]  # doctest: +SKIP
    >>> solution.margins  # doctest: +SKIP

    Raises
    ------
    TypeError
        If an argument has the wrong type, naming it.
    ValueError
        For an unknown engine, a negative or NaN time limit, `best` outside 1
        to 1000, a negative or non-finite `min_shift`, or `best` above 1 or
        `margins` with CBC or the relaxation.
    RuntimeError
        If the scene cannot be solved.
    MemoryError
        If no memory is left for the solve.
    KeyboardInterrupt
        On Ctrl-C (the exact engine stops at once).
    """
    return _raw["solve"](self, engine, time_limit, relax, stop, best, min_shift, margins)


def _to_svg(self: Solution, path: str | bytes | os.PathLike, candidates: bool = False) -> None:
    """Draw the pose as ``partsel_solve --picture`` does.

    Parameters
    ----------
    path : str, bytes or os.PathLike
        The SVG file to write (replaced).
    candidates : bool, optional
        Also draw every candidate's box faintly, as ``--picture-candidates``
        does.

    Raises
    ------
    TypeError
        If `path` is not a path or `candidates` not a bool.
    OSError
        If the file cannot be written.
    """
    _raw["to_svg"](self, path, candidates)


def _to_json(self: Solution) -> str:
    """The line ``partsel_solve --json`` prints for the scene.

    Returns
    -------
    str
        The JSON object, without the line end.
    """
    return _raw["to_json"](self)


_INT_FIELDS = {"part", "candidate", "x1", "y1", "x2", "y2", "nodes", "rank"}
_FLOAT_FIELDS = {"value", "angle", "score", "objective", "bound", "gap", "link_costs", "solve_seconds", "margin",
                 "next_bound"}


def _typed(key: str, value: Any, integer_cells: bool) -> Any:
    if value is None or not isinstance(value, (int, float)):
        return value
    if key in _INT_FIELDS or (key == "credited_cells" and integer_cells):
        return int(value)
    if key in _FLOAT_FIELDS or key == "credited_cells":
        return float(value)
    return value


def _to_dict(self: Solution) -> dict[str, Any]:
    """The fields of `to_json` as plain Python data.

    Returns
    -------
    dict
        The JSON line's keys in its order. Counts, candidate numbers and end
        points are int (``credited_cells`` too, in an integer solution);
        every other number is float; a figure that is not finite, as JSON
        writes it, is None. An empty part is ``{"part": p, "role": ...,
        "candidate": None}``, as in the JSON.
    """
    record = json.loads(self.to_json())
    integer_cells = record["model"] == "integer"

    def typed_parts(parts):
        return [{k: _typed(k, v, integer_cells) for k, v in part.items()} for part in parts]

    record["parts"] = typed_parts(record["parts"])
    if "poses" in record:
        record["poses"] = [{k: (typed_parts(v) if k == "parts" else _typed(k, v, integer_cells))
                            for k, v in pose.items()} for pose in record["poses"]]
    return {k: (v if k in ("parts", "poses") else _typed(k, v, integer_cells)) for k, v in record.items()}


def _pose_in_image(self: Solution, image_size: tuple[float, float]) -> np.ndarray:
    """The chosen candidates' end points and angles in the user's image.

    The inverse of `Scene.from_detections`'s mapping: ``x * width / 377``,
    ``y * height / 365``, and the angle turned back so that the box's axis
    keeps its direction.

    Parameters
    ----------
    image_size : (float, float)
        The image's (width, height) in pixels.

    Returns
    -------
    numpy.ndarray, shape (10, 5)
        Per part ``x1 y1 x2 y2 angle``; the row of a part without candidates
        is NaN.
    """
    sx, sy = _frame_scales(image_size)
    pose = np.full((10, 5), np.nan)
    parts = self.scene.parts
    for p, k in enumerate(self.picked):
        if k < 0:
            continue
        x1, y1, x2, y2, angle, _ = parts[p][k]
        if sx != sy:
            angle = math.atan2(math.sin(angle) / sy, math.cos(angle) / sx)
        pose[p] = [x1 / sx, y1 / sy, x2 / sx, y2 / sy, angle]
    return pose


def _solve_item(item: Any, engine: str, time_limit: float | None, relax: bool, best: int = 1,
                min_shift: float = 0, margins: bool = False) -> Solution:
    scene = item if isinstance(item, Scene) else Scene.from_dir(item)
    return scene.solve(engine=engine, time_limit=time_limit, relax=relax, best=best, min_shift=min_shift,
                       margins=margins)


def solve_many(scenes: Iterable[Scene | str | bytes | os.PathLike], client: Any = None, *,
               engine: str = "exact", time_limit: float | None = None, relax: bool = False, best: int = 1,
               min_shift: float = 0, margins: bool = False) -> list[Solution]:
    """Solve many scenes, on a Dask cluster when given one.

    Parameters
    ----------
    scenes : iterable of Scene or path
        Scenes (sent to the workers whole, pickled), or folders (read by the
        workers, so every worker must see them).
    client : dask.distributed.Client, optional
        The cluster to solve on, one task per scene; None solves here, one
        scene after another.
    engine, time_limit, relax, best, min_shift, margins
        As for `Scene.solve`.

    Returns
    -------
    list of Solution
        In the order of `scenes`; each is what ``scene.solve()`` gives and
        ``to_json()`` the line ``partsel_solve --json`` prints (apart from
        ``solve_seconds``).

    Raises
    ------
    Exception
        The first scene's error (as `Scene.from_dir` and `Scene.solve` raise).
    """
    items = list(scenes)
    if client is None:
        return [_solve_item(item, engine, time_limit, relax, best, min_shift, margins) for item in items]
    futures = client.map(_solve_item, items, engine=engine, time_limit=time_limit, relax=relax, best=best,
                         min_shift=min_shift, margins=margins, pure=False)
    return client.gather(futures)


def track(scenes: Iterable[Scene | str | bytes | os.PathLike], smooth: float = _core.DEFAULT_SMOOTH,
          best: int = _core.DEFAULT_BEST, time_limit: float | None = None, *, jobs: int = 1,
          stop: threading.Event | None = None) -> Track:
    """Choose one pose per frame of a sequence, so that the figure moves smoothly.

    The track minimises the sum of the frames' objectives plus `smooth` times
    the distances (in pixels) that the first and the second end point of every
    part chosen in two consecutive frames move between them, over every pose of
    every frame, as ``partsel_track`` does (docs/tracking.md): each frame's
    `best` poses first, a list widened where the proof needs it.

    Parameters
    ----------
    scenes : iterable of Scene or path
        The frames, in order (at least one); a path is read with
        `Scene.from_dir`.
    smooth : float, optional
        The weight W of a pixel moved, at least 0 (0 gives each frame's own
        best pose).
    best : int, optional
        The size of each frame's first list, 1 to 4096.
    time_limit : float, optional
        Seconds for the whole track, after which the best track of the lists
        so far comes back with status ``"stopped"`` and its gap. None,
        ``inf`` and anything above 1e9 mean no limit.
    jobs : int, optional
        Frames listed at a time, each on a thread; the track is the same for
        every count.
    stop : threading.Event, optional
        Anything with ``is_set()``; once set, the track ends as at the time
        limit.

    Returns
    -------
    Track
        ``track.solutions`` holds one Solution per frame (its bound and gap
        NaN: the track's are ``track.bound`` and ``track.gap``), to score
        with `score_poses` or draw with ``to_svg``; ``track.to_json()`` gives
        the lines ``partsel_track --json`` prints (apart from
        ``solve_seconds``).

    Raises
    ------
    TypeError
        If an argument has the wrong type, naming it.
    ValueError
        For no scenes, a negative or non-finite `smooth`, `best` or `jobs`
        out of range, or a negative or NaN time limit; and as
        `Scene.from_dir` raises for a folder that cannot be read.
    MemoryError
        If no memory is left for the lists.
    KeyboardInterrupt
        On Ctrl-C (the track stops at once).
    """
    items = [item if isinstance(item, Scene) else Scene.from_dir(item) for item in scenes]
    return _core.track(items, smooth, best, time_limit, jobs, stop)


__all__ += ["Track", "track"]


def read_truth(folder: str | bytes | os.PathLike, scene: Scene | None = None) -> Truth:
    """Read a scene's truth, ``truth.txt`` in `folder`, as ``make_scene`` writes it.

    Parameters
    ----------
    folder : str, bytes or os.PathLike
        The folder holding ``truth.txt`` (the format is in docs/model_format.md).
    scene : Scene, optional
        The scene the truth is of. With it, every candidate index must name one
        of the part's candidates, and a line without end points takes them from
        that candidate.

    Returns
    -------
    Truth
        ``truth.points[p]`` is part p's true ``x1 y1 x2 y2`` (NaN when not
        known), ``truth.index[p]`` its true candidate (-1 when not listed).

    Raises
    ------
    TypeError
        If `folder` is not a path or `scene` not a Scene.
    ValueError
        For a bad file, with the file, line and column of the fault.
    OSError
        If the folder or the file cannot be opened or read.
    """
    return _core.read_truth(folder, scene)


def score_pose(solution: Solution, truth: Truth) -> Scores:
    """Score a solved pose against its scene's truth.

    A part is correct when both its end points lie within half the true part's
    length of the true end points (first with first, second with second); its
    error is the mean of the two distances, in pixels. A part whose truth is not
    known is not scored; a part with a truth but no pick counts as wrong and has
    no error.

    Parameters
    ----------
    solution : Solution
        The pose, as ``Scene.solve`` returns it.
    truth : Truth
        Its scene's truth, as `read_truth` returns it.

    Returns
    -------
    Scores
        Per part (arrays of shape (10,)) and in total.

    Raises
    ------
    TypeError
        If `solution` or `truth` is not of its type.
    """
    return _core.score_pose(solution, truth)


def score_poses(solutions: Iterable[Solution], truths: Iterable[Truth]) -> Scores:
    """Score many poses, each against its own truth, added up.

    The share of correct parts and the mean error are over all the parts
    scored (and measured) in all the poses, not means of each pose's figures.

    Parameters
    ----------
    solutions : iterable of Solution
        The poses, as for `score_pose`.
    truths : iterable of Truth
        The truth of each pose's scene, in the same order.

    Returns
    -------
    Scores
        The sums over all the poses, per part and in total.

    Raises
    ------
    ValueError
        If there are not as many truths as solutions.
    TypeError
        If an element is not a Solution or a Truth.
    """
    return _core.score_poses(solutions, truths)


__all__ += ["Truth", "Scores", "read_truth", "score_pose", "score_poses"]

Scene.from_dir = staticmethod(_from_dir)
Scene.from_arrays = staticmethod(_from_arrays)
Scene.from_detections = staticmethod(_from_detections)
Scene.write_model = _write_model
Scene.solve = _solve
Solution.to_svg = _to_svg
Solution.to_json = _to_json
Solution.to_dict = _to_dict
Solution.pose_in_image = _pose_in_image
for _function, _name in ((_from_dir, "from_dir"), (_from_arrays, "from_arrays"),
                         (_from_detections, "from_detections"), (_write_model, "write_model"),
                         (_solve, "solve"), (_to_svg, "to_svg"), (_to_json, "to_json"),
                         (_to_dict, "to_dict"), (_pose_in_image, "pose_in_image")):
    _function.__name__ = _name
    _function.__qualname__ = ("Solution." if _name.startswith(("to_", "pose")) else "Scene.") + _name
    _function.__module__ = __name__

_PROPERTY_DOCS = {
    Scene: {
        "name": "str: the scene's name; for a folder, the path as given (os.fsdecode of its bytes).",
        "parts": "list of numpy.ndarray: per part, shape (n, 6), the columns x1 y1 x2 y2 angle score, "
                 "as from_arrays takes them.",
        "mask": "numpy.ndarray: shape (50, 50), mask[r, c] being row r + 1, column c + 1.",
    },
    Solution: {
        "scene": "Scene: the scene solved.",
        "picked": "numpy.ndarray of int, shape (10,): the chosen candidate of each part, -1 for a part "
                  "without candidates, and for every part of a CBC solve stopped before CBC found a pose "
                  "(None in to_dict and JSON).",
        "values": "numpy.ndarray of float, shape (10,): each chosen candidate's selection value (1 "
                  "unless relaxed), NaN for a part without candidates.",
        "objective": "float: the pose's objective (inf when a stopped CBC solve has no pose).",
        "bound": "float: a proven lower bound on every pose's objective.",
        "gap": "float: (objective - bound) / max(1, |objective|), never negative.",
        "status": "str: \"optimal\", or \"stopped\" by the time limit or the stop event.",
        "link_costs": "float: the objective plus 20 for every credited cell.",
        "credited_cells": "int: the credited cells (a float, their sum, in a relaxed solution).",
        "engine": "str: \"exact\" or \"cbc\".",
        "model": "str: \"integer\" or \"relaxation\".",
        "solve_seconds": "float: the time the solve took.",
        "nodes": "int: the search nodes the exact engine visited.",
        "poses": "list of Solution: the ranked poses of a solve with best (the first being this one's "
                 "pose), each with its own picked, objective, link_costs and credited_cells; a proven one "
                 "has status \"optimal\" and its objective as bound. A solve of one pose lists itself.",
        "margins": "numpy.ndarray of float, shape (10,), or None: with margins=True, per part the least "
                   "increase of the objective over the best pose's of a pose that moves the part; NaN where "
                   "no pose does (or a limit stopped the search first); None without margins.",
    },
}
_PROPERTY_DOCS[Track] = {
    "solutions": "list of Solution: the chosen pose of each frame, in order.",
    "picked": "numpy.ndarray of int, shape (frames, 10): each frame's chosen candidates, -1 for a part "
              "without candidates.",
    "ranks": "numpy.ndarray of int, shape (frames,): the rank of each frame's pose in its list, from 1.",
    "objectives": "numpy.ndarray of float, shape (frames,): each frame's pose's objective.",
    "moves": "numpy.ndarray of float, shape (frames,): the pixels moved from the previous frame's pose "
             "(0 for the first), not weighted.",
    "total": "float: the objectives plus smooth times the moves.",
    "bound": "float: no track of these frames costs less.",
    "gap": "float: (total - bound) / max(1, |total|).",
    "status": "str: \"optimal\" when proven over every pose of every frame, or \"stopped\".",
    "smooth": "float: the weight W of a pixel moved.",
    "best": "int: the first lists' size K.",
    "list_sizes": "numpy.ndarray of int, shape (frames,): the poses each frame's final list offered.",
    "widenings": "numpy.ndarray of int, shape (frames,): how often each frame's list was doubled.",
    "rounds": "int: how many chains were found (1 when no list was widened).",
    "nodes": "int: the search nodes of every list.",
    "solve_seconds": "float: the time the track took.",
}
_PROPERTY_DOCS[Truth] = {
    "name": "str: the folder the truth was read from.",
    "index": "numpy.ndarray of int, shape (10,): each part's true candidate, -1 when it is not among "
             "the candidates or not known.",
    "points": "numpy.ndarray of float, shape (10, 4): each part's true x1 y1 x2 y2, NaN when not known.",
}
_PROPERTY_DOCS[Scores] = {
    "scored": "numpy.ndarray of int, shape (10,): per part, the poses in which its truth is known.",
    "correct": "numpy.ndarray of int, shape (10,): per part, the poses in which it is correct.",
    "measured": "numpy.ndarray of int, shape (10,): per part, the scored poses that pick it (the "
                "others count as wrong and have no error).",
    "part_shares": "numpy.ndarray of float, shape (10,): correct / scored, NaN where none is scored.",
    "part_errors": "numpy.ndarray of float, shape (10,): the mean end-point error in pixels, NaN where "
                   "none is measured.",
    "correct_share": "float: the share of correct parts over all parts scored, NaN for none.",
    "mean_error": "float: the mean end-point error in pixels over all parts measured, NaN for none.",
}
for _cls, _docs in _PROPERTY_DOCS.items():
    for _name, _doc in _docs.items():
        setattr(_cls, _name, property(getattr(_cls, _name).fget, doc=_doc))
Scene.__doc__ = """A scene: up to 500 candidates for each of the ten parts and the 50 by 50 mask.

Made by `Scene.from_dir`, `Scene.from_arrays` or `Scene.from_detections`. Scenes
are values: they compare equal when their names, candidates and masks are
equal, and they pickle and copy.
"""
Solution.__doc__ = """The pose of a scene and its figures, as ``Scene.solve`` returns it.

Solutions compare equal when every figure and the scene are equal, and they
pickle and copy (with their scene).
"""
Track.__doc__ = """One pose per frame of a sequence and the track's figures, as `track` returns it.

``len(track)`` is the number of frames.
"""
Truth.__doc__ = """A scene's truth, as `read_truth` reads it from ``truth.txt``."""
Scores.__doc__ = """How good poses are against their truth, as `score_pose` and `score_poses` give it.

Per part, arrays of shape (10,): ``scored`` (parts whose truth is known),
``correct``, ``measured`` (of those, the ones with a pick), ``part_shares``
(correct / scored, NaN for none) and ``part_errors`` (the mean end-point error
in pixels, NaN for none); in total, ``correct_share`` and ``mean_error``.
"""
del _cls, _docs, _name, _doc, _function
