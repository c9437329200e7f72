/*
 * Loads a mesh from memory or from a path and hands the bytes to the reader for their kind.
 * readMeshFile gets the bytes from FileBytes, takes the caller's kind or else what detectKind
 * finds, and passes both to readMesh. FileBytes holds a file either as a mapping or in a vector,
 * and mapped_ tells release whether there is something to unmap. A file that cannot be read comes
 * back as a report with one error.
 */
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <utility>

#include "ReaderInternal.h"

namespace tessary {

// Looks only at the start: after an optional byte order mark and white space, "<?xml" or "<mesh"
// means XML. Everything else is binary, including empty, blank or null input.
FileKind detectKind(const void* data, std::size_t size) {
    std::string_view bytes(static_cast<const char*>(data), data == nullptr ? 0 : size);
    if (bytes.substr(0, 3) == "\xEF\xBB\xBF") {
        bytes.remove_prefix(3);
    }
    const std::size_t start = bytes.find_first_not_of(" \t\r\n");
    if (start == std::string_view::npos) {
        return FileKind::Binary;
    }
    bytes.remove_prefix(start);
    return bytes.substr(0, 5) == "<?xml" || bytes.substr(0, 5) == "<mesh" ? FileKind::Xml
                                                                          : FileKind::Binary;
}

ReadResult readMesh(const void* data, std::size_t size, FileKind kind) {
    // An empty input may come with a null pointer; the readers then get the address of a real byte
    // with size 0.
    static const unsigned char kNothing = 0;
    const auto* bytes = size == 0 ? &kNothing : static_cast<const unsigned char*>(data);
    return kind == FileKind::Xml ? detail::readXml(bytes, size) : detail::readBinary(bytes, size);
}

ReadResult readMeshFile(const std::string& path, std::optional<FileKind> kind) {
    std::string reason;
    std::optional<FileBytes> file = FileBytes::open(path, reason);
    if (!file) {
        ReadResult result;
        result.kind = kind.value_or(FileKind::Binary);
        // This report is filled by hand, not through ReportBuilder, so the error count has to be
        // set along with the problem.
        result.report.errors = 1;
        Problem p;
        p.code = ProblemCode::CannotRead;
        p.subject = reason;
        result.report.problems.push_back(std::move(p));
        return result;
    }
    const FileKind chosen = kind ? *kind : detectKind(file->data(), file->size());
    return readMesh(file->data(), file->size(), chosen);
}

// Returns the file's bytes, or nothing with reason set. Mapping is tried first and reading is the
// fallback.
std::optional<FileBytes> FileBytes::open(const std::string& path, std::string& reason) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        reason = std::strerror(errno);
        return std::nullopt;
    }
    struct stat info {};
    if (fstat(fd, &info) != 0) {
        // errno is turned into text before the close, which may overwrite it.
        reason = std::strerror(errno);
        ::close(fd);
        return std::nullopt;
    }
    // Opening a directory for reading succeeds, so it has to be turned away here.
    if (S_ISDIR(info.st_mode)) {
        reason = std::strerror(EISDIR);
        ::close(fd);
        return std::nullopt;
    }
    FileBytes bytes;
    // mmap refuses a length of zero, so empty files take the read loop, as do special files that
    // state size 0 but have content.
    if (S_ISREG(info.st_mode) && info.st_size > 0) {
        const auto size = static_cast<std::size_t>(info.st_size);
        void* mapped = mmap(nullptr, size, PROT_READ, MAP_PRIVATE, fd, 0);
        // A mapping outlives its descriptor, so the file can be closed at once.
        if (mapped != MAP_FAILED) {
            ::close(fd);
            bytes.data_ = static_cast<const unsigned char*>(mapped);
            bytes.size_ = size;
            bytes.mapped_ = true;
            return bytes;
        }
    }
    // Not a regular file, or one that cannot be mapped: read it.
    unsigned char buffer[65536];
    for (;;) {
        const ssize_t n = ::read(fd, buffer, sizeof buffer);
        // A signal that arrives before any data is no failure; the read is repeated.
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n < 0) {
            reason = std::strerror(errno);
            ::close(fd);
            return std::nullopt;
        }
        if (n == 0) {
            break;
        }
        bytes.owned_.insert(bytes.owned_.end(), buffer, buffer + n);
    }
    ::close(fd);
    // Set only after the last insert, because a growing vector may move its buffer.
    bytes.data_ = bytes.owned_.data();
    bytes.size_ = bytes.owned_.size();
    return bytes;
}

// A moved vector hands over its buffer, so a data_ that points into owned_ stays valid here.
// Clearing the source's mapped_ leaves a single owner to unmap the memory.
FileBytes::FileBytes(FileBytes&& other) noexcept
    : data_(std::exchange(other.data_, nullptr)),
      size_(std::exchange(other.size_, 0)),
      mapped_(std::exchange(other.mapped_, false)),
      owned_(std::move(other.owned_)) {}

FileBytes& FileBytes::operator=(FileBytes&& other) noexcept {
    // Without this test, assigning an object to itself would release its bytes before moving them.
    if (this != &other) {
        release();
        data_ = std::exchange(other.data_, nullptr);
        size_ = std::exchange(other.size_, 0);
        mapped_ = std::exchange(other.mapped_, false);
        owned_ = std::move(other.owned_);
    }
    return *this;
}

FileBytes::~FileBytes() {
    release();
}

// Leaves the object empty, so a second call, such as the destructor's, finds nothing to unmap.
void FileBytes::release() noexcept {
    if (mapped_) {
        munmap(const_cast<unsigned char*>(data_), size_);
    }
    data_ = nullptr;
    size_ = 0;
    mapped_ = false;
    owned_.clear();
}

}  // namespace tessary
