// A whole text saved to a file in one call, as the pictures are.
#pragma once

#include <string>

namespace partsel {

// Writes `text` to `path`, replacing what it held; a regular file that could
// not be written whole is removed. Returns false with "cannot write PATH:
// reason" in `error`.
bool save_text_file(const std::string& path, const std::string& text, std::string& error);

}  // namespace partsel
