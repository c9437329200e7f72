#pragma once
// Reading a scene file's bytes, with the system's words for why it cannot be read.
#include <optional>
#include <string>

#include "host/scene/SceneError.h"

namespace readers {

// Replaces text with the whole file. On failure returns an Io error naming the file.
std::optional<host::SceneError> readFileText(const std::string& path, std::string& text);

// An Io error for the file when it cannot be opened for reading (missing, a folder, no
// permission), or nothing when it can.
std::optional<host::SceneError> checkReadable(const std::string& path);

}  // namespace readers
