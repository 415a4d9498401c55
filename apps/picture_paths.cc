/*
 * Works out one picture path for each scene, in the order of request.scenes, and tests whether a
 * path could be written without creating or opening anything. The form of request.picture decides
 * the case: a pattern if it holds {}, else a folder if it ends in / or is one on disk, else a
 * single file. choose_picture_paths settles the names and their clashes; picture_problem takes one
 * finished path and asks the file system.
 */
#include "apps/picture_paths.h"

#include <strings.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <map>

namespace partsel {
namespace {

// The folder's own name: the last part of its path, or of its full path for
// ".", ".." and the like.
std::string scene_name(const std::string& directory) {
  // Trailing slashes go first, so "scenes/a//" gives "a". A lone "/" is kept; its last part is
  // empty and the result is "root".
  std::string path = directory;
  while (path.size() > 1 && path.back() == '/') path.pop_back();
  std::string last = path.substr(path.rfind('/') == std::string::npos ? 0 : path.rfind('/') + 1);
  if (last != "." && last != ".." && !last.empty()) return last;
  char resolved[PATH_MAX];
  if (realpath(directory.c_str(), resolved) == nullptr) return last.empty() ? "root" : last;
  std::string full = resolved;
  std::string name = full.substr(full.rfind('/') + 1);
  return name.empty() ? "root" : name;
}

std::string folder_of(const std::string& path) {
  std::size_t slash = path.rfind('/');
  if (slash == std::string::npos) return ".";
  return slash == 0 ? "/" : path.substr(0, slash);
}

bool is_directory(const std::string& path) {
  struct stat info {};
  return stat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

// Ends in ".svg", in any case, with a name before it.
bool has_svg_extension(const std::string& path) {
  std::size_t size = path.size();
  // Five bytes is the shortest name, as in "a.svg"; "out/.svg" is long enough but has a slash
  // where the name should end.
  if (size < 5 || path[size - 5] == '/') return false;
  return strcasecmp(path.c_str() + size - 4, ".svg") == 0;
}

}  // namespace

int picture_problem(const std::string& path) {
  if (is_directory(path)) return EISDIR;
  struct stat info {};
  // An existing regular file must be writable itself, and its folder is still checked below.
  if (stat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode) && access(path.c_str(), W_OK) != 0) {
    return errno;
  }
  std::string folder = folder_of(path);
  if (stat(folder.c_str(), &info) != 0) return errno;
  if (!S_ISDIR(info.st_mode)) return ENOTDIR;
  // Adding an entry to a folder takes both write and search permission on it.
  return access(folder.c_str(), W_OK | X_OK) == 0 ? 0 : errno;
}

bool choose_picture_paths(const SolveRequest& request, std::vector<std::string>& paths,
                          std::string& error) {
  paths.assign(request.scenes.size(), "");
  if (request.picture.empty()) return true;
  const std::string& picture = request.picture;
  const bool pattern = picture.find("{}") != std::string::npos;
  const bool folder = !pattern && (picture.back() == '/' || is_directory(picture));
  if (!folder && !has_svg_extension(picture)) {
    error = "--picture " + picture + ": the picture's name must end in .svg";
    return false;
  }
  if (!pattern && !folder && request.scenes.size() > 1) {
    error = "--picture " + picture + " names one file for " +
            std::to_string(request.scenes.size()) + " scenes: give a folder or a pattern with {}";
    return false;
  }
  std::map<std::string, std::size_t> taken;
  for (std::size_t i = 0; i < request.scenes.size(); ++i) {
    const std::string name = scene_name(request.scenes[i]);
    std::string& path = paths[i];
    if (pattern) {
      // Inserted names are not scanned again, and a match skips its second byte: "out/{}-{}.svg"
      // for scene a gives "out/a-a.svg". Near the end compare sees fewer than two bytes, so a
      // final lone { is copied.
      for (std::size_t at = 0; at < picture.size(); ++at) {
        bool placeholder = picture.compare(at, 2, "{}") == 0;
        path += placeholder ? name : picture.substr(at, 1);
        at += placeholder ? 1 : 0;
      }
    } else if (folder) {
      path = picture + (picture.back() == '/' ? "" : "/") + name + ".svg";
    } else {
      path = picture;
    }
    // emplace leaves an existing entry in place, so on a clash earlier->second is the index of the
    // first scene with this path. Scenes x/a and y/a clash in this way when drawn to one folder.
    auto [earlier, fresh] = taken.emplace(path, i);
    if (!fresh) {
      error = "--picture gives scenes " + request.scenes[earlier->second] + " and " +
              request.scenes[i] + " the same file " + path;
      return false;
    }
  }
  return true;
}

}  // namespace partsel
