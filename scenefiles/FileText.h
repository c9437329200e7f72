#pragma once
// Reading a scene file's bytes, with the system's words for why it cannot be read.
#include <cstddef>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "host/scene/SceneError.h"

namespace scenefiles {

// What a path names, told by its status alone: nothing is opened, so a FIFO without a writer
// does not hold the caller up. Nothing when the path cannot be looked at (missing, no
// permission): opening it then gives the error.
enum class FileKind { Regular, Directory, Fifo, CharacterDevice, BlockDevice, Socket, Other };
std::optional<FileKind> fileKind(const std::string& path);

// An Io error for a path that names something other than a regular file, naming its kind ("not
// a regular file but a FIFO"); nothing for a regular file or a path that cannot be looked at.
std::optional<host::SceneError> notRegularFile(const std::string& path);

// A file's bytes, read-only: mapped where the system can, otherwise read into memory of their
// own that is never zero-filled first (a scene file may be hundreds of MB); a pipe is read to
// its end.
class FileBytes {
  public:
    FileBytes() = default;
    FileBytes(const FileBytes&) = delete;
    FileBytes& operator=(const FileBytes&) = delete;
    ~FileBytes();

    std::string_view view() const { return {data_, size_}; }

    // Tells that the bytes before offset are not needed soon: mapped pages among them leave
    // memory, and are read from the file again if they are touched.
    void readPast(std::size_t offset) noexcept;

    // Whether the file was cut short while it was mapped: the pages past its new end read as
    // zero bytes instead of stopping the process with SIGBUS, and the text is not to be trusted.
    bool cutShort() const noexcept;

  private:
    friend std::optional<host::SceneError> readFileBytes(const std::string& path, FileBytes& bytes);
    void clear() noexcept;

    const char* data_ = nullptr;
    std::size_t size_ = 0;
    bool mapped_ = false;
    std::size_t released_ = 0;      // mapped bytes before this have been let go
    std::unique_ptr<char[]> read_;  // the bytes of a file read rather than mapped
    std::string piped_;             // the bytes of a pipe
};

// Replaces bytes with the whole file. On failure returns an Io error naming the file.
std::optional<host::SceneError> readFileBytes(const std::string& path, FileBytes& bytes);

// An Io error for the file when it cannot be opened for reading (missing, a folder, no
// permission), or nothing when it can.
std::optional<host::SceneError> checkReadable(const std::string& path);

}  // namespace scenefiles
