/*
 * Loads a file into memory, decides what its content is and hands the bytes to the XML or the
 * binary reader. The path goes from readMeshFile through FileBytes::open to detectKind, which is
 * skipped when the caller names a kind, and on to readMesh. The answer of detectKind rests on
 * foreignFormat, where the first matching check wins, so the order of the checks is part of the
 * result. FileBytes owns the bytes, as a mapping or as a buffer, and has to live until the parse
 * is over.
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

namespace {

// Skips a UTF-8 byte order mark and blanks, then compares a prefix only, so a root named "meshes"
// passes too. Nothing but blanks is not XML.
bool beginsAsXml(std::string_view bytes) {
    if (bytes.substr(0, 3) == "\xEF\xBB\xBF") {
        bytes.remove_prefix(3);
    }
    const std::size_t start = bytes.find_first_not_of(" \t\r\n");
    if (start == std::string_view::npos) {
        return false;
    }
    bytes.remove_prefix(start);
    return bytes.substr(0, 5) == "<?xml" || bytes.substr(0, 5) == "<mesh";
}

// Does no bounds check: the caller must know that offset + 4 lies within bytes.
std::uint32_t u32At(std::string_view bytes, std::size_t offset) {
    return loadU32(reinterpret_cast<const unsigned char*>(bytes.data()) + offset);
}

// Text as a person writes it: no control byte but tab and line ends in what is looked at.
bool looksLikeText(std::string_view bytes) {
    for (const char ch : bytes.substr(0, 1024)) {
        // Where char is signed, bytes from 0x80 up would be negative and count as control bytes;
        // the cast lets UTF-8 text through.
        const auto c = static_cast<unsigned char>(ch);
        if ((c < 0x20 && c != '\t' && c != '\n' && c != '\r') || c == 0x7F) {
            return false;
        }
    }
    return true;
}

// Whether "key" followed by a colon occurs anywhere: a member of some object.
bool hasMember(std::string_view bytes, std::string_view quotedKey) {
    for (std::size_t at = bytes.find(quotedKey); at != std::string_view::npos;
         at = bytes.find(quotedKey, at + 1)) {
        // The key may also occur as a plain string value, as in ["asset"], where no colon follows;
        // the search then goes on to the next occurrence.
        const std::size_t colon = bytes.find_first_not_of(" \t\r\n", at + quotedKey.size());
        if (colon != std::string_view::npos && bytes[colon] == ':') {
            return true;
        }
    }
    return false;
}

// The first line that is not blank and no comment starts with one of the format's keywords.
bool looksLikeObj(std::string_view bytes) {
    static const std::string_view kKeywords[] = {"v", "vt", "vn", "vp", "f",      "l",
                                                 "p", "o",  "g",  "s",  "mtllib", "usemtl"};
    // Bounds the work on a long file. If blank lines and comments fill these 65536 bytes, the
    // answer is no.
    bytes = bytes.substr(0, 65536);
    std::size_t line = 0;
    while (line < bytes.size()) {
        std::size_t end = bytes.find('\n', line);
        end = end == std::string_view::npos ? bytes.size() : end;
        std::string_view text = bytes.substr(line, end - line);
        // At the last line this goes past the size, which ends the loop.
        line = end + 1;
        const std::size_t first = text.find_first_not_of(" \t\r");
        if (first == std::string_view::npos || text[first] == '#') {
            continue;
        }
        text.remove_prefix(first);
        const std::size_t space = text.find_first_of(" \t");
        if (space == std::string_view::npos) {
            return false;
        }
        // The whole first word must match: "v 0 0 1" is accepted, "vertex 0 0 1" is not.
        for (const std::string_view keyword : kKeywords) {
            if (text.substr(0, space) == keyword) {
                return true;
            }
        }
        return false;
    }
    return false;
}

}  // namespace

// Names the foreign format the bytes look like, or returns an empty view when none is recognised,
// which does not mean that they are a valid mesh. The names are string literals, so the view
// outlives data.
std::string_view foreignFormat(const void* data, std::size_t size) {
    const std::string_view bytes(static_cast<const char*>(data), data == nullptr ? 0 : size);
    if (bytes.empty()) {
        return "an empty file";
    }
    if (beginsAsXml(bytes)) {
        return {};
    }
    // A binary mesh has no signature; its size agreeing with its counts is the sign of one.
    if (bytes.size() >= 12 &&
        12 + 32 * std::uint64_t{u32At(bytes, 0)} + 12 * std::uint64_t{u32At(bytes, 4)} ==
            bytes.size()) {
        return {};
    }
    const auto starts = [&bytes](std::string_view s) { return bytes.substr(0, s.size()) == s; };
    if (starts("glTF")) {
        return "a glTF binary (.glb)";
    }
    // Zip files can open with a local file header, with the end record when the archive is empty,
    // or with the marker of a split archive.
    if (starts("PK\x03\x04") || starts("PK\x05\x06") || starts("PK\x07\x08")) {
        return "a zip archive (.zip)";
    }
    if (starts("Kaydara FBX Binary")) {
        return "an FBX file (.fbx)";
    }
    // The binary kind of STL has no signature either: an 80-byte header, a triangle count and
    // 50 bytes a triangle. At least one triangle, or any mesh file cut short at 84 bytes whose
    // last four are a 0.0 would be taken for one.
    if (bytes.size() >= 134 && 84 + 50 * std::uint64_t{u32At(bytes, 80)} == bytes.size()) {
        return "an STL file (.stl)";
    }
    // A PLY file's header is text, its data may be binary.
    if (starts("ply\n") || starts("ply\r\n")) {
        return "a PLY file (.ply)";
    }
    std::string_view text = bytes;
    if (text.substr(0, 3) == "\xEF\xBB\xBF") {
        text.remove_prefix(3);
    }
    if (!looksLikeText(text)) {
        return {};
    }
    const std::size_t first = text.find_first_not_of(" \t\r\n");
    if (first == std::string_view::npos) {
        return {};
    }
    const std::string_view start = text.substr(first);
    if (start[0] == '{') {
        // Every glTF document must have an "asset" member, and it may have "nodes" as well, so
        // "asset" is looked for first.
        if (hasMember(text, "\"asset\"")) {
            return "a glTF JSON document (.gltf)";
        }
        return hasMember(text, "\"nodes\"") ? "a JSON scene" : "a JSON document";
    }
    if (start.substr(0, 6) == "solid " || start.substr(0, 6) == "solid\n" ||
        start.substr(0, 6) == "solid\r") {
        return "an STL file (.stl)";
    }
    if (start.substr(0, 5) == "; FBX") {
        return "an FBX file (.fbx)";
    }
    // Comes last because a short first word such as "v" or "g" is weak evidence.
    if (looksLikeObj(text)) {
        return "an OBJ file (.obj)";
    }
    return {};
}

FileKind detectKind(const void* data, std::size_t size) {
    const std::string_view bytes(static_cast<const char*>(data), data == nullptr ? 0 : size);
    // XML has to be settled here: foreignFormat returns an empty view for it too, which the last
    // line would turn into Binary. Unrecognised bytes also become Binary, so it is the binary
    // reader that reports on them.
    if (beginsAsXml(bytes)) {
        return FileKind::Xml;
    }
    return foreignFormat(data, size).empty() ? FileKind::Binary : FileKind::Foreign;
}

ReadResult readMesh(const void* data, std::size_t size, FileKind kind) {
    static const unsigned char kNothing = 0;
    // With size 0 data may be null; the readers then still get a valid pointer.
    const auto* bytes = size == 0 ? &kNothing : static_cast<const unsigned char*>(data);
    if (kind == FileKind::Foreign || kind == FileKind::Unreadable) {
        ReadResult result;
        result.kind = kind;
        Problem p;
        p.code = kind == FileKind::Foreign ? ProblemCode::ForeignFile : ProblemCode::CannotRead;
        if (kind == FileKind::Foreign) {
            const std::string_view format = foreignFormat(bytes, size);
            // A caller may ask for Foreign on bytes in which foreignFormat recognises nothing.
            p.subject = format.empty() ? "another format" : std::string(format);
        } else {
            p.subject = "nothing was read";
        }
        result.report.errors = 1;
        result.report.problems.push_back(std::move(p));
        return result;
    }
    return kind == FileKind::Xml ? detail::readXml(bytes, size) : detail::readBinary(bytes, size);
}

ReadResult readMeshFile(const std::string& path, std::optional<FileKind> kind) {
    std::string reason;
    std::optional<FileBytes> file = FileBytes::open(path, reason);
    if (!file) {
        ReadResult result;
        result.kind = FileKind::Unreadable;
        result.report.errors = 1;
        Problem p;
        p.code = ProblemCode::CannotRead;
        p.subject = reason;
        result.report.problems.push_back(std::move(p));
        return result;
    }
    // A kind given by the caller wins over detection, even when the content says otherwise.
    const FileKind chosen = kind ? *kind : detectKind(file->data(), file->size());
    return readMesh(file->data(), file->size(), chosen);
}

std::optional<FileBytes> FileBytes::open(const std::string& path, std::string& reason) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        // errno is turned into text before anything else runs; in the branches below, close could
        // overwrite it.
        reason = std::strerror(errno);
        return std::nullopt;
    }
    struct stat info {};
    if (fstat(fd, &info) != 0) {
        reason = std::strerror(errno);
        ::close(fd);
        return std::nullopt;
    }
    // Opening a directory read-only succeeds, so it has to be refused here.
    if (S_ISDIR(info.st_mode)) {
        reason = std::strerror(EISDIR);
        ::close(fd);
        return std::nullopt;
    }
    FileBytes bytes;
    // A mapping of length 0 is an error, so an empty file takes the read loop. So does a file that
    // reports size 0 yet has content, as some under /proc do.
    if (S_ISREG(info.st_mode) && info.st_size > 0) {
        const auto size = static_cast<std::size_t>(info.st_size);
        void* mapped = mmap(nullptr, size, PROT_READ, MAP_PRIVATE, fd, 0);
        // The mapping stays valid after the descriptor is closed.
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
        // A signal interrupted the read before any data came; this is no failure, so try again.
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
    // Taken only after the loop, since each insert may move the buffer.
    bytes.data_ = bytes.owned_.data();
    bytes.size_ = bytes.owned_.size();
    return bytes;
}

// Clearing mapped_ in the source leaves one owner, so the region is unmapped once. For read bytes,
// data_ points into owned_, so moving owned_ must hand over the same buffer.
FileBytes::FileBytes(FileBytes&& other) noexcept
    : data_(std::exchange(other.data_, nullptr)),
      size_(std::exchange(other.size_, 0)),
      mapped_(std::exchange(other.mapped_, false)),
      owned_(std::move(other.owned_)) {}

FileBytes& FileBytes::operator=(FileBytes&& other) noexcept {
    // On self-assignment release would throw away the very bytes to be kept.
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

void FileBytes::release() noexcept {
    // Only a mapping goes to munmap, and this must come before data_ and size_ are reset, as they
    // describe the region. The reset makes a second call harmless.
    if (mapped_) {
        munmap(const_cast<unsigned char*>(data_), size_);
    }
    data_ = nullptr;
    size_ = 0;
    mapped_ = false;
    owned_.clear();
}

}  // namespace tessary
