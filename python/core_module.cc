// The compiled part of the Python package `partsel` (`partsel._core`):
// scenes from folders or numpy arrays, their models written, their poses
// solved and drawn. This file only converts arguments, results and errors;
// the work is done by the library, with the GIL released. The package's
// __init__.py gives the methods their signatures and documentation.
#include <fcntl.h>
#include <pybind11/numpy.h>
#include <pybind11/pybind11.h>
#include <sys/mman.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <functional>
#include <limits>
#include <memory>
#include <new>
#include <string>
#include <system_error>
#include <vector>

#include "io/save_text_file.h"
#include "io/scratch_file.h"
#include "lp_writer/model_to_fd.h"
#include "model/objective_terms.h"
#include "model/scene_input.h"
#include "partsel_version.h"
#include "python/worker_thread.h"
#include "report/pose_json.h"
#include "report/pose_picture.h"
#include "report/text_forms.h"
#include "report/track_report.h"
#include "solver/pose_scores.h"
#include "solver/pose_track.h"
#include "solver/solve_scene.h"

namespace py = pybind11;
using namespace partsel;

namespace {

using DoubleArray = py::array_t<double, py::array::c_style | py::array::forcecast>;

// A scene as Python holds it. The store and the grid sit on the heap, so their addresses stay
// fixed while a worker reads them with the GIL released. The Python class offers no way to change
// a scene once it is built, which lets several solves share one. The name is kept as raw bytes,
// not as checked text.
struct Scene {
  std::unique_ptr<CandidateStore> store = std::make_unique<CandidateStore>();
  std::unique_ptr<MaskGrid> mask = std::make_unique<MaskGrid>();
  std::string name;
};

// A solve's figures with the scene they belong to. The shared pointer keeps the store and the grid
// alive for drawing, reports, scoring and comparison, even after Python has dropped the scene
// itself.
struct Solution {
  SceneSolution solution;
  std::shared_ptr<const Scene> scene;
};

// Text from the library (messages, scene names) holds whatever bytes a path
// held; it is decoded as os.fsdecode does, so that no byte is lost.
py::str decoded(const std::string& text) {
  // The decoder returns a new reference, so the wrapper steals it; borrowing would add a second
  // one and leak the string.
  return py::reinterpret_steal<py::str>(
      PyUnicode_DecodeFSDefaultAndSize(text.data(), static_cast<Py_ssize_t>(text.size())));
}

// Sets the Python error by hand because pybind11's own exceptions read their text as UTF-8, and a
// message from the library may hold a path whose bytes are not UTF-8.
[[noreturn]] void raise_error(PyObject* type, const std::string& message) {
  PyErr_SetObject(type, decoded(message).ptr());
  throw py::error_already_set();
}

// Takes the error number as an argument, since the call that failed may lie some steps back, and
// puts it in errno for Python to read. Python then picks the subclass from it: ENOENT becomes
// FileNotFoundError, with the path as its filename.
[[noreturn]] void raise_os_error(int error, const std::string& path) {
  errno = error;
  PyErr_SetFromErrnoWithFilenameObject(PyExc_OSError, decoded(path).ptr());
  throw py::error_already_set();
}

// Names the type that was found and not its value, as in "engine: expected a str, found int".
[[noreturn]] void raise_type_error(const char* argument, const char* expected,
                                   const py::handle& found) {
  throw py::type_error(std::string(argument) + ": expected " + expected + ", found " +
                       Py_TYPE(found.ptr())->tp_name);
}

// An int is not a path here, although Python's own open() would take one as a file descriptor.
bool is_path(const py::handle& value) {
  return PyUnicode_Check(value.ptr()) || PyBytes_Check(value.ptr()) ||
         py::hasattr(value, "__fspath__");
}

// A path argument (str, bytes or os.PathLike) as the bytes the system takes.
std::string path_bytes(const py::handle& path, const char* argument) {
  // The type is checked first so that the message names the argument. os.fsencode then undoes what
  // decoded() does: escaped bytes in a str turn back into the bytes they stand for, and a path
  // object is asked for its __fspath__.
  if (!is_path(path)) raise_type_error(argument, "a str, bytes or os.PathLike path", path);
  return py::module_::import("os").attr("fsencode")(path).cast<std::string>();
}

// Takes Python's bool and numpy's and nothing else. A number, a string or None raises TypeError,
// so a time limit of 10 that lands in the place of a flag is refused instead of being read as
// true.
bool flag_value(const py::handle& value, const char* argument) {
  if (PyBool_Check(value.ptr())) return value.ptr() == Py_True;
  if (py::isinstance(value, py::module_::import("numpy").attr("bool_")))
    return PyObject_IsTrue(value.ptr()) == 1;
  raise_type_error(argument, "a bool", value);
}

// Limits beyond about 32 years mean no limit: a clock's nanoseconds for a
// larger count of seconds no longer fit in 64 bits.
constexpr double kLongestTimeLimit = 1e9;

// Gives infinity for no limit. A bool is turned away because Python counts it as an int and it
// would read as 0 or 1 second; the test against numbers.Real lets in numpy scalars and fractions.
double time_limit_seconds(const py::handle& value) {
  if (value.is_none()) return std::numeric_limits<double>::infinity();
  PyObject* object = value.ptr();
  bool real =
      !PyBool_Check(object) && (PyFloat_Check(object) || PyLong_Check(object) ||
                                py::isinstance(value, py::module_::import("numbers").attr("Real")));
  if (!real) raise_type_error("time_limit", "None or a real number of seconds", value);
  double seconds = PyFloat_AsDouble(object);
  // -1 is also a value a caller can pass, so it takes PyErr_Occurred to tell it from a failed
  // conversion.
  if (seconds == -1 && PyErr_Occurred()) {
    if (!PyErr_ExceptionMatches(PyExc_OverflowError)) throw py::error_already_set();
    PyErr_Clear();  // an integer beyond any double
    // The sign decides what such an integer means: 10**400 becomes infinity and so no limit, while
    // -10**400 becomes minus infinity and fails the check below.
    seconds = PyObject_RichCompareBool(object, py::int_(0).ptr(), Py_LT) == 1
                  ? -std::numeric_limits<double>::infinity()
                  : std::numeric_limits<double>::infinity();
  }
  // Negated so that NaN is refused along with the negative numbers; 0 is allowed.
  if (!(seconds >= 0))
    throw py::value_error("time_limit: expected None or a number of seconds of at least 0");
  return seconds > kLongestTimeLimit ? std::numeric_limits<double>::infinity() : seconds;
}

// Gives doubles in one contiguous block, row by row, which the code that walks data() relies on.
// An argument that already has this form is shared and not copied; others are converted. A failed
// conversion is reported under the argument's name, such as "parts[3]".
DoubleArray as_array(const py::handle& value, const std::string& name) {
  DoubleArray array = DoubleArray::ensure(value);
  if (!array) {
    PyErr_Clear();
    throw py::value_error(name + ": expected an array of numbers");
  }
  // A float64 array need not be aligned to 8 bytes (a view into a bytes
  // buffer at an odd offset, as an unpickled or received buffer can be), and
  // reading it as doubles would be undefined: such an array is copied first.
  if (reinterpret_cast<std::uintptr_t>(array.data()) % alignof(double) != 0) {
    // The new array takes the old one's shape and both are contiguous in row order, so a single
    // memcpy puts each element in its place. memcpy itself has no need of an aligned source.
    DoubleArray aligned(std::vector<py::ssize_t>(array.shape(), array.shape() + array.ndim()));
    std::memcpy(aligned.mutable_data(), array.data(), static_cast<std::size_t>(array.nbytes()));
    return aligned;
  }
  return array;
}

// Writes a shape as Python prints a tuple: one dimension of 5 gives "(5,)" with its comma, and 5
// by 6 gives "(5, 6)".
std::string shape_text(const DoubleArray& array) {
  std::string text = "(";
  for (py::ssize_t d = 0; d < array.ndim(); ++d) {
    text += (d ? ", " : "") + std::to_string(array.shape(d));
  }
  return text + (array.ndim() == 1 ? ",)" : ")");
}

// Starts `state` on a worker thread and waits for it, looking for signals
// every 50 ms. A signal whose handler raises (Ctrl-C) calls `interrupt` and
// returns false with the Python error set, at once when `interrupt` returns
// true and otherwise once the worker is done; `stop_asked` is asked at the
// same times whether to call `interrupt` without an error.
template <typename Interrupt, typename StopAsked>
bool run_on_worker(const std::shared_ptr<WorkerState>& state, Interrupt&& interrupt,
                   StopAsked&& stop_asked) {
  WorkerStart started;
  {
    py::gil_scoped_release release;
    started = start_worker_thread(state);
  }
  // Thrown after the block above has taken the GIL back; pybind11 turns it into MemoryError.
  if (started == WorkerStart::kOutOfMemory) throw std::bad_alloc();
  if (started == WorkerStart::kNoThread) {
    py::gil_scoped_release release;
    // The work runs on the calling thread. If it throws, the exception passes through this block,
    // whose release object takes the GIL back on the way out. The stop event is not asked again
    // meanwhile.
    state->work();  // without a thread to spare, no interrupt
    return true;
  }
  // `stopping` means that the work has been asked to end, for either reason; `interrupted` means
  // that a Python error is pending as well. Keeping them apart lets a stop event end in a normal
  // result and Ctrl-C in an exception.
  bool interrupted = false, stopping = false;
  for (;;) {
    bool done;
    {
      py::gil_scoped_release release;
      done = wait_for_worker(*state, 50);
    }
    if (done) break;
    // Once the work has been asked to end, signals and the stop event are no longer looked at, so
    // `interrupt` is called at most once and a pending Python error is not overwritten by a second
    // Ctrl-C.
    if (stopping) continue;
    if (PyErr_CheckSignals() != 0) {
      interrupted = true;
      stopping = true;
      // Returning here leaves the worker running. What the work touches must therefore be owned by
      // the work itself, through a shared pointer, and not by the caller's stack.
      if (interrupt()) return false;
    } else if (stop_asked()) {
      stopping = true;
      interrupt();
    }
  }
  // A failure of the work wins over Ctrl-C. The pending KeyboardInterrupt is cleared first,
  // because a C++ exception thrown with a Python error still set would leave two errors to report.
  if (state->out_of_memory) {
    if (interrupted) PyErr_Clear();
    throw std::bad_alloc();
  }
  if (state->failure) {
    if (interrupted) PyErr_Clear();
    std::rethrow_exception(state->failure);
  }
  return !interrupted;
}

// Runs `work` on a worker as run_on_worker does, setting `stop` when Ctrl-C
// or `stop_event` (None, or an object with is_set()) asks for it; the work
// looks at `stop` and ends soon after. The worker runs while this thread
// looks, every 50 ms, for signals (Python runs its handlers only on the main
// thread, and only when asked), so that Ctrl-C stops a long run and raises
// KeyboardInterrupt, and for the stop event, which ends the run early with the
// best found. A stop already asked for holds from the start, not from the
// first look 50 ms later, by which time a small run may be done. An error of
// is_set() is raised once the work has stopped.
void run_until_done_or_stopped(std::function<void()> work, std::atomic<int>& stop,
                               const py::object& stop_event) {
  // Checked before the worker starts, so that an unsuitable object raises at once and not at the
  // first look.
  if (!stop_event.is_none() && !py::hasattr(stop_event, "is_set")) {
    throw py::type_error(
        "stop: expected None or an object with is_set(), such as a threading.Event");
  }
  std::exception_ptr failed_check;
  // Runs on the calling thread with the GIL held. An error of is_set(), or a result that cannot be
  // read as a bool, is kept in failed_check and counts as a wish to stop. Letting it escape would
  // leave run_on_worker while the worker still uses references to this call's data.
  auto stop_asked = [&] {
    try {
      return !stop_event.is_none() && stop_event.attr("is_set")().cast<bool>();
    } catch (...) {
      failed_check = std::current_exception();
      return true;
    }
  };
  if (stop_asked()) stop = 1;
  // An error at this first look is raised before any work has begun.
  if (failed_check) std::rethrow_exception(failed_check);
  auto state = std::make_shared<WorkerState>();
  state->work = std::move(work);
  auto interrupt = [&] {
    stop = 1;
    return false;  // the work stops soon; wait for it
  };
  // `interrupt` returns false above, so the worker has ended by the time this throws, and the
  // caller's job is no longer in use.
  if (!run_on_worker(state, interrupt, stop_asked)) throw py::error_already_set();
  if (failed_check) std::rethrow_exception(failed_check);
}

// What the worker of scene_from_dir fills in. The work's closure holds a shared pointer to it, so
// a worker that is left behind after Ctrl-C still writes into live memory.
struct DirectoryLoad {
  std::shared_ptr<Scene> scene = std::make_shared<Scene>();
  std::string error;
  bool loaded = false, open_failed = false;
};

std::shared_ptr<Scene> scene_from_dir(const py::object& path) {
  auto load = std::make_shared<DirectoryLoad>();
  // The folder's bytes serve twice: as the path to open and as the scene's name.
  load->scene->name = path_bytes(path, "path");
  auto state = std::make_shared<WorkerState>();
  state->work = [load] {
    load->loaded = load_scene_directory(load->scene->name.c_str(), *load->scene->store,
                                        *load->scene->mask, load->error, load->open_failed);
  };
  // An open that waits (a named pipe with no writer) cannot be called off:
  // after Ctrl-C the worker is left to it, holding only its own copy.
  if (!run_on_worker(
          state, [] { return true; }, [] { return false; }))
    throw py::error_already_set();
  // A folder or file that could not be opened gives OSError, other faults ValueError. Both carry
  // the loader's text alone, without an errno.
  if (!load->loaded) raise_error(load->open_failed ? PyExc_OSError : PyExc_ValueError, load->error);
  return load->scene;
}

// Builds a new scene and fills it part by part, so an error at a later part drops the half-filled
// scene and Python sees just the exception. The values are copied in: a later change to the
// caller's arrays does not reach the scene.
std::shared_ptr<Scene> scene_from_arrays(const py::object& parts, const py::handle& mask,
                                         const py::object& name) {
  // A str or bytes is a sequence as well, and one of ten characters would pass the length check
  // below, so both are turned away here.
  if (!PySequence_Check(parts.ptr()) || PyUnicode_Check(parts.ptr()) ||
      PyBytes_Check(parts.ptr())) {
    raise_type_error("parts", "a sequence of ten arrays", parts);
  }
  // bytes are accepted too because scene_from_state hands back the name as the bytes that
  // scene_state stored.
  if (!PyUnicode_Check(name.ptr()) && !PyBytes_Check(name.ptr()))
    raise_type_error("name", "a str", name);
  if (py::len(parts) != kPartCount) {
    throw py::value_error("parts: expected " + std::to_string(kPartCount) +
                          " arrays, one per part, found " + std::to_string(py::len(parts)));
  }
  auto scene = std::make_shared<Scene>();
  scene->name = py::module_::import("os").attr("fsencode")(name).cast<std::string>();
  for (int p = 0; p < kPartCount; ++p) {
    std::string where = "parts[" + std::to_string(p) + "]";
    DoubleArray values = as_array(py::reinterpret_borrow<py::sequence>(parts)[p], where);
    // An empty part may come as any empty array, such as [].
    bool empty = values.size() == 0;
    // For example, a flat array of six numbers has shape (6,) and is refused: a single candidate
    // has to come as (1, 6).
    if (!empty && (values.ndim() != 2 || values.shape(1) != 6)) {
      throw py::value_error(where + ": expected an array of shape (n, 6), found shape " +
                            shape_text(values));
    }
    std::string error;
    // An empty array may still have a first dimension above 0, as in shape (3, 0), so the row
    // count is set to 0 for it instead of being read from the shape.
    if (!store_part_values(p, values.data(), empty ? 0 : static_cast<std::size_t>(values.shape(0)),
                           *scene->store, error)) {
      throw py::value_error(error);
    }
  }
  DoubleArray cells = as_array(mask, "mask");
  if (cells.ndim() != 2 || cells.shape(0) != kGridSize || cells.shape(1) != kGridSize) {
    throw py::value_error("mask: expected an array of shape (50, 50), found shape " +
                          shape_text(cells));
  }
  // No cell value is refused, NaN included; a NaN is stored as it is and not counted as positive.
  store_mask_values(cells.data(), *scene->mask);
  return scene;
}

// Hands `piece` to a file object's write() until all of it is taken, with
// the checks of Python's buffered writer: a raw file that would block
// returns None, and a length outside 0 to the piece's size is an error.
// `taken` counts the bytes the file has taken so far, for BlockingIOError.
void write_piece(const py::object& file, const py::object& view, py::ssize_t size,
                 py::ssize_t& taken) {
  // Each round offers what is left of the view, and slicing a memoryview copies no bytes. For a
  // piece of 10 bytes and a write() that returns 4 and then 6, the file is given bytes 0 to 9 and
  // then 4 to 9.
  for (py::ssize_t sent = 0; sent < size;) {
    py::object wrote = file.attr("write")(view[py::slice(sent, size, 1)]);
    if (wrote.is_none()) {
      // The class is called with three arguments because BlockingIOError keeps the third as
      // characters_written. `taken` runs over the earlier pieces too, so the caller learns how
      // much of the whole model went out.
      py::object error = py::reinterpret_borrow<py::object>(PyExc_BlockingIOError)(
          EAGAIN, "write could not complete without blocking", taken);
      PyErr_SetObject(PyExc_BlockingIOError, error.ptr());
      throw py::error_already_set();
    }
    py::ssize_t length = -1;
    // A bool is left at -1 although Python counts it as an int. An int too large for Py_ssize_t
    // also ends as -1 with its error cleared, so both are caught by the range check below.
    if (PyLong_Check(wrote.ptr()) && !PyBool_Check(wrote.ptr())) {
      length = PyLong_AsSsize_t(wrote.ptr());
      if (length == -1 && PyErr_Occurred()) PyErr_Clear();
    }
    if (length < 0 || length > size - sent) {
      PyErr_Format(PyExc_OSError,
                   "raw write() returned invalid length %R (should have been between 0 and %zd)",
                   wrote.ptr(), static_cast<Py_ssize_t>(size - sent));
      throw py::error_already_set();
    }
    sent += length;
    taken += length;
  }
}

// Writes the model to a path directly, or to a file object by way of a scratch file. The test for
// write() comes first, so an object that has both write() and __fspath__ is treated as a file.
void write_scene_model(const Scene& scene, const py::object& file, const py::object& relax_flag) {
  const bool relax = flag_value(relax_flag, "relax");
  const ModelKind kind = relax ? ModelKind::kRelaxation : ModelKind::kInteger;
  if (!py::hasattr(file, "write")) {
    if (!is_path(file)) raise_type_error("file", "a path or a binary file object", file);
    std::string path = path_bytes(file, "file");
    int failed = 0;
    {
      py::gil_scoped_release release;
      // The mode 0666 is narrowed by the process's umask, and O_TRUNC empties a file that already
      // exists before the writing starts.
      int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
      if (fd < 0) {
        failed = errno;
      } else {
        failed = write_model_to_fd(fd, *scene.store, *scene.mask, kind);
        // close() can be the first call to report a failed write, on a network file system for
        // instance, so its error counts unless an earlier one is already held.
        if (close(fd) != 0 && failed == 0) failed = errno;
      }
    }
    // Raised after the block because creating a Python exception needs the GIL.
    if (failed != 0) raise_os_error(failed, path);
    return;
  }
  // The model for a Python file object is written here first and then
  // copied in pieces.
  ScratchFile scratch;
  const int fd = scratch.fd;
  if (fd < 0) raise_os_error(errno, "a temporary file for the model");
  int failed;
  {
    py::gil_scoped_release release;
    failed = write_model_to_fd(fd, *scene.store, *scene.mask, kind);
    // Writing leaves the offset at the end of the file; without the rewind the first read would
    // return 0 and nothing would be copied. As the whole model is written before this, an error of
    // the writer is raised before `file` has received a byte.
    if (failed == 0 && lseek(fd, 0, SEEK_SET) != 0) failed = errno;
  }
  if (failed != 0) raise_os_error(failed, "a temporary file for the model");
  // Copying 1 MiB at a time keeps the memory needed here the same for a small model and a large
  // one.
  std::vector<char> chunk(1 << 20);
  py::ssize_t taken = 0;
  for (;;) {
    ssize_t got;
    {
      py::gil_scoped_release release;
      // A read that a signal breaks off has failed for no lasting reason and is tried again.
      do got = read(fd, chunk.data(), chunk.size());
      while (got < 0 && errno == EINTR);
    }
    if (got < 0) raise_os_error(errno, "a temporary file for the model");
    if (got == 0) return;
    // Each piece is a bytes object of its own and not a view of `chunk`, so a file object that
    // keeps what it was given does not see it change at the next read.
    py::bytes piece(chunk.data(), static_cast<std::size_t>(got));
    // A raw file may take fewer bytes than it was given.
    py::object view = py::reinterpret_steal<py::object>(PyMemoryView_FromObject(piece.ptr()));
    write_piece(file, view, got, taken);
  }
}

// CBC's reader of the model text does not check its allocations, so running
// out of address space inside it ends the process. Before a CBC solve the
// room it takes is reserved once and given back: 192 MiB for the solver and
// its thread's allocator, and 2 KiB for each link variable the text names.
// Without that much room the solve raises MemoryError instead.
bool room_for_cbc(const CandidateStore& store) {
  // The counts are multiplied as reals because the result outgrows 32 bits: with 500 candidates in
  // each part there are 2,250,000 pairs, and 2 KiB for each makes 4,608,000,000 bytes.
  auto n = [&](int part) { return static_cast<double>(walk_length(store.count[part])); };
  // The pairs follow the figure's joints: the root with the tethered part and the four proximal
  // parts, then each proximal part with its distal part. A change to the parents in kPartModel
  // would have to be made here as well.
  double pairs = n(0) * (n(1) + n(2) + n(4) + n(6) + n(8)) + n(2) * n(3) + n(4) * n(5) +
                 n(6) * n(7) + n(8) * n(9);
  double bytes = 192.0 * (1 << 20) + 2048.0 * pairs;
  if (bytes > 1e18) return false;
  // PROT_NONE with MAP_NORESERVE claims addresses and no memory, so asking for several gigabytes
  // costs next to nothing. The call fails when the address space, or a limit set on it, has no
  // such stretch left.
  void* room = mmap(nullptr, static_cast<std::size_t>(bytes), PROT_NONE,
                    MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
  if (room == MAP_FAILED) return false;
  munmap(room, static_cast<std::size_t>(bytes));
  return true;
}

struct SolveJob {
  std::shared_ptr<const Scene> scene;
  SolveOptions options;
  std::atomic<int> stop{0};
  SceneSolution solution;
  std::string error;
  bool solved = false;
};

// A whole number of poses from 1 to kMaxBestPoses.
int best_count(const py::handle& value) {
  // numbers.Integral lets in numpy's integers besides Python's own. A bool belongs to it too and
  // is turned away first.
  if (PyBool_Check(value.ptr()) ||
      !py::isinstance(value, py::module_::import("numbers").attr("Integral"))) {
    raise_type_error("best", "an int", value);
  }
  const py::int_ number = py::reinterpret_borrow<py::object>(value);
  // Compared as Python ints, which have no size limit, so 2**70 is refused for its range and does
  // not overflow the cast below.
  if (PyObject_RichCompareBool(number.ptr(), py::int_(1).ptr(), Py_LT) == 1 ||
      PyObject_RichCompareBool(number.ptr(), py::int_(kMaxBestPoses).ptr(), Py_GT) == 1) {
    throw py::value_error("best: expected a number of poses from 1 to 1000");
  }
  return number.cast<int>();
}

// Pixels: a finite real of at least 0.
double min_shift_pixels(const py::handle& value) {
  // Accepts the same kinds of number as time_limit_seconds, but here infinity has no meaning and
  // is refused.
  PyObject* object = value.ptr();
  bool real =
      !PyBool_Check(object) && (PyFloat_Check(object) || PyLong_Check(object) ||
                                py::isinstance(value, py::module_::import("numbers").attr("Real")));
  if (!real) raise_type_error("min_shift", "a real number of pixels", value);
  double pixels = PyFloat_AsDouble(object);
  if (pixels == -1 && PyErr_Occurred()) {
    if (!PyErr_ExceptionMatches(PyExc_OverflowError)) throw py::error_already_set();
    PyErr_Clear();
    // An integer beyond any double becomes infinity whatever its sign, since the check below
    // refuses both ways.
    pixels = std::numeric_limits<double>::infinity();
  }
  if (!(pixels >= 0) || !std::isfinite(pixels)) {
    throw py::value_error("min_shift: expected a finite number of pixels of at least 0");
  }
  return pixels;
}

// Converts and checks the arguments first, so that a wrong one raises before a thread exists. The
// solve then runs on a worker that sees the job and no Python object, and the outcome is copied
// out once the worker has ended.
Solution solve(const std::shared_ptr<const Scene>& scene, const py::object& engine,
               const py::object& time_limit, const py::object& relax, const py::object& stop_event,
               const py::object& best, const py::object& min_shift, const py::object& margins) {
  auto job = std::make_shared<SolveJob>();
  job->scene = scene;
  SolveOptions& options = job->options;
  options.kind = flag_value(relax, "relax") ? ModelKind::kRelaxation : ModelKind::kInteger;
  if (!PyUnicode_Check(engine.ptr())) raise_type_error("engine", "a str", engine);
  std::string engine_text = engine.cast<std::string>();
  if (!parse_engine(engine_text, options.engine)) {
    throw py::value_error("engine: expected \"exact\" or \"cbc\", found \"" + engine_text + "\"");
  }
  options.time_limit_seconds = time_limit_seconds(time_limit);
  options.best = best_count(best);
  options.min_shift = min_shift_pixels(min_shift);
  options.margins = flag_value(margins, "margins");
  // This check and the next combine several options, so they have to come after all of them are
  // set. The defaults, best 1 and margins off, leave the choice of engine and model open.
  if (wants_best_poses(options) &&
      (options.engine != Engine::kExact || options.kind != ModelKind::kInteger)) {
    throw py::value_error("best and margins need the exact engine and the integer model");
  }
  // A relaxation counts as a CBC solve even when the engine is "exact", so it needs the same room.
  if ((options.engine == Engine::kCbc || options.kind == ModelKind::kRelaxation) &&
      !room_for_cbc(*scene->store)) {
    // Set by hand so that the MemoryError carries this text; a std::bad_alloc would arrive with a
    // general one.
    PyErr_SetString(PyExc_MemoryError, "not enough address space left for CBC's solve");
    throw py::error_already_set();
  }
  // The solver looks at the flag inside the job, the same one that run_until_done_or_stopped sets
  // below.
  options.stop = &job->stop;
  run_until_done_or_stopped(
      [job] {
        job->solved = solve_scene(*job->scene->store, *job->scene->mask, job->options,
                                  job->solution, job->error);
      },
      job->stop, stop_event);
  if (!job->solved) {
    // The solver reports lack of memory by this exact text. If the wording changed there and not
    // here, the case would come out as a RuntimeError instead of a MemoryError.
    if (job->error == "out of memory") throw std::bad_alloc();
    raise_error(PyExc_RuntimeError, scene->name + ": " + job->error);
  }
  Solution result;
  result.scene = scene;
  result.solution = job->solution;
  return result;
}

// The ranked poses as solutions of their own: each pose's figures, proven
// ones optimal with their objective as bound, and no poses or margins of
// their own. A single solve's list is its own pose.
py::list pose_solutions(const Solution& result) {
  py::list poses;
  const SceneSolution& s = result.solution;
  // A solve that ranked nothing has an empty list. Its one entry is a plain copy, which keeps the
  // solve's own bound, status and counts.
  if (s.poses.empty()) {
    Solution alone = result;
    poses.append(alone);
    return poses;
  }
  for (std::size_t i = 0; i < s.poses.size(); ++i) {
    const RankedSolution& ranked = s.poses[i];
    Solution pose;
    pose.scene = result.scene;
    SceneSolution& p = pose.solution;
    p.kind = s.kind;
    p.engine = s.engine;
    for (int part = 0; part < kPartCount; ++part) {
      p.picked[part] = ranked.picked[part];
      // A part with a candidate has the value 1 and a part without one, marked by a negative
      // index, has 0; fractions do not occur because the ranking is allowed for the integer model
      // alone.
      p.picked_value[part] = ranked.picked[part] >= 0 ? 1 : 0;
    }
    p.objective = ranked.objective;
    p.link_costs = ranked.link_costs;
    p.credited_cells = ranked.credited_cells;
    // The proven poses come first. With five poses and proven_poses at 3, poses 0 to 2 take their
    // own objective as bound and so a gap of 0, while poses 3 and 4 share next_bound and get a gap
    // measured from it.
    const bool proven = static_cast<int>(i) < s.proven_poses;
    p.status = proven ? SolveStatus::kOptimal : SolveStatus::kStopped;
    p.bound = proven ? ranked.objective : s.next_bound;
    p.gap = relative_gap(p.objective, p.bound);
    // Each pose carries the time of the whole solve, not a share of it. The columns, rows and
    // nodes of the solve are not passed on.
    p.solve_seconds = s.solve_seconds;
    poses.append(pose);
  }
  return poses;
}

// None tells a solve without margins from one whose margins happen to be 0 or NaN.
py::object margin_array(const SceneSolution& solution) {
  if (!solution.has_margins) return py::none();
  py::array_t<double> margins(kPartCount);
  for (int p = 0; p < kPartCount; ++p) margins.mutable_at(p) = solution.margin[p];
  return margins;
}

// Makes a new array at each call, so writing to it in Python leaves the solution unchanged.
py::array_t<long> picked_array(const SceneSolution& solution) {
  py::array_t<long> picked(kPartCount);
  for (int p = 0; p < kPartCount; ++p) picked.mutable_at(p) = solution.picked[p];
  return picked;
}

py::str solution_repr(const Solution& result) {
  const SceneSolution& s = result.solution;
  std::string picked;
  for (int p = 0; p < kPartCount; ++p) picked += (p ? ", " : "") + std::to_string(s.picked[p]);
  // The time is rounded to whole microseconds: 0.0123456789 s becomes 12346 microseconds and is
  // shown as 0.012346. decoded() is used because the scene's name may be a path with bytes that
  // are not UTF-8.
  return decoded("<partsel.Solution " + result.scene->name + ": " + status_name(s.status) +
                 ", objective " + json_number(s.objective) + ", bound " + json_number(s.bound) +
                 ", gap " + json_number(s.gap) + ", picked [" + picked + "], " +
                 json_number(s.credited_cells) + " cells, engine " + engine_name(s.engine) + ", " +
                 json_number(std::round(s.solve_seconds * 1e6) / 1e6) + " s>");
}

void save_picture(const Solution& result, const py::object& path, const py::object& candidates) {
  std::string file = path_bytes(path, "path");
  const bool with_candidates = flag_value(candidates, "candidates");
  std::string error;
  bool saved;
  {
    // The path and the flag are C++ values by now, so nothing in this block touches a Python
    // object, which it may not do without the GIL. The error is raised after the block for the
    // same reason.
    py::gil_scoped_release release;
    std::string svg = draw_pose_picture(result.solution, *result.scene->store, *result.scene->mask,
                                        result.scene->name, with_candidates);
    saved = save_text_file(file, svg, error);
  }
  if (!saved) raise_error(PyExc_OSError, error);
}

// Copies each part into an array of n rows and six columns, in the field order that
// store_part_values reads, so the list can go back into from_arrays. A part without candidates
// gives shape (0, 6).
py::list part_arrays(const Scene& scene) {
  py::list parts;
  for (int p = 0; p < kPartCount; ++p) {
    int n = walk_length(scene.store->count[p]);
    py::array_t<double> values({n, 6});
    for (int k = 0; k < n; ++k) {
      const Candidate& c = scene.store->candidates[p][k];
      const double fields[6] = {c.x1, c.y1, c.x2, c.y2, c.angle, c.score};
      for (int f = 0; f < 6; ++f) values.mutable_at(k, f) = fields[f];
    }
    parts.append(values);
  }
  return parts;
}

py::array_t<double> mask_array(const Scene& scene) {
  py::array_t<double> cells({kGridSize, kGridSize});
  for (int row = 1; row <= kGridSize; ++row) {
    for (int column = 1; column <= kGridSize; ++column) {
      // Shifts both indices by one: cells[1][1] becomes element (0, 0), and the grid's unused row
      // and column 0 are left out.
      cells.mutable_at(row - 1, column - 1) = scene.mask->cells[row][column];
    }
  }
  return cells;
}

py::str scene_repr(const Scene& scene) {
  std::string counts;
  for (int p = 0; p < kPartCount; ++p) {
    counts += (p ? ", " : "") + std::to_string(walk_length(scene.store->count[p]));
  }
  return decoded("<partsel.Scene " + scene.name + ": candidates [" + counts + "], " +
                 json_number(scene.mask->positive_count) + " positive cells>");
}

// Compares bit patterns, not values, so NaN equals itself and 0 differs from -0. The frames of a
// track have NaN as bound and gap; with == such a solution would differ from its own copy.
bool same_bits(double a, double b) { return std::memcmp(&a, &b, sizeof a) == 0; }

// Scenes are equal when their names and the data in use are. positive_count is left out because it
// follows from the cells.
bool same_scene(const Scene& a, const Scene& b) {
  if (a.name != b.name) return false;
  for (int p = 0; p < kPartCount; ++p) {
    int n = walk_length(a.store->count[p]);
    if (n != walk_length(b.store->count[p])) return false;
    // Only the first n candidates are looked at, as the slots after them do not belong to the
    // scene. Comparing them as bytes relies on Candidate having no padding; a new field that
    // brought some would make equal scenes differ.
    if (n > 0 &&
        std::memcmp(a.store->candidates[p], b.store->candidates[p], n * sizeof(Candidate)) != 0) {
      return false;
    }
  }
  for (int row = 1; row <= kGridSize; ++row) {
    // Starts at column 1 and covers 50 cells, leaving out column 0, which is no part of the mask.
    if (std::memcmp(&a.mask->cells[row][1], &b.mask->cells[row][1], kGridSize * sizeof(double)) !=
        0)
      return false;
  }
  return true;
}

// Compares the ranking: the order of the poses counts as well as their figures, so the same poses
// listed in another order are not equal.
bool same_poses(const SceneSolution& x, const SceneSolution& y) {
  if (x.poses.size() != y.poses.size() || x.proven_poses != y.proven_poses ||
      !same_bits(x.next_bound, y.next_bound) || x.has_margins != y.has_margins) {
    return false;
  }
  for (std::size_t i = 0; i < x.poses.size(); ++i) {
    const RankedSolution &a = x.poses[i], &b = y.poses[i];
    if (!std::equal(a.picked, a.picked + kPartCount, b.picked) ||
        !same_bits(a.objective, b.objective) || !same_bits(a.link_costs, b.link_costs) ||
        !same_bits(a.credited_cells, b.credited_cells)) {
      return false;
    }
  }
  // has_margins is known to agree by now, so testing x alone is enough. Without margins the arrays
  // are not looked at, whatever they hold.
  for (int p = 0; x.has_margins && p < kPartCount; ++p) {
    if (!same_bits(x.margin[p], y.margin[p])) return false;
  }
  return true;
}

// The solve time is compared too, so two separate solves with the same pose will usually differ,
// while an unpickled copy equals its source. A figure added to SceneSolution belongs here, in
// solution_state and in solution_from_state.
bool same_solution(const Solution& a, const Solution& b) {
  const SceneSolution &x = a.solution, &y = b.solution;
  for (int p = 0; p < kPartCount; ++p) {
    if (x.picked[p] != y.picked[p] || !same_bits(x.picked_value[p], y.picked_value[p]))
      return false;
  }
  return same_scene(*a.scene, *b.scene) && x.kind == y.kind && x.engine == y.engine &&
         same_bits(x.objective, y.objective) && same_bits(x.bound, y.bound) &&
         same_bits(x.gap, y.gap) && same_bits(x.link_costs, y.link_costs) &&
         same_bits(x.credited_cells, y.credited_cells) && x.status == y.status &&
         same_bits(x.solve_seconds, y.solve_seconds) && x.columns == y.columns &&
         x.rows == y.rows && x.nodes == y.nodes && same_poses(x, y);
}

// A scene's state is what from_arrays takes; a solution's is its scene and
// its figures, the engine and status by name.
py::tuple scene_state(const Scene& scene) {
  // The name goes first and as bytes, so that one which is not valid text survives the trip.
  // scene_from_state reads these items by position.
  return py::make_tuple(py::bytes(scene.name), part_arrays(scene), mask_array(scene));
}

std::shared_ptr<Scene> scene_from_state(const py::tuple& state) {
  if (state.size() != 3) throw py::value_error("Scene state: expected 3 items");
  // The stored order is name, parts, mask, while scene_from_arrays takes parts, mask, name. Going
  // through it puts unpickled data under the same checks as a caller's arrays and counts the
  // positive cells afresh.
  return scene_from_arrays(state[1], state[2], state[0]);
}

// The ranked poses, the bound on the next and the margins (None without).
py::tuple ranked_state(const SceneSolution& s) {
  py::list poses;
  for (const RankedSolution& pose : s.poses) {
    py::list picked;
    for (int p = 0; p < kPartCount; ++p) picked.append(pose.picked[p]);
    // The four items of a pose are read back by position in ranked_from_state, so the two
    // functions have to change together.
    poses.append(py::make_tuple(picked, pose.objective, pose.link_costs, pose.credited_cells));
  }
  py::object margins = py::none();
  if (s.has_margins) {
    py::list values;
    for (int p = 0; p < kPartCount; ++p) values.append(s.margin[p]);
    margins = values;
  }
  return py::make_tuple(poses, s.proven_poses, s.next_bound, margins);
}

// Appends to s.poses, so `s` must arrive with an empty list, as the new result in
// solution_from_state does.
void ranked_from_state(const py::tuple& state, SceneSolution& s) {
  if (state.size() != 4) throw py::value_error("Solution state: expected 4 items for the poses");
  for (const py::handle& item : state[0].cast<py::list>()) {
    auto pose = item.cast<py::tuple>();
    RankedSolution& ranked = s.poses.emplace_back();
    auto picked = pose[0].cast<py::sequence>();
    // A list with fewer than ten entries raises Python's IndexError here, which also ends the
    // unpickling.
    for (int p = 0; p < kPartCount; ++p) ranked.picked[p] = picked[p].cast<int>();
    ranked.objective = pose[1].cast<double>();
    ranked.link_costs = pose[2].cast<double>();
    ranked.credited_cells = pose[3].cast<double>();
  }
  s.proven_poses = state[1].cast<int>();
  s.next_bound = state[2].cast<double>();
  // None in the last place stands for a solve without margins.
  s.has_margins = !state[3].is_none();
  if (s.has_margins) {
    auto values = state[3].cast<py::sequence>();
    for (int p = 0; p < kPartCount; ++p) s.margin[p] = values[p].cast<double>();
  }
}

// Lays a solution out as nine items for solution_from_state to read by position. The scene goes in
// as an object, so several solutions of one scene in the same pickle share it and do not each
// carry a copy.
py::tuple solution_state(const Solution& result) {
  const SceneSolution& s = result.solution;
  py::list picked, values;
  for (int p = 0; p < kPartCount; ++p) {
    picked.append(s.picked[p]);
    values.append(s.picked_value[p]);
  }
  // The cast drops the const because the class is bound with shared_ptr<Scene> as its holder.
  // Stored by name, the engine and the status do not depend on the order of their enums.
  return py::make_tuple(
      std::const_pointer_cast<Scene>(result.scene), s.kind == ModelKind::kInteger,
      std::string(engine_name(s.engine)), picked, values,
      py::make_tuple(s.objective, s.bound, s.gap, s.link_costs, s.credited_cells, s.solve_seconds),
      std::string(status_name(s.status)), py::make_tuple(s.columns, s.rows, s.nodes),
      ranked_state(s));
}

Solution solution_from_state(const py::tuple& state) {
  // Eight items from a package before the ranked poses, nine since.
  if (state.size() != 8 && state.size() != 9)
    throw py::value_error("Solution state: expected 9 items");
  Solution result;
  result.scene = state[0].cast<std::shared_ptr<Scene>>();
  SceneSolution& s = result.solution;
  s.kind = state[1].cast<bool>() ? ModelKind::kInteger : ModelKind::kRelaxation;
  // parse_engine writes into s.engine and returns false for a name it does not know, such as one
  // that another release of the package introduced.
  if (!parse_engine(state[2].cast<std::string>(), s.engine)) {
    throw py::value_error("Solution state: unknown engine");
  }
  auto picked = state[3].cast<py::sequence>(), values = state[4].cast<py::sequence>();
  for (int p = 0; p < kPartCount; ++p) {
    s.picked[p] = picked[p].cast<int>();
    s.picked_value[p] = values[p].cast<double>();
  }
  // Six figures in the order in which solution_state packs them; since they are all reals, a swap
  // would go unnoticed.
  auto figures = state[5].cast<py::tuple>();
  s.objective = figures[0].cast<double>();
  s.bound = figures[1].cast<double>();
  s.gap = figures[2].cast<double>();
  s.link_costs = figures[3].cast<double>();
  s.credited_cells = figures[4].cast<double>();
  s.solve_seconds = figures[5].cast<double>();
  if (!parse_status(state[6].cast<std::string>(), s.status)) {
    throw py::value_error("Solution state: unknown status");
  }
  auto sizes = state[7].cast<py::tuple>();
  s.columns = sizes[0].cast<int>();
  s.rows = sizes[1].cast<int>();
  s.nodes = sizes[2].cast<long>();
  // With eight items the list of poses stays empty, so the `poses` property gives the solution
  // itself as its single entry.
  if (state.size() == 9) ranked_from_state(state[8].cast<py::tuple>(), s);
  return result;
}

// A scene's truth, as read from its folder.
struct Truth {
  SceneTruth truth;
  std::string name;  // the folder
};

// What the worker of read_truth reads and fills in. It holds the scene as well, so the candidates
// stay alive for a worker that is left behind after Ctrl-C.
struct TruthLoad {
  std::string folder, error;
  std::shared_ptr<const Scene> scene;  // null when none is given
  SceneTruth truth;
  bool loaded = false, open_failed = false;
};

// With a scene, an index is checked against that scene's candidates and a line of two values takes
// its end points from the candidate. Without one, an index may go up to 499 and such a line leaves
// the end points unknown.
Truth read_truth(const py::object& folder, const py::object& scene) {
  auto load = std::make_shared<TruthLoad>();
  load->folder = path_bytes(folder, "folder");
  if (!scene.is_none()) {
    if (!py::isinstance<Scene>(scene)) raise_type_error("scene", "None or a partsel.Scene", scene);
    load->scene = scene.cast<std::shared_ptr<Scene>>();
  }
  auto state = std::make_shared<WorkerState>();
  state->work = [load] {
    load->loaded =
        load_truth_directory(load->folder.c_str(), load->scene ? load->scene->store.get() : nullptr,
                             load->truth, load->error, load->open_failed);
  };
  // As in scene_from_dir, Ctrl-C leaves at once and does not wait for the worker, because an open
  // that blocks cannot be called off.
  if (!run_on_worker(
          state, [] { return true; }, [] { return false; }))
    throw py::error_already_set();
  if (!load->loaded) raise_error(load->open_failed ? PyExc_OSError : PyExc_ValueError, load->error);
  return {load->truth, load->folder};
}

// The reference points into the Python object, so it is valid just as long as the caller holds
// that object.
const Truth& truth_argument(const py::handle& value) {
  if (!py::isinstance<Truth>(value)) raise_type_error("truth", "a partsel.Truth", value);
  return value.cast<const Truth&>();
}

const Solution& solution_argument(const py::handle& value) {
  if (!py::isinstance<Solution>(value)) raise_type_error("solution", "a partsel.Solution", value);
  return value.cast<const Solution&>();
}

PoseScores score_solution(const py::object& solution, const py::object& truth) {
  // The picked indices are looked up in the solution's own scene, so the truth has to be of that
  // same scene for the scores to mean anything.
  const Solution& s = solution_argument(solution);
  return score_pose(*s.scene->store, s.solution.picked, truth_argument(truth).truth);
}

PoseScores score_solutions(const py::iterable& solutions, const py::iterable& truths) {
  py::object as_list = py::module_::import("builtins").attr("list");
  // Both arguments become lists first, so generators work too and the lengths are compared before
  // anything is scored. An error in one pair, such as an item of the wrong type, raises and the
  // sum so far is dropped.
  py::list solution_list = as_list(solutions), truth_list = as_list(truths);
  if (py::len(solution_list) != py::len(truth_list)) {
    throw py::value_error("truths: expected one truth per solution, found " +
                          std::to_string(py::len(truth_list)) + " truths for " +
                          std::to_string(py::len(solution_list)) + " solutions");
  }
  PoseScores sum;
  for (std::size_t i = 0; i < py::len(solution_list); ++i) {
    add_scores(sum, score_solution(solution_list[i], truth_list[i]));
  }
  return sum;
}

// Applies `value` to the tally of each part. The caller has to name Value, as in part_values<int>,
// because it cannot be deduced from a lambda; the lambda must capture nothing in order to become a
// plain function pointer.
template <typename Value>
py::array_t<Value> part_values(Value (*value)(const PartTally&), const PoseScores& scores) {
  py::array_t<Value> values(kPartCount);
  for (int p = 0; p < kPartCount; ++p) values.mutable_at(p) = value(scores.parts[p]);
  return values;
}

py::str scores_repr(const PoseScores& scores) {
  const PartTally& t = scores.total;
  // NaN is spelt out here and does not reach json_number, as JSON has no number for it.
  auto shown = [](double value) {
    return std::isnan(value) ? std::string("nan") : json_number(value);
  };
  return decoded("<partsel.Scores " + std::to_string(t.correct) + " of " +
                 std::to_string(t.scored) + " parts correct (" + shown(correct_share(t)) +
                 "), mean error " + shown(mean_error(t)) + " px over " +
                 std::to_string(t.measured) + ">");
}

// A part whose end points are not known gives a row of four NaN. The zeros that PartTruth starts
// with would look like a real point in the frame's corner.
py::array_t<double> truth_points(const Truth& truth) {
  py::array_t<double> points({kPartCount, 4});
  for (int p = 0; p < kPartCount; ++p) {
    const PartTruth& t = truth.truth.parts[p];
    const double values[4] = {t.x1, t.y1, t.x2, t.y2};
    for (int f = 0; f < 4; ++f) {
      points.mutable_at(p, f) = t.has_points ? values[f] : std::numeric_limits<double>::quiet_NaN();
    }
  }
  return points;
}

py::str truth_repr(const Truth& truth) {
  int known = 0, listed = 0;
  for (const PartTruth& t : truth.truth.parts) {
    // The two counts are independent. A line with index -1 and end points adds to `known` alone,
    // and a line of two values read without a scene adds to `listed` alone.
    known += t.has_points;
    listed += t.index >= 0;
  }
  return decoded("<partsel.Truth " + truth.name + ": " + std::to_string(known) + " parts known, " +
                 std::to_string(listed) + " among the candidates>");
}

// A track over scenes, with the scenes it was made of.
struct Track {
  TrackResult result;
  // One scene for each step and in the same order: track_solution pairs steps[t] with scenes[t].
  std::vector<std::shared_ptr<const Scene>> scenes;
  // The weight and the list length of the run are kept for the report, the repr and the properties
  // of the same names.
  double smooth = 0;
  int best = 0;
};

// The counterpart of SolveJob for a track. options.stop points at `stop` here, and the scenes are
// held because the frames given to track_poses are raw pointers into them.
struct TrackJob {
  std::vector<std::shared_ptr<const Scene>> scenes;
  TrackOptions options;
  std::atomic<int> stop{0};
  TrackResult result;
};

// A whole number in [least, most] (a bool is not one).
int whole_argument(const py::handle& value, const char* argument, long least, long most) {
  // Stricter than best_count: a numpy integer is not a Python int and raises TypeError here.
  if (PyBool_Check(value.ptr()) || !PyLong_Check(value.ptr()))
    raise_type_error(argument, "an int", value);
  // An int that does not fit in a long comes back as -1 with an OverflowError set. That error is
  // cleared and the value reported as out of range like any other. The cast at the end is exact as
  // long as `most` fits in an int.
  const long number = PyLong_AsLong(value.ptr());
  if ((number == -1 && PyErr_Occurred()) || number < least || number > most) {
    PyErr_Clear();
    throw py::value_error(std::string(argument) + ": expected an int from " +
                          std::to_string(least) + " to " + std::to_string(most));
  }
  return static_cast<int>(number);
}

// Checks its arguments in the manner of solve and runs the track on a worker in the same way, so
// Ctrl-C raises and the stop event ends it early with a result.
Track track_scenes(const py::iterable& scenes, const py::object& smooth, const py::object& best,
                   const py::object& time_limit, const py::object& jobs,
                   const py::object& stop_event) {
  auto job = std::make_shared<TrackJob>();
  for (const py::handle& scene : scenes) {
    if (!py::isinstance<Scene>(scene)) raise_type_error("scenes", "partsel.Scene items", scene);
    // The job takes a share in each scene, so the caller may drop them or pass a generator. The
    // same scene may come more than once.
    job->scenes.push_back(scene.cast<std::shared_ptr<Scene>>());
  }
  if (job->scenes.empty()) throw py::value_error("scenes: expected at least one scene");
  PyObject* object = smooth.ptr();
  if (PyBool_Check(object) ||
      !(PyFloat_Check(object) || PyLong_Check(object) ||
        py::isinstance(smooth, py::module_::import("numbers").attr("Real")))) {
    raise_type_error("smooth", "a real number", smooth);
  }
  const double weight = PyFloat_AsDouble(object);
  // An int beyond any double keeps Python's own OverflowError here, unlike in time_limit_seconds,
  // where it becomes infinity.
  if (weight == -1 && PyErr_Occurred()) throw py::error_already_set();
  if (!(weight >= 0) || !std::isfinite(weight))
    throw py::value_error("smooth: expected a finite weight of at least 0");
  TrackOptions& options = job->options;
  options.smooth = weight;
  options.best = whole_argument(best, "best", 1, kMaxTrackList);
  options.jobs = whole_argument(jobs, "jobs", 1, 4096);
  options.time_limit_seconds = time_limit_seconds(time_limit);
  options.stop = &job->stop;
  run_until_done_or_stopped(
      [job] {
        std::vector<TrackFrame> frames;
        for (const auto& scene : job->scenes) {
          // Plain pointers suffice because the job, which this closure holds, owns the scenes for
          // as long as the worker runs.
          frames.push_back({scene->store.get(), scene->mask.get()});
        }
        track_poses(frames, job->options, job->result);
      },
      job->stop, stop_event);
  Track track;
  // The worker has ended, so the result can be moved out of the job without a copy. track_poses
  // gives no success flag; an exception of its own has already been thrown again by
  // run_until_done_or_stopped.
  track.result = std::move(job->result);
  track.scenes = job->scenes;
  track.smooth = weight;
  track.best = options.best;
  return track;
}

// Frame t's pose as a Solution of its scene; its bound and gap are the
// track's business, so NaN.
Solution track_solution(const Track& track, std::size_t t) {
  const TrackStep& step = track.result.steps[t];
  Solution result;
  result.scene = track.scenes[t];
  SceneSolution& s = result.solution;
  std::copy(step.pose, step.pose + kPartCount, s.picked);
  // As in pose_solutions, a part with a candidate counts as 1 and one without as 0.
  for (int p = 0; p < kPartCount; ++p) s.picked_value[p] = step.pose[p] >= 0 ? 1 : 0;
  s.objective = step.objective;
  s.link_costs = step.link_costs;
  s.credited_cells = step.credited_cells;
  s.bound = s.gap = std::numeric_limits<double>::quiet_NaN();
  // The status is that of the whole track. An optimal track does not mean that this frame's pose
  // is the best one for its scene alone, as the moves between frames weigh in too.
  s.status = track.result.status;
  return result;
}

// Makes an array with one element for each frame. The caller names Value, which sets the array's
// element type, while Field is deduced from the lambda.
template <typename Value, typename Field>
py::array_t<Value> step_values(const Track& track, Field field) {
  py::array_t<Value> values(static_cast<py::ssize_t>(track.result.steps.size()));
  for (std::size_t t = 0; t < track.result.steps.size(); ++t)
    values.mutable_at(t) = field(track.result.steps[t]);
  return values;
}

// Widens int to long so that these arrays have the same element type as the `picked` arrays.
py::array_t<long> int_array(const std::vector<int>& values) {
  py::array_t<long> array(static_cast<py::ssize_t>(values.size()));
  for (std::size_t i = 0; i < values.size(); ++i) array.mutable_at(i) = values[i];
  return array;
}

std::string track_json(const Track& track) {
  std::vector<std::string> names;
  TrackReportInput input;
  for (const auto& scene : track.scenes) {
    names.push_back(scene->name);
    input.stores.push_back(scene->store.get());
  }
  // The report's input borrows what it describes: the result, the names and the stores are pointed
  // to and not copied, so they all have to live until format_track_json has returned its text.
  input.track = &track.result;
  input.names = &names;
  input.smooth = track.smooth;
  input.best = track.best;
  return format_track_json(input);
}

py::str track_repr(const Track& track) {
  const TrackResult& r = track.result;
  int widened = 0;
  // Counts the lists that were widened, not the widenings: counts of 0, 2 and 1 give 2.
  for (int count : r.widenings) widened += count > 0;
  return decoded("<partsel.Track " + std::to_string(r.steps.size()) +
                 " frames: " + status_name(r.status) + ", total " + json_number(r.total) +
                 ", bound " + json_number(r.bound) + ", gap " + json_number(r.gap) + ", smooth " +
                 json_number(track.smooth) + ", " + std::to_string(widened) + " lists widened, " +
                 json_number(std::round(r.seconds * 1e6) / 1e6) + " s>");
}

}  // namespace

// The methods' signatures and documentation are given in the package's
// __init__.py, which wraps them.
PYBIND11_MODULE(_core, m) {
  m.attr("__version__") = kVersion;
  // The exception state of the importing thread, allocated while there is
  // room (see worker_thread.h).
  prepare_thread_local_data();

  // The shared pointer as holder lets a Python Scene, the solutions made from it and a running
  // worker own the same object together.
  py::class_<Scene, std::shared_ptr<Scene>> scene_class(m, "Scene");
  // Pickle looks a class up by its module and name, so the package `partsel` has to export Scene
  // for a pickled one to load. The same holds for Solution below.
  scene_class.attr("__module__") = "partsel";
  scene_class.def_static("from_dir", &scene_from_dir, py::arg("path"))
      .def_static("from_arrays", &scene_from_arrays, py::arg("parts"), py::arg("mask"),
                  py::arg("name") = "arrays")
      .def_property_readonly("name", [](const Scene& scene) { return decoded(scene.name); })
      .def_property_readonly("parts", &part_arrays)
      .def_property_readonly("mask", &mask_array)
      .def("write_model", &write_scene_model, py::arg("file"), py::arg("relax") = false)
      .def("solve", &solve, py::arg("engine") = "exact", py::arg("time_limit") = py::none(),
           py::arg("relax") = false, py::arg("stop") = py::none(), py::arg("best") = 1,
           py::arg("min_shift") = 0, py::arg("margins") = false)
      .def("__eq__",
           [](const Scene& a, const py::object& b) -> py::object {
             // NotImplemented lets Python ask the other operand and then fall back on identity, so
             // comparing a scene with 5 gives False and no error. It is a shared object, hence the
             // added reference.
             if (!py::isinstance<Scene>(b))
               return py::reinterpret_borrow<py::object>(Py_NotImplemented);
             return py::bool_(same_scene(a, *b.cast<std::shared_ptr<Scene>>()));
           })
      .def(py::pickle(&scene_state, &scene_from_state))
      .def("__repr__", &scene_repr);

  py::class_<Solution> solution_class(m, "Solution");
  solution_class.attr("__module__") = "partsel";
  solution_class
      .def_property_readonly(
          "scene", [](const Solution& r) { return std::const_pointer_cast<Scene>(r.scene); })
      .def_property_readonly("picked", [](const Solution& r) { return picked_array(r.solution); })
      .def_property_readonly("values",
                             [](const Solution& r) {
                               py::array_t<double> values(kPartCount);
                               for (int p = 0; p < kPartCount; ++p) {
                                 // An absent part shows as NaN in Python. The stored value is left
                                 // alone and goes into pickling and comparison as it is.
                                 values.mutable_at(p) =
                                     r.solution.picked[p] < 0
                                         ? std::numeric_limits<double>::quiet_NaN()
                                         : r.solution.picked_value[p];
                               }
                               return values;
                             })
      .def_property_readonly("objective", [](const Solution& r) { return r.solution.objective; })
      .def_property_readonly("bound", [](const Solution& r) { return r.solution.bound; })
      .def_property_readonly("gap", [](const Solution& r) { return r.solution.gap; })
      .def_property_readonly(
          "status", [](const Solution& r) { return std::string(status_name(r.solution.status)); })
      .def_property_readonly("link_costs", [](const Solution& r) { return r.solution.link_costs; })
      .def_property_readonly("credited_cells",
                             [](const Solution& r) -> py::object {
                               // A count in an integer solution; a sum of fractions in a relaxed
                               // one.
                               if (r.solution.kind == ModelKind::kInteger) {
                                 return py::int_(static_cast<long long>(r.solution.credited_cells));
                               }
                               return py::float_(r.solution.credited_cells);
                             })
      .def_property_readonly(
          "engine", [](const Solution& r) { return std::string(engine_name(r.solution.engine)); })
      .def_property_readonly(
          "model", [](const Solution& r) { return std::string(model_kind_name(r.solution.kind)); })
      .def_property_readonly("solve_seconds",
                             [](const Solution& r) { return r.solution.solve_seconds; })
      .def_property_readonly("nodes", [](const Solution& r) { return r.solution.nodes; })
      .def_property_readonly("poses", &pose_solutions)
      .def_property_readonly("margins", [](const Solution& r) { return margin_array(r.solution); })
      .def("to_svg", &save_picture, py::arg("path"), py::arg("candidates") = false)
      .def("to_json",
           [](const Solution& r) {
             std::string line = format_pose_json(r.solution, *r.scene->store, r.scene->name);
             // Takes the final character, the line's end, off the report's line. pop_back needs a
             // text that is not empty, which the formatter has to guarantee.
             line.pop_back();
             return decoded(line);
           })
      .def("__eq__",
           [](const Solution& a, const py::object& b) -> py::object {
             if (!py::isinstance<Solution>(b))
               return py::reinterpret_borrow<py::object>(Py_NotImplemented);
             return py::bool_(same_solution(a, b.cast<const Solution&>()));
           })
      .def(py::pickle(&solution_state, &solution_from_state))
      .def("__repr__", &solution_repr);

  // Neither a constructor nor pickling is bound, so Python code gets a Truth from read_truth
  // alone.
  py::class_<Truth> truth_class(m, "Truth");
  truth_class.attr("__module__") = "partsel";
  truth_class.def_property_readonly("name", [](const Truth& t) { return decoded(t.name); })
      .def_property_readonly("index",
                             [](const Truth& t) {
                               // -1 stands both for a part without a line and for a placement that
                               // is not among the candidates.
                               py::array_t<long> index(kPartCount);
                               for (int p = 0; p < kPartCount; ++p)
                                 index.mutable_at(p) = t.truth.parts[p].index;
                               return index;
                             })
      .def_property_readonly("points", &truth_points)
      .def("__repr__", &truth_repr);
  m.def("read_truth", &read_truth, py::arg("folder"), py::arg("scene") = py::none());

  py::class_<PoseScores> scores_class(m, "Scores");
  scores_class.attr("__module__") = "partsel";
  // The arrays are worked out from the ten parts' tallies and the two single figures from the
  // total, each time they are read.
  scores_class
      .def_property_readonly("scored",
                             [](const PoseScores& s) {
                               return part_values<int>([](const PartTally& t) { return t.scored; },
                                                       s);
                             })
      .def_property_readonly("correct",
                             [](const PoseScores& s) {
                               return part_values<int>([](const PartTally& t) { return t.correct; },
                                                       s);
                             })
      .def_property_readonly("measured",
                             [](const PoseScores& s) {
                               return part_values<int>(
                                   [](const PartTally& t) { return t.measured; }, s);
                             })
      .def_property_readonly(
          "part_shares", [](const PoseScores& s) { return part_values<double>(&correct_share, s); })
      .def_property_readonly(
          "part_errors", [](const PoseScores& s) { return part_values<double>(&mean_error, s); })
      .def_property_readonly("correct_share",
                             [](const PoseScores& s) { return correct_share(s.total); })
      .def_property_readonly("mean_error", [](const PoseScores& s) { return mean_error(s.total); })
      .def("__repr__", &scores_repr);
  py::class_<Track> track_class(m, "Track");
  track_class.attr("__module__") = "partsel";
  track_class
      .def_property_readonly("solutions",
                             [](const Track& t) {
                               // Each read of this property builds the list and its Solutions
                               // anew, so a loop over frames should read it once and keep it.
                               py::list solutions;
                               for (std::size_t i = 0; i < t.result.steps.size(); ++i) {
                                 solutions.append(py::cast(track_solution(t, i)));
                               }
                               return solutions;
                             })
      .def_property_readonly(
          "picked",
          [](const Track& t) {
            // One row for each frame and ten columns; a negative entry marks a part without a
            // candidate in that frame.
            py::array_t<long> picked({static_cast<py::ssize_t>(t.result.steps.size()),
                                      static_cast<py::ssize_t>(kPartCount)});
            for (std::size_t i = 0; i < t.result.steps.size(); ++i) {
              for (int p = 0; p < kPartCount; ++p)
                picked.mutable_at(i, p) = t.result.steps[i].pose[p];
            }
            return picked;
          })
      .def_property_readonly("ranks",
                             [](const Track& t) {
                               return step_values<long>(t, [](const TrackStep& s) {
                                 // Ranks count from 0 inside and from 1 in Python, so rank 0 is
                                 // shown as 1.
                                 return static_cast<long>(s.rank + 1);
                               });
                             })
      .def_property_readonly("objectives",
                             [](const Track& t) {
                               return step_values<double>(
                                   t, [](const TrackStep& s) { return s.objective; });
                             })
      .def_property_readonly("moves",
                             [](const Track& t) {
                               return step_values<double>(
                                   t, [](const TrackStep& s) { return s.move; });
                             })
      .def_property_readonly("total", [](const Track& t) { return t.result.total; })
      .def_property_readonly("bound", [](const Track& t) { return t.result.bound; })
      .def_property_readonly("gap", [](const Track& t) { return t.result.gap; })
      .def_property_readonly(
          "status", [](const Track& t) { return std::string(status_name(t.result.status)); })
      .def_property_readonly("smooth", [](const Track& t) { return t.smooth; })
      .def_property_readonly("best", [](const Track& t) { return t.best; })
      .def_property_readonly("list_sizes",
                             [](const Track& t) { return int_array(t.result.list_sizes); })
      .def_property_readonly("widenings",
                             [](const Track& t) { return int_array(t.result.widenings); })
      .def_property_readonly("rounds", [](const Track& t) { return t.result.rounds; })
      .def_property_readonly("nodes", [](const Track& t) { return t.result.nodes; })
      .def_property_readonly("solve_seconds", [](const Track& t) { return t.result.seconds; })
      .def("to_json",
           [](const Track& t) {
             std::string lines = track_json(t);
             lines.pop_back();
             return decoded(lines);
           })
      .def("__len__", [](const Track& t) { return t.result.steps.size(); })
      .def("__repr__", &track_repr);
  // None of the six arguments has a default here, so a caller has to pass them all; the two
  // constants below are exported for that purpose.
  m.def("track", &track_scenes, py::arg("scenes"), py::arg("smooth"), py::arg("best"),
        py::arg("time_limit"), py::arg("jobs"), py::arg("stop"));
  m.attr("DEFAULT_SMOOTH") = kDefaultSmooth;
  m.attr("DEFAULT_BEST") = kDefaultTrackBest;

  m.def("score_pose", &score_solution, py::arg("solution"), py::arg("truth"));
  m.def("score_poses", &score_solutions, py::arg("solutions"), py::arg("truths"));
}
