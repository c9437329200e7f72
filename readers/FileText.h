#pragma once
// Reading a scene file's bytes, with the system's words for why it cannot be read.
#include <optional>
#include <string>

#include "host/scene/SceneError.h"

namespace readers {

// What a path names, told by its status alone: nothing is opened, so a FIFO without a writer
// does not hold the caller up. Nothing when the path cannot be looked at (missing, no
// permission): opening it then gives the error.
enum class FileKind { Regular, Directory, Fifo, CharacterDevice, BlockDevice, Socket, Other };
std::optional<FileKind> fileKind(const std::string& path);

// An Io error for a path that names something other than a regular file, naming its kind ("not
// a regular file but a FIFO"); nothing for a regular file or a path that cannot be looked at.
std::optional<host::SceneError> notRegularFile(const std::string& path);

// Replaces text with the whole file, opened once, so that a pipe or FIFO is read to its end as
// it comes. On failure returns an Io error naming the file.
std::optional<host::SceneError> readFileText(const std::string& path, std::string& text);

// An Io error for the file when it cannot be opened for reading (missing, a folder, no
// permission), or nothing when it can.
std::optional<host::SceneError> checkReadable(const std::string& path);

}  // namespace readers
