/*
 * Loads a file's bytes into a FileBytes and tells what kind of file a path names. On POSIX systems
 * a regular file with a size is mapped and other input is read block by block; on Windows the file
 * is read into one heap buffer. A mapping is registered with a process-wide SIGBUS handler, and
 * FileBytes::clear takes it out again. While scanning, a caller can hand back pages through
 * readPast, and has to ask cutShort before clear, which forgets the mapping.
 */
#include "scenefiles/FileText.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <system_error>
#include <utility>

#include "platform/Utf8Path.h"

#ifndef _WIN32
#include <fcntl.h>
#include <signal.h>
#include <sys/mman.h>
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

#ifndef _WIN32
// A mapped file that another program cuts short kills its reader with SIGBUS on the first page
// past the new end. While one scene file is mapped, such a page of it is replaced by a page of
// zeros and the cut is noted, so that the reader ends with an error instead; a SIGBUS anywhere
// else takes its usual course.
std::atomic<char*> guardedBegin{nullptr};
std::atomic<char*> guardedEnd{nullptr};
// Of a type that a signal handler may write; volatile makes cutShort read it afresh.
volatile sig_atomic_t guardedCut = 0;
struct sigaction previousBus {};

// Returning from the handler runs the faulting instruction again. After a page was replaced it
// reads zeros and goes on; otherwise it faults once more, this time under the previous action.
void onBus(int signal, siginfo_t* info, void* context) {
    char* const at = static_cast<char*>(info->si_addr);
    char* const begin = guardedBegin.load();
    if (begin != nullptr && at >= begin && at < guardedEnd.load()) {
        // The mask rounds down to the page's start, as MAP_FIXED needs an aligned address: with
        // 4096-byte pages, 0x12345 becomes 0x12000.
        static const auto page = static_cast<std::uintptr_t>(::sysconf(_SC_PAGESIZE));
        void* const start =
            reinterpret_cast<void*>(reinterpret_cast<std::uintptr_t>(at) & ~(page - 1));
        if (::mmap(start, page, PROT_READ, MAP_PRIVATE | MAP_ANONYMOUS | MAP_FIXED, -1, 0) !=
            MAP_FAILED) {
            guardedCut = 1;
            return;
        }
    }
    // Not ours: the signal's own action, when the instruction runs again.
    (void)signal;
    (void)context;
    ::sigaction(SIGBUS, &previousBus, nullptr);
}

// How many mapped files hold the handler; the range is the latest one's.
int guards = 0;

// Each call needs one unguard with the same pointer. The begin is stored last because the handler
// takes a non-null begin as the sign that a range is set.
void guard(const char* data, std::size_t size) {
    guardedCut = 0;
    guardedEnd.store(const_cast<char*>(data) + size);
    guardedBegin.store(const_cast<char*>(data));
    // Only the first guard installs the handler. A second installation would save onBus as its own
    // previous action, and a foreign SIGBUS would then fault without end.
    if (guards++ == 0) {
        struct sigaction action {};
        action.sa_sigaction = onBus;
        action.sa_flags = SA_SIGINFO;
        sigemptyset(&action.sa_mask);
        ::sigaction(SIGBUS, &action, &previousBus);
    }
}

void unguard(const char* data) {
    // When an older mapping goes while a newer one is guarded, the newer one's range must stay.
    if (guardedBegin.load() == data) {
        guardedBegin.store(nullptr);
        guardedEnd.store(nullptr);
    }
    if (--guards == 0) {
        ::sigaction(SIGBUS, &previousBus, nullptr);
    }
}
#endif

}  // namespace

std::optional<FileKind> fileKind(const std::string& path) {
    namespace fs = std::filesystem;
    std::error_code ec;
    // fs::status follows symbolic links, so a link is reported as the kind of its target.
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

// No error does not mean that the file exists: a path whose kind can't be told passes too, and
// opening it has to report why.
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
    // Asked first because on some systems a stream opens a directory without complaint and fails
    // only when read.
    if (std::filesystem::is_directory(file, ec)) {
        return ioError(path, std::strerror(EISDIR));
    }
    // Cleared so that an old errno isn't reported; if the failed open sets none, ENOENT stands in.
    errno = 0;
    std::ifstream in(file, std::ios::binary);
    if (!in) {
        return ioError(path, std::strerror(errno != 0 ? errno : ENOENT));
    }
    return std::nullopt;
}

FileBytes::~FileBytes() {
    clear();
}

