#include "scenefiles/FileText.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <system_error>
#include <utility>

#include "platform/Utf8Path.h"

#ifndef _WIN32
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace scenefiles {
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
        case fs::file_type::not_found:
        case fs::file_type::none:
            return std::nullopt;
        default:
            return FileKind::Other;
    }
}

std::optional<host::SceneError> notRegularFile(const std::string& path,
                                               std::optional<FileKind> kind) {
    if (!kind || *kind == FileKind::Regular) {
        return std::nullopt;
    }
    if (*kind == FileKind::Directory) {
        return ioError(path, std::strerror(EISDIR));
    }
    return ioError(path, std::string("not a regular file but ") + kindWords(*kind));
}

std::optional<host::SceneError> checkOpens(const std::string& path) {
    errno = 0;
    std::ifstream in(utf8path::fromUtf8(path), std::ios::binary);
    if (!in) {
        return ioError(path, std::strerror(errno != 0 ? errno : ENOENT));
    }
    return std::nullopt;
}

FileBytes::~FileBytes() {
    clear();
}

void FileBytes::clear() noexcept {
    read_.reset();
    piped_.clear();
    data_ = nullptr;
    size_ = 0;
}

std::optional<host::SceneError> readFileBytes(const std::string& path, FileBytes& bytes) {
    bytes.clear();
#ifndef _WIN32
    // One open, so that no byte of a pipe is lost to a check that opened it first.
    const int fd = ::open(utf8path::fromUtf8(path).c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        return ioError(path, std::strerror(errno));
    }
    struct stat info {};
    if (::fstat(fd, &info) != 0 || S_ISDIR(info.st_mode)) {
        const int error = S_ISDIR(info.st_mode) ? EISDIR : errno;
        ::close(fd);
        return ioError(path, std::strerror(error));
    }
    if (S_ISREG(info.st_mode) && info.st_size > 0) {
        // Read, not mapped: a mapped file that another program cuts short while it is read
        // kills the reader with SIGBUS, where a read only comes back short and the scene then
        // ends early, which the reader reports.
        const auto size = static_cast<std::size_t>(info.st_size);
        bytes.read_.reset(new (std::nothrow) char[size]);
        if (!bytes.read_) {
            ::close(fd);
            return ioError(path, "out of memory while reading the file");
        }
        std::size_t got = 0;
        while (got < size) {
            const ::ssize_t n = ::read(fd, bytes.read_.get() + got, size - got);
            if (n > 0) {
                got += static_cast<std::size_t>(n);
            } else if (n == 0) {
                break;
            } else if (errno != EINTR) {
                ::close(fd);
                bytes.clear();
                return ioError(path, "read error");
            }
        }
        ::close(fd);
        bytes.data_ = bytes.read_.get();
        bytes.size_ = got;
        return std::nullopt;
    }
    // Anything else (a pipe tells no size) is read as it comes, to its end.
    char block[1 << 16];
    for (;;) {
        const ::ssize_t got = ::read(fd, block, sizeof block);
        if (got > 0) {
            bytes.piped_.append(block, static_cast<std::size_t>(got));
        } else if (got == 0) {
            break;
        } else if (errno != EINTR) {
            ::close(fd);
            bytes.clear();
            return ioError(path, "read error");
        }
    }
    ::close(fd);
    bytes.data_ = bytes.piped_.data();
    bytes.size_ = bytes.piped_.size();
    return std::nullopt;
#else
    if (fileKind(path) == FileKind::Directory) {
        return ioError(path, std::strerror(EISDIR));
    }
    if (auto error = checkOpens(path)) {
        return error;
    }
    // Straight into one buffer of the file's size, never zero-filled first.
    std::ifstream in(utf8path::fromUtf8(path), std::ios::binary | std::ios::ate);
    const std::streamoff size = in.tellg();
    if (size < 0) {
        return ioError(path, "read error");
    }
    bytes.read_.reset(new char[static_cast<std::size_t>(size) + 1]);
    in.seekg(0);
    in.read(bytes.read_.get(), size);
    if (in.gcount() != size) {
        bytes.clear();
        return ioError(path, "read error");
    }
    bytes.data_ = bytes.read_.get();
    bytes.size_ = static_cast<std::size_t>(size);
    return std::nullopt;
#endif
}

}  // namespace scenefiles
