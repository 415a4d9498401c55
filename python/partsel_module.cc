// The Python module `partsel`: scenes from folders or numpy arrays, their
// models written, their poses solved and drawn. This file only converts
// arguments, results and errors; the work is done by the library, with the
// GIL released.
#include <fcntl.h>
#include <pybind11/numpy.h>
#include <pybind11/pybind11.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <exception>
#include <future>
#include <limits>
#include <memory>
#include <string>
#include <system_error>
#include <vector>

#include "io/save_text_file.h"
#include "io/scratch_file.h"
#include "lp_writer/model_to_fd.h"
#include "model/scene_input.h"
#include "report/pose_json.h"
#include "report/pose_picture.h"
#include "report/text_forms.h"
#include "solver/solve_scene.h"

namespace py = pybind11;
using namespace partsel;

namespace {

using DoubleArray = py::array_t<double, py::array::c_style | py::array::forcecast>;

// Converts Python arguments into a Scene, runs the library on it and hands the outcome back as
// Python objects. A Scene is filled once, by scene_from_dir or scene_from_arrays, and from then on
// only read: the model writer, the solver and the picture take it as const. solve returns a
// Solution that shares ownership of its Scene, because drawing, JSON and repr go back to it for
// candidates, mask or name. Functions that release the GIL first copy what they need into C++
// values, do the file or solver work, and raise Python errors only once the GIL is held again.
struct Scene {
  // Both pointers are set from construction, so the functions below dereference them without a
  // check.
  std::unique_ptr<CandidateStore> store = std::make_unique<CandidateStore>();
  std::unique_ptr<MaskGrid> mask = std::make_unique<MaskGrid>();
  std::string name;
};

struct Solution {
  SceneSolution solution;
  // Keeps the candidates and mask alive after Python drops its own Scene; picked numbers are
  // indices into this store.
  std::shared_ptr<const Scene> scene;
};

// Raises OSError from an errno value; the GIL must be held. Python picks the subclass from the
// number, so ENOENT arrives as FileNotFoundError.
[[noreturn]] void raise_os_error(int error, const std::string& path) {
  // PyErr_SetFromErrnoWithFilename reads the global errno, which later calls may have changed
  // since the failure, so the saved value is put back first.
  errno = error;
  PyErr_SetFromErrnoWithFilename(PyExc_OSError, path.c_str());
  throw py::error_already_set();
}

// A path argument (str, bytes or os.PathLike) as the bytes the system takes.
std::string path_bytes(const py::object& path) {
  return py::module_::import("os").attr("fsencode")(path).cast<std::string>();
}

// The same argument as text, for scene names and messages; system calls get path_bytes instead.
std::string path_text(const py::object& path) {
  return py::module_::import("os").attr("fsdecode")(path).cast<std::string>();
}

// Accepts whatever numpy can convert, such as nested lists or integer arrays. The result is
// contiguous, row by row, in doubles, which lets callers pass data() on as a plain pointer. It may
// be a new array, so the returned object must outlive that pointer.
DoubleArray as_array(const py::handle& value, const std::string& name) {
  DoubleArray array = DoubleArray::ensure(value);
  if (!array) {
    PyErr_Clear();
    throw py::value_error(name + ": expected an array of numbers");
  }
  return array;
}

// Writes a shape as Python prints a tuple: (4, 5) for two dimensions, (3,) with the trailing comma
// for one, () for a scalar.
std::string shape_text(const DoubleArray& array) {
  std::string text = "(";
  for (py::ssize_t d = 0; d < array.ndim(); ++d) {
    text += (d ? ", " : "") + std::to_string(array.shape(d));
  }
  return text + (array.ndim() == 1 ? ",)" : ")");
}

std::shared_ptr<Scene> scene_from_dir(const py::object& path) {
  auto scene = std::make_shared<Scene>();
  scene->name = path_text(path);
  std::string directory = path_bytes(path);
  std::string error;
  bool loaded, open_failed;
  {
    py::gil_scoped_release release;
    loaded = load_scene_directory(directory.c_str(), *scene->store, *scene->mask, error, open_failed);
  }
  // The GIL is held again from here, as setting a Python error requires. A file that could not be
  // opened becomes OSError, any other refusal ValueError.
  if (!loaded) {
    if (!open_failed) throw py::value_error(error);
    PyErr_SetString(PyExc_OSError, error.c_str());
    throw py::error_already_set();
  }
  return scene;
}

std::shared_ptr<Scene> scene_from_arrays(const py::sequence& parts, const py::handle& mask,
                                         const std::string& name) {
  if (py::len(parts) != kPartCount) {
    throw py::value_error("parts: expected " + std::to_string(kPartCount) +
                          " arrays, one per part, found " + std::to_string(py::len(parts)));
  }
  auto scene = std::make_shared<Scene>();
  scene->name = name;
  for (int p = 0; p < kPartCount; ++p) {
    std::string where = "parts[" + std::to_string(p) + "]";
    DoubleArray values = as_array(parts[p], where);
    // An empty part may come as any empty array, such as [].
    bool empty = values.size() == 0;
    // The dimension count is tested before shape(1), which throws an index error of its own on an
    // array with fewer dimensions.
    if (!empty && (values.ndim() != 2 || values.shape(1) != 6)) {
      throw py::value_error(where + ": expected an array of shape (n, 6), found shape " +
                            shape_text(values));
    }
    std::string error;
    // The row count is forced to 0 for an empty part because shape(0) alone can mislead: an array
    // of shape (3, 0) holds no values yet reports 3 rows, and the reader would run past its data.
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
  store_mask_values(cells.data(), *scene->mask);
  return scene;
}

// Writes the model straight to a descriptor for a path, or by way of a scratch file for an object
// with a write method. The scratch file lets the model be produced without the GIL, which is then
// needed only to hand over the pieces.
void write_scene_model(const Scene& scene, const py::object& file, bool relax) {
  const ModelKind kind = relax ? ModelKind::kRelaxation : ModelKind::kInteger;
  if (!py::hasattr(file, "write")) {
    std::string path = path_bytes(file);
    int failed = 0;
    {
      py::gil_scoped_release release;
      // O_TRUNC empties an existing file before the model is written.
      int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
      if (fd < 0) {
        failed = errno;
      } else {
        failed = write_model_to_fd(fd, *scene.store, *scene.mask, kind);
        // close runs whether or not the write succeeded, so the descriptor is released either way.
        // Its error counts only if nothing failed earlier, which keeps the first cause; a delayed
        // write error may show up only here.
        if (close(fd) != 0 && failed == 0) failed = errno;
      }
    }
    if (failed != 0) raise_os_error(failed, path_text(file));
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
    // Writing left the offset at the end; without the rewind the first read would return 0 and the
    // file object would receive nothing.
    if (failed == 0 && lseek(fd, 0, SEEK_SET) != 0) failed = errno;
  }
  if (failed != 0) raise_os_error(failed, "a temporary file for the model");
  std::vector<char> chunk(1 << 20);
  for (;;) {
    ssize_t got;
    {
      py::gil_scoped_release release;
      do got = read(fd, chunk.data(), chunk.size());
      while (got < 0 && errno == EINTR);
    }
    if (got < 0) raise_os_error(errno, "a temporary file for the model");
    if (got == 0) return;
    // The bytes object is a copy, so a file object that keeps the piece is not affected when the
    // next read overwrites chunk.
    py::bytes piece(chunk.data(), static_cast<std::size_t>(got));
    // A raw file may take fewer bytes than it was given.
    py::object view = py::reinterpret_steal<py::object>(PyMemoryView_FromObject(piece.ptr()));
    // Slices of a memoryview share the piece's memory, so resending the rest copies nothing. With
    // got = 1000 and a write that returns 400, the next call gets bytes 400 to 999.
    for (py::ssize_t sent = 0; sent < got;) {
      py::object wrote = file.attr("write")(view[py::slice(sent, got, 1)]);
      // A write that returns None is taken to have accepted the whole slice.
      sent += wrote.is_none() ? got - sent : wrote.cast<py::ssize_t>();
    }
  }
}

// Checks the arguments, runs the solver on a second thread and polls from this one. Every way out
// after the thread starts first waits for it to finish, since it works on this function's locals
// by reference.
Solution solve(const std::shared_ptr<const Scene>& scene, const std::string& engine,
               const py::object& time_limit, bool relax, const py::object& stop_event) {
  SolveOptions options;
  options.kind = relax ? ModelKind::kRelaxation : ModelKind::kInteger;
  if (!parse_engine(engine, options.engine)) {
    throw py::value_error("engine: expected \"exact\" or \"cbc\", found \"" + engine + "\"");
  }
  if (!time_limit.is_none()) {
    options.time_limit_seconds = time_limit.cast<double>();
    // Written as a negated comparison so that NaN is refused too; 0 and infinity pass.
    if (!(options.time_limit_seconds >= 0)) {
      throw py::value_error("time_limit: expected None or a number of seconds of at least 0");
    }
  }
  Solution result;
  result.scene = scene;
  std::string error;
  bool solved = false;
  // The solve runs on a thread of its own while this one looks, every 50 ms,
  // for signals (Python runs its handlers only on the main thread, and only
  // when asked), so that Ctrl-C stops a long solve and raises
  // KeyboardInterrupt, and for the stop event, which ends the solve early
  // with the best pose found.
  std::atomic<int> stop{0};
  options.stop = &stop;
  bool interrupted = false;
  // Checked before the solve starts, so a wrong object is reported at once and not at the first
  // poll.
  if (!stop_event.is_none() && !py::hasattr(stop_event, "is_set")) {
    throw py::type_error("stop: expected None or an object with is_set(), such as a threading.Event");
  }
  std::exception_ptr failed_check;
  // Calls into Python, so it may run only with the GIL held.
  auto stop_asked = [&] {
    try {
      return !stop_event.is_none() && stop_event.attr("is_set")().cast<bool>();
    } catch (...) {
      // An exception from is_set() is kept, not thrown, and counts as a request to stop. The
      // solver can then wind down before the exception is raised again below.
      failed_check = std::current_exception();
      return true;
    }
  };
  {
    py::gil_scoped_release release;
    // Touches no Python object, which allows it to run without the GIL on either thread.
    auto work = [&] { return solve_scene(*scene->store, *scene->mask, options, result.solution, error); };
    std::future<bool> done;
    try {
      done = std::async(std::launch::async, work);
    } catch (const std::system_error&) {
      // Here the future stays invalid, so the polling below is skipped and the result is already
      // in place.
      solved = work();  // without a thread to spare, no interrupt
    }
    if (done.valid()) {
      // Ends when the solver finishes or once stop has been set; in the second case the remaining
      // wait happens in get().
      while (stop == 0 && done.wait_for(std::chrono::milliseconds(50)) != std::future_status::ready) {
        // Held only for the checks and given up again before the next wait, so other Python
        // threads can run, including one that sets the stop event.
        py::gil_scoped_acquire acquire;
        // Nonzero means a signal handler raised, and its exception is now pending in Python.
        interrupted = PyErr_CheckSignals() != 0;
        // The order matters: after an interrupt is_set() is not called, because Python code must
        // not run with an exception pending.
        if (interrupted || stop_asked()) stop = 1;
      }
      // Waits for the solver to return after a stop request, and rethrows here anything the solver
      // threw.
      solved = done.get();
    }
  }
  // error_already_set takes over the exception left pending by the signal check. An interrupt goes
  // before the other outcomes, even if the solve completed meanwhile.
  if (interrupted) throw py::error_already_set();
  if (failed_check) std::rethrow_exception(failed_check);
  if (!solved) throw std::runtime_error(scene->name + ": " + error);
  return result;
}

py::array_t<long> picked_array(const SceneSolution& solution) {
  py::array_t<long> picked(kPartCount);
  for (int p = 0; p < kPartCount; ++p) picked.mutable_at(p) = solution.picked[p];
  return picked;
}

std::string solution_repr(const Solution& result) {
  const SceneSolution& s = result.solution;
  std::string picked;
  for (int p = 0; p < kPartCount; ++p) picked += (p ? ", " : "") + std::to_string(s.picked[p]);
  // The time is rounded to whole microseconds: 0.01234567 is shown as 0.012346.
  return "<partsel.Solution " + result.scene->name + ": " + status_name(s.status) + ", objective " +
         json_number(s.objective) + ", bound " + json_number(s.bound) + ", gap " +
         json_number(s.gap) + ", picked [" + picked + "], " + json_number(s.credited_cells) +
         " cells, engine " + engine_name(s.engine) + ", " + json_number(std::round(s.solve_seconds * 1e6) / 1e6) +
         " s>";
}

void save_picture(const Solution& result, const py::object& path) {
  std::string file = path_bytes(path);
  std::string error;
  bool saved;
  {
    py::gil_scoped_release release;
    // The picture is composed and saved in one stretch without the GIL; it needs only the Solution
    // and its Scene.
    std::string svg = draw_pose_picture(result.solution, *result.scene->store, *result.scene->mask,
                                        result.scene->name);
    saved = save_text_file(file, svg, error);
  }
  if (!saved) {
    PyErr_SetString(PyExc_OSError, error.c_str());
    throw py::error_already_set();
  }
}

// Gives one new array per part, with columns in the order that from_arrays reads. A part without
// candidates gives shape (0, 6), which from_arrays accepts as empty, so the result can be passed
// back in.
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
      // The grid counts rows and columns from 1, numpy from 0: cells[1][1] goes to [0, 0] and
      // cells[50][50] to [49, 49].
      cells.mutable_at(row - 1, column - 1) = scene.mask->cells[row][column];
    }
  }
  return cells;
}