void FileBytes::clear() noexcept {
#ifndef _WIN32
    if (mapped_) {
        // The guard goes before the mapping does; otherwise the handler could put a zero page into
        // memory that something else has since been given at that address.
        unguard(data_);
        ::munmap(const_cast<char*>(data_), size_);
    }
#endif
    read_.reset();
    piped_.clear();
    data_ = nullptr;
    size_ = 0;
    mapped_ = false;
    released_ = 0;
}

// Drops the pages wholly before offset from this process's memory. Touching one again loads it
// from the file, so reading backwards costs time but still works.
void FileBytes::readPast(std::size_t offset) noexcept {
#ifndef _WIN32
    if (!mapped_) {
        return;
    }
    static const auto page = static_cast<std::size_t>(::sysconf(_SC_PAGESIZE));
    // Rounded down so that a page still being read stays: offset 10000 with 4096-byte pages gives
    // 8192.
    const std::size_t end = std::min(offset, size_) / page * page;
    if (end > released_) {
        ::madvise(const_cast<char*>(data_) + released_, end - released_, MADV_DONTNEED);
        released_ = end;
    }
#else
    (void)offset;
#endif
}

// True once a page of this mapping was replaced by zeros, so the bytes seen may not be the file's.
// It answers only while this mapping is the guarded one.
bool FileBytes::cutShort() const noexcept {
#ifndef _WIN32
    return mapped_ && guardedBegin.load() == data_ && guardedCut != 0;
#else
    return false;
#endif
}

std::optional<host::SceneError> readFileBytes(const std::string& path, FileBytes& bytes) {
    // Releases what an earlier read left, so one FileBytes can be used for several files in turn.
    bytes.clear();
#ifndef _WIN32
    // One open, so that no byte of a pipe is lost to a check that opened it first.
    const int fd = ::open(utf8path::fromUtf8(path).c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        return ioError(path, std::strerror(errno));
    }
    struct stat info {};
    if (::fstat(fd, &info) != 0 || S_ISDIR(info.st_mode)) {
        // Picked before close, which may change errno. If fstat failed, info is still all zero,
        // S_ISDIR is false and errno is used.
        const int error = S_ISDIR(info.st_mode) ? EISDIR : errno;
        ::close(fd);
        return ioError(path, std::strerror(error));
    }
    // A length of 0 can't be mapped, and some special files report size 0 yet have content, so
    // these go to the read loop.
    if (S_ISREG(info.st_mode) && info.st_size > 0) {
        // Mapped: its pages are the page cache's, read once, never copied.
        const auto size = static_cast<std::size_t>(info.st_size);
        void* map = ::mmap(nullptr, size, PROT_READ, MAP_PRIVATE, fd, 0);
        // The mapping outlives its descriptor. If mmap fails, the descriptor stays open and the
        // loop below reads the file instead.
        if (map != MAP_FAILED) {
            ::close(fd);
            ::madvise(map, size, MADV_SEQUENTIAL);
            bytes.data_ = static_cast<const char*>(map);
            bytes.size_ = size;
            bytes.mapped_ = true;
            guard(bytes.data_, size);
            return std::nullopt;
        }
    }
    // Anything else (a pipe tells no size) is read as it comes, to its end.
    char block[1 << 16];
    for (;;) {
        const ::ssize_t got = ::read(fd, block, sizeof block);
        if (got > 0) {
            bytes.piped_.append(block, static_cast<std::size_t>(got));
        } else if (got == 0) {
            // EINTR only means that a signal interrupted the read before any byte came, so the
            // loop tries again.
            break;
        } else if (errno != EINTR) {
            ::close(fd);
            bytes.clear();
            return ioError(path, "read error");
        }
    }
    ::close(fd);
    // Set only after the last append, since a growing string may move its characters.
    bytes.data_ = bytes.piped_.data();
    bytes.size_ = bytes.piped_.size();
    return std::nullopt;
#else
    if (auto error = checkReadable(path)) {
        return error;
    }
    // Straight into one buffer of the file's size, never zero-filled first.
    std::ifstream in(utf8path::fromUtf8(path), std::ios::binary | std::ios::ate);
    // The stream was opened at its end, so the position is the file's size, or -1 on failure.
    const std::streamoff size = in.tellg();
    if (size < 0) {
        return ioError(path, "read error");
    }
    bytes.read_.reset(new char[static_cast<std::size_t>(size) + 1]);
    in.seekg(0);
    in.read(bytes.read_.get(), size);
    // Fewer bytes than measured, as when the file shrank in between, count as an error rather than
    // a shorter file.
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
