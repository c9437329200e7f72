#include "readers/FileText.h"

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <system_error>

namespace readers {
namespace {

host::SceneError ioError(const std::string& path, const std::string& what) {
    return host::SceneError{host::SceneError::Kind::Io, path, 0, "", what};
}

}  // namespace

std::optional<host::SceneError> checkReadable(const std::string& path) {
    std::error_code ec;
    if (std::filesystem::is_directory(path, ec)) {
        return ioError(path, std::strerror(EISDIR));
    }
    errno = 0;
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        return ioError(path, std::strerror(errno != 0 ? errno : ENOENT));
    }
    return std::nullopt;
}

std::optional<host::SceneError> readFileText(const std::string& path, std::string& text) {
    if (auto error = checkReadable(path)) {
        return error;
    }
    std::ifstream in(path, std::ios::binary);
    std::ostringstream bytes;
    bytes << in.rdbuf();
    if (in.bad()) {
        return ioError(path, "read error");
    }
    text = std::move(bytes).str();
    return std::nullopt;
}

}  // namespace readers