std::string scene_repr(const Scene& scene) {
  std::string counts;
  for (int p = 0; p < kPartCount; ++p) {
    counts += (p ? ", " : "") + std::to_string(walk_length(scene.store->count[p]));
  }
  return "<partsel.Scene " + scene.name + ": candidates [" + counts + "], " +
         json_number(scene.mask->positive_count) + " positive cells>";
}

}  // namespace

PYBIND11_MODULE(partsel, m) {
  m.doc() =
      "Scenes of the ten-part figure, their selection models and their solved poses.\n\n"
      "Scene.from_dir(path) or Scene.from_arrays(parts, mask) makes a scene; scene.write_model(file)\n"
      "writes the model text that partsel_mip writes; scene.solve() finds the best pose.";

  // The shared_ptr holder is required: solve receives the Scene as a shared_ptr and stores it in
  // the Solution, so Python and C++ must count the same owners.
  py::class_<Scene, std::shared_ptr<Scene>>(m, "Scene")
      .def_static("from_dir", &scene_from_dir, py::arg("path"),
                  "Reads part1.txt to part10.txt and mask.txt from the folder `path`.\n"
                  "Bad input raises ValueError with the message partsel_solve prints; a file\n"
                  "that cannot be opened raises OSError.")
      .def_static("from_arrays", &scene_from_arrays, py::arg("parts"), py::arg("mask"),
                  py::arg("name") = "arrays",
                  "parts: ten arrays of shape (n, 6), one per part, columns x1 y1 x2 y2 angle\n"
                  "score (an empty part may be any empty array); mask: shape (50, 50), mask[r, c]\n"
                  "being row r + 1, column c + 1. The checks are the readers'; a fault raises\n"
                  "ValueError naming the part, the candidate and the field.")
      .def_readonly("name", &Scene::name)
      .def_property_readonly("parts", &part_arrays, "The candidates, as from_arrays takes them.")
      .def_property_readonly("mask", &mask_array, "The mask, as from_arrays takes it.")
      .def("write_model", &write_scene_model, py::arg("file"), py::arg("relax") = false,
           "Writes the model text, byte for byte what partsel_mip (partsel_relax with\n"
           "relax=True) writes, to a path or a binary file object.")
      .def("solve", &solve, py::arg("engine") = "exact", py::arg("time_limit") = py::none(),
           py::arg("relax") = false, py::arg("stop") = py::none(),
           "Solves the scene and returns a Solution. engine: \"exact\" or \"cbc\";\n"
           "time_limit: seconds, after which the best pose so far comes back with status\n"
           "\"stopped\"; stop: a threading.Event (or anything with is_set()) that ends the\n"
           "solve the same way once it is set. Ctrl-C stops a solve and raises\n"
           "KeyboardInterrupt. relax=True solves the linear relaxation.")
      .def("__repr__", &scene_repr);

  // Has no constructor for Python; instances come from Scene.solve. The array properties build a
  // new array at each access, so changing one does not alter the Solution.
  py::class_<Solution>(m, "Solution")
      .def_property_readonly("picked", [](const Solution& r) { return picked_array(r.solution); },
                             "The chosen candidate of each part, -1 for a part without any.")
      .def_property_readonly("values",
                             [](const Solution& r) {
                               py::array_t<double> values(kPartCount);
                               for (int p = 0; p < kPartCount; ++p) {
                                 values.mutable_at(p) = r.solution.picked_value[p];
                               }
                               return values;
                             },
                             "The selection value of each chosen candidate (1 unless relaxed).")
      .def_property_readonly("objective", [](const Solution& r) { return r.solution.objective; })
      .def_property_readonly("bound", [](const Solution& r) { return r.solution.bound; })
      .def_property_readonly("gap", [](const Solution& r) { return r.solution.gap; })
      .def_property_readonly("status", [](const Solution& r) { return std::string(status_name(r.solution.status)); })
      .def_property_readonly("link_costs", [](const Solution& r) { return r.solution.link_costs; })
      .def_property_readonly("credited_cells",
                             [](const Solution& r) { return r.solution.credited_cells; })
      .def_property_readonly("engine", [](const Solution& r) { return std::string(engine_name(r.solution.engine)); })
      .def_property_readonly("model", [](const Solution& r) {
        return std::string(model_kind_name(r.solution.kind));
      })
      .def_property_readonly("solve_seconds", [](const Solution& r) { return r.solution.solve_seconds; })
      .def_property_readonly("nodes", [](const Solution& r) { return r.solution.nodes; })
      .def("to_svg", &save_picture, py::arg("path"),
           "Draws the pose as partsel_solve --picture does.")
      .def("to_json",
           [](const Solution& r) {
             std::string line = format_pose_json(r.solution, *r.scene->store, r.scene->name);
             // format_pose_json ends its line with a newline, which is dropped here so that the
             // caller gets the bare JSON object.
             line.pop_back();
             return line;
           },
           "The line that partsel_solve --json prints for the scene.")
      .def("__repr__", &solution_repr);
}
