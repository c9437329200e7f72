/*
 * Probes a path by opening it, turning a folder or a failed open into an Io error; the full read
 * runs that probe first, then opens the file again at its end to learn its size.
 */
#include "readers/FileText.h"

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <system_error>

#include "platform/Utf8Path.h"

namespace readers {
namespace {

host::SceneError ioError(const std::string& path, const std::string& what) {
    return host::SceneError{host::SceneError::Kind::Io, path, 0, "", what};
}

}  // namespace

std::optional<host::SceneError> checkReadable(const std::string& path) {
    const std::filesystem::path file = utf8path::fromUtf8(path);
    std::error_code ec;
    // With ec, a missing path yields false instead of throwing, and the open below reports it.
    if (std::filesystem::is_directory(file, ec)) {
        return ioError(path, std::strerror(EISDIR));
    }
    // Cleared so that an earlier call's error is not reported; if the failed open sets none,
    // ENOENT stands in.
    errno = 0;
    std::ifstream in(file, std::ios::binary);
    if (!in) {
        return ioError(path, std::strerror(errno != 0 ? errno : ENOENT));
    }
    return std::nullopt;
}

std::optional<host::SceneError> readFileText(const std::string& path, std::string& text) {
    if (auto error = checkReadable(path)) {
        return error;
    }
    // Read straight into one buffer of the file's size: a scene file may be hundreds of MB.
    std::ifstream in(utf8path::fromUtf8(path), std::ios::binary | std::ios::ate);
    const std::streamoff size = in.tellg();
    if (size < 0) {
        return ioError(path, "read error");
    }
    text.assign(static_cast<std::size_t>(size), '\0');
    in.seekg(0);
    in.read(text.data(), size);
    // A file that shrank since it was measured fails here; an empty one passes as 0 == 0.
    if (in.gcount() != size) {
        return ioError(path, "read error");
    }
    return std::nullopt;
}

}  // namespace readers
