/*
 * Tells what kind of thing a path names, checks that it opens and loads its bytes, turning
 * failures into Io errors that carry the path. When loading, the kind picks the route: a directory
 * is refused before any open, a regular file is read in one block of its size, and anything else
 * is read in pieces to its end. The functions share no state, and an empty optional from the
 * checks and the loader means that no error was found.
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

const char* kindWords(FileKind kind) {
    switch (kind) {
        case FileKind::Regular:
            return "a regular file";
        case FileKind::Directory:
            return "a directory";
        case FileKind::Fifo:
            return "a FIFO";
        case FileKind::CharacterDevice:
            return "a character device";
        case FileKind::BlockDevice:
            return "a block device";
        case FileKind::Socket:
            return "a socket";
        case FileKind::Other:
            break;
    }
    return "a file of an unknown kind";
}

}  // namespace

std::optional<FileKind> fileKind(const std::string& path) {
    namespace fs = std::filesystem;
    std::error_code ec;
    const fs::file_status status = fs::status(utf8path::fromUtf8(path), ec);
    if (ec) {
        return std::nullopt;
    }
    switch (status.type()) {
        case fs::file_type::regular:
            return FileKind::Regular;
        case fs::file_type::directory:
            return FileKind::Directory;
        case fs::file_type::fifo:
            return FileKind::Fifo;
        case fs::file_type::character:
            return FileKind::CharacterDevice;
        case fs::file_type::block:
            return FileKind::BlockDevice;
        case fs::file_type::socket:
            return FileKind::Socket;
        // A missing path may be reported as a type as well as an error code; both give the same
        // empty answer.
        case fs::file_type::not_found:
        case fs::file_type::none:
            return std::nullopt;
        default:
            return FileKind::Other;
    }
}

std::optional<host::SceneError> notRegularFile(const std::string& path) {
    const std::optional<FileKind> kind = fileKind(path);
    if (!kind || *kind == FileKind::Regular) {
        return std::nullopt;
    }
    if (*kind == FileKind::Directory) {
        return ioError(path, std::strerror(EISDIR));
    }
    return ioError(path, std::string("not a regular file but ") + kindWords(*kind));
}

std::optional<host::SceneError> checkReadable(const std::string& path) {
    const std::filesystem::path file = utf8path::fromUtf8(path);
    std::error_code ec;
    // On POSIX systems a directory can often be opened for reading and fails only at the first
    // read, so the open below would not reveal it.
    if (std::filesystem::is_directory(file, ec)) {
        return ioError(path, std::strerror(EISDIR));
    }
    // Cleared so that a value left by an earlier call is not taken for the cause. If the open sets
    // none, ENOENT stands in.
    errno = 0;
    std::ifstream in(file, std::ios::binary);
    if (!in) {
        return ioError(path, std::strerror(errno != 0 ? errno : ENOENT));
    }
    return std::nullopt;
}

std::optional<host::SceneError> readFileText(const std::string& path, std::string& text) {
    const std::optional<FileKind> kind = fileKind(path);
    if (kind == FileKind::Directory) {
        return ioError(path, std::strerror(EISDIR));
    }
    errno = 0;
    std::ifstream in(utf8path::fromUtf8(path), std::ios::binary);
    if (!in) {
        return ioError(path, std::strerror(errno != 0 ? errno : ENOENT));
    }
    // Cleared only after the open succeeds: a failed open leaves the caller's text as it was, a
    // failed read does not.
    text.clear();
    if (kind == FileKind::Regular) {
        // Straight into one buffer of the file's size: a scene file may be hundreds of MB.
        in.seekg(0, std::ios::end);
        const std::streamoff size = in.tellg();
        if (size < 0) {
            return ioError(path, "read error");
        }
        text.assign(static_cast<std::size_t>(size), '\0');
        in.seekg(0);
        in.read(text.data(), size);
        // A file that shrinks after its size was taken ends up here.
        if (in.gcount() != size) {
            return ioError(path, "read error");
        }
        return std::nullopt;
    }
    // A pipe tells no size: read it as it comes, to its end.
    char block[1 << 16];
    // The last read comes up short and fails, yet its bytes count: of 70000 bytes the first read
    // takes 65536, the second fails with 4464, and the third gets 0 and ends the loop.
    while (in.read(block, sizeof block) || in.gcount() > 0) {
        text.append(block, static_cast<std::size_t>(in.gcount()));
    }
    if (in.bad()) {
        return ioError(path, "read error");
    }
    return std::nullopt;
}

}  // namespace readers
