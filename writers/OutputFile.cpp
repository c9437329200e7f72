#include "writers/OutputFile.h"

#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <new>
#include <utility>

#ifdef _WIN32
#ifndef _WIN32_WINNT
#define _WIN32_WINNT 0x0600  // GetFinalPathNameByHandleA
#endif
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>
#else
#include <fcntl.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>
#endif

namespace {

WriteOutcome ioFailure(std::string reason) {
    return WriteOutcome{WriteOutcome::Kind::Io, std::move(reason)};
}

WriteOutcome errnoFailure(int code) {
    return ioFailure(std::strerror(code));
}

// Unlikely to collide between processes or within one; a collision only costs a retry.
std::string uniqueSuffix(std::uint64_t seed) {
    static std::uint64_t counter = 0;
    std::uint64_t z = seed + 0x9E3779B97F4A7C15ull * ++counter;
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
    z ^= z >> 31;
    static const char alphabet[] = "abcdefghijklmnopqrstuvwxyz0123456789";
    std::string s;
    for (int i = 0; i < 10; ++i) {
        s += alphabet[z % 36];
        z /= 36;
    }
    return s;
}

// The temporary file lives next to the target so the final rename stays on one file system;
// the name is capped so that a long target name does not make it too long for the folder.
std::string temporaryName(const std::string& finalPath, std::size_t baseStart,
                          const std::string& suffix) {
    std::string base = finalPath.substr(baseStart);
    if (base.size() > 200) {
        base.resize(200);
    }
    return finalPath.substr(0, baseStart) + "." + base + ".tmp-" + suffix;
}

}  // namespace

#ifdef _WIN32

namespace {

WriteOutcome windowsFailure(DWORD code) {
    char text[512];
    DWORD n = FormatMessageA(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr,
                             code, 0, text, sizeof text, nullptr);
    while (n > 0 && (text[n - 1] == '\r' || text[n - 1] == '\n' || text[n - 1] == ' ' ||
                     text[n - 1] == '.')) {
        --n;
    }
    if (n == 0) {
        return ioFailure("System error " + std::to_string(code));
    }
    return ioFailure(std::string(text, n));
}

std::size_t baseStartOf(const std::string& path) {
    const std::size_t slash = path.find_last_of("\\/:");
    return slash == std::string::npos ? 0 : slash + 1;
}

}  // namespace

struct OutputFile::Impl {
    std::string target;
    std::string finalPath;
    std::string tempPath;  // empty while none exists
    HANDLE handle = INVALID_HANDLE_VALUE;
    bool opened = false;
    bool inPlace = false;
    bool committed = false;
    WriteOutcome failure;

    void fail(WriteOutcome outcome) {
        if (failure.ok()) {
            failure = std::move(outcome);
        }
    }
    void closeHandle() {
        if (handle != INVALID_HANDLE_VALUE) {
            CloseHandle(handle);
            handle = INVALID_HANDLE_VALUE;
        }
    }
    void removeTemporary() {
        if (!tempPath.empty()) {
            DeleteFileA(tempPath.c_str());
            tempPath.clear();
        }
    }

    WriteOutcome open() {
        if (target.empty() || target.back() == '\\' || target.back() == '/') {
            return errnoFailure(target.empty() ? ENOENT : EISDIR);
        }
        const DWORD attributes = GetFileAttributesA(target.c_str());
        if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY)) {
            return errnoFailure(EISDIR);
        }
        finalPath = target;
        // Opening for writing without truncating tells a device from a file, and refuses a
        // read-only file before anything is created.
        HANDLE probe = CreateFileA(target.c_str(), GENERIC_WRITE,
                                   FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                   OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
        if (probe == INVALID_HANDLE_VALUE) {
            const DWORD code = GetLastError();
            if (code != ERROR_FILE_NOT_FOUND) {
                return windowsFailure(code);
            }
        } else if (GetFileType(probe) != FILE_TYPE_DISK) {
            handle = probe;
            inPlace = true;
            return WriteOutcome{};
        } else {
            if (attributes != INVALID_FILE_ATTRIBUTES &&
                (attributes & FILE_ATTRIBUTE_REPARSE_POINT)) {
                char resolved[MAX_PATH * 4];
                const DWORD n = GetFinalPathNameByHandleA(probe, resolved, sizeof resolved,
                                                          FILE_NAME_NORMALIZED | VOLUME_NAME_DOS);
                if (n == 0 || n >= sizeof resolved) {
                    const DWORD code = n == 0 ? GetLastError() : ERROR_FILENAME_EXCED_RANGE;
                    CloseHandle(probe);
                    return windowsFailure(code);
                }
                finalPath.assign(resolved, n);
            }
            CloseHandle(probe);
        }

        const std::uint64_t seed =
            (static_cast<std::uint64_t>(GetCurrentProcessId()) << 32) ^ GetTickCount64();
        for (int attempt = 0; attempt < 100; ++attempt) {
            std::string name = temporaryName(finalPath, baseStartOf(finalPath), uniqueSuffix(seed));
            handle = CreateFileA(name.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                                 FILE_ATTRIBUTE_NORMAL, nullptr);
            if (handle != INVALID_HANDLE_VALUE) {
                tempPath = std::move(name);
                return WriteOutcome{};
            }
            const DWORD code = GetLastError();
            if (code != ERROR_FILE_EXISTS && code != ERROR_ALREADY_EXISTS) {
                return windowsFailure(code);
            }
        }
        return windowsFailure(ERROR_FILE_EXISTS);
    }

    void write(const char* data, std::size_t size) {
        while (size > 0) {
            const DWORD chunk = size > (1u << 30) ? (1u << 30) : static_cast<DWORD>(size);
            DWORD written = 0;
            if (!WriteFile(handle, data, chunk, &written, nullptr)) {
                fail(windowsFailure(GetLastError()));
                return;
            }
            if (written == 0) {
                fail(windowsFailure(ERROR_WRITE_FAULT));
                return;
            }
            data += written;
            size -= written;
        }
    }

    WriteOutcome commit() {
        if (failure.ok() && !inPlace && !FlushFileBuffers(handle)) {
            fail(windowsFailure(GetLastError()));
        }
        if (!CloseHandle(handle)) {
            fail(windowsFailure(GetLastError()));
        }
        handle = INVALID_HANDLE_VALUE;
        if (failure.ok() && !inPlace &&
            !MoveFileExA(tempPath.c_str(), finalPath.c_str(),
                         MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
            fail(windowsFailure(GetLastError()));
        }
        if (!failure.ok()) {
            removeTemporary();
            return failure;
        }
        tempPath.clear();
        return WriteOutcome{};
    }
};

#else

namespace {

// Follows the links of a dangling symbolic link to the name that does not exist yet, so the
// new file appears where the link points and the link itself stays.
bool danglingTarget(const std::string& path, std::string& resolved, int& error) {
    resolved = path;
    struct stat info {};
    for (int hops = 0;; ++hops) {
        if (lstat(resolved.c_str(), &info) != 0) {
            if (errno == ENOENT) {
                return true;
            }
            error = errno;
            return false;
        }
        if (!S_ISLNK(info.st_mode)) {
            error = EEXIST;  // the file appeared meanwhile
            return false;
        }
        if (hops == 40) {
            error = ELOOP;
            return false;
        }
        char link[4096];
        const ssize_t n = readlink(resolved.c_str(), link, sizeof link);
        if (n <= 0 || static_cast<std::size_t>(n) >= sizeof link) {
            error = n < 0 ? errno : ENAMETOOLONG;
            return false;
        }
        if (link[0] == '/') {
            resolved.assign(link, static_cast<std::size_t>(n));
        } else {
            const std::size_t slash = resolved.rfind('/');
            resolved =
                (slash == std::string::npos ? std::string() : resolved.substr(0, slash + 1)) +
                std::string(link, static_cast<std::size_t>(n));
        }
    }
}

// Best effort: only a privileged writer may hand a replaced file back to its owner.
void keepOwner(int fd, const struct stat& original) {
    struct stat created {};
    if (fstat(fd, &created) != 0 ||
        (created.st_uid == original.st_uid && created.st_gid == original.st_gid)) {
        return;
    }
    // Failing both, the new file stays with its writer.
    const bool kept = fchown(fd, original.st_uid, original.st_gid) == 0 ||
                      fchown(fd, static_cast<uid_t>(-1), original.st_gid) == 0;
    static_cast<void>(kept);
}

std::size_t baseStartOf(const std::string& path) {
    const std::size_t slash = path.rfind('/');
    return slash == std::string::npos ? 0 : slash + 1;
}

std::uint64_t timeSeed() {
    struct timespec now {};
    clock_gettime(CLOCK_REALTIME, &now);
    return (static_cast<std::uint64_t>(getpid()) << 40) ^
           (static_cast<std::uint64_t>(now.tv_sec) << 20) ^ static_cast<std::uint64_t>(now.tv_nsec);
}

}  // namespace

struct OutputFile::Impl {
    std::string target;
    std::string finalPath;
    std::string tempPath;  // empty while none exists
    int fd = -1;
    bool opened = false;
    bool inPlace = false;
    bool committed = false;
    WriteOutcome failure;
    off_t written = 0;
    off_t flushedTo = 0;  // bytes before this have been handed to the disk

    void fail(WriteOutcome outcome) {
        if (failure.ok()) {
            failure = std::move(outcome);
        }
    }
    // Starts writing the bytes so far to the disk without waiting, so that the final fsync
    // finds little left to do; whether it works changes nothing else.
    void startFlush() {
#ifdef SYNC_FILE_RANGE_WRITE
        constexpr off_t kStep = off_t{8} << 20;
        if (!inPlace && written - flushedTo >= kStep) {
            sync_file_range(fd, flushedTo, written - flushedTo, SYNC_FILE_RANGE_WRITE);
            flushedTo = written;
        }
#endif
    }
    void closeHandle() {
        if (fd >= 0) {
            ::close(fd);
            fd = -1;
        }
    }
    void removeTemporary() {
        if (!tempPath.empty()) {
            ::unlink(tempPath.c_str());
            tempPath.clear();
        }
    }

    WriteOutcome open() {
        if (target.empty()) {
            return errnoFailure(ENOENT);
        }
        finalPath = target;
        struct stat info {};
        bool exists = lstat(target.c_str(), &info) == 0;
        if (!exists && errno != ENOENT) {
            return errnoFailure(errno);
        }
        if (exists && S_ISLNK(info.st_mode)) {
            if (stat(target.c_str(), &info) == 0) {
                // Only a file that will be replaced needs its real name. Kernel links such as
                // /dev/stdout name no file; the device or pipe is opened through the link.
                if (S_ISREG(info.st_mode)) {
                    char* real = realpath(target.c_str(), nullptr);
                    if (real == nullptr) {
                        return errnoFailure(errno);
                    }
                    finalPath = real;
                    std::free(real);
                }
            } else if (errno == ENOENT) {
                int error = 0;
                if (!danglingTarget(target, finalPath, error)) {
                    return errnoFailure(error);
                }
                exists = false;
            } else {
                return errnoFailure(errno);
            }
        }
        if (finalPath.back() == '/' || (exists && S_ISDIR(info.st_mode))) {
            return errnoFailure(EISDIR);
        }
        if (exists && !S_ISREG(info.st_mode)) {
            // Devices and pipes cannot be replaced by a file; they take the bytes as they come.
            fd = ::open(finalPath.c_str(), O_WRONLY | O_NOCTTY | O_CLOEXEC);
            if (fd < 0) {
                return errnoFailure(errno);
            }
            inPlace = true;
            return WriteOutcome{};
        }
        if (exists && faccessat(AT_FDCWD, finalPath.c_str(), W_OK, AT_EACCESS) != 0) {
            return errnoFailure(errno);
        }

        // A new file gets what an ordinary create gives (the umask and default ACLs apply).
        const mode_t createMode = 0666;
        const std::uint64_t seed = timeSeed();
        for (int attempt = 0; attempt < 100 && fd < 0; ++attempt) {
            std::string name = temporaryName(finalPath, baseStartOf(finalPath), uniqueSuffix(seed));
            fd = ::open(name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOCTTY,
                        createMode);
            if (fd >= 0) {
                tempPath = std::move(name);
            } else if (errno != EEXIST) {
                return errnoFailure(errno);
            }
        }
        if (fd < 0) {
            return errnoFailure(EEXIST);
        }
        if (exists) {
            keepOwner(fd, info);
            if (fchmod(fd, info.st_mode & 07777) != 0) {
                const int code = errno;
                closeHandle();
                removeTemporary();
                return errnoFailure(code);
            }
        }
        return WriteOutcome{};
    }

    void write(const char* data, std::size_t size) {
        while (size > 0) {
            const std::size_t chunk = size > (1u << 30) ? (1u << 30) : size;
            const ssize_t n = ::write(fd, data, chunk);
            if (n < 0) {
                if (errno == EINTR) {
                    continue;
                }
                fail(errnoFailure(errno));
                return;
            }
            if (n == 0) {
                fail(errnoFailure(EIO));
                return;
            }
            data += n;
            size -= static_cast<std::size_t>(n);
            written += n;
        }
        startFlush();
    }

    WriteOutcome commit() {
        if (failure.ok() && !inPlace && fsync(fd) != 0) {
            fail(errnoFailure(errno));
        }
        if (::close(fd) != 0) {
            fail(errnoFailure(errno));
        }
        fd = -1;
        if (failure.ok() && !inPlace && ::rename(tempPath.c_str(), finalPath.c_str()) != 0) {
            fail(errnoFailure(errno));
        }
        if (!failure.ok()) {
            removeTemporary();
            return failure;
        }
        tempPath.clear();
        if (!inPlace) {
            // Makes the rename itself durable; a folder that cannot be synced loses nothing.
            const std::size_t start = baseStartOf(finalPath);
            const std::string folder = start == 0 ? std::string(".") : finalPath.substr(0, start);
            const int dirFd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
            if (dirFd >= 0) {
                fsync(dirFd);
                ::close(dirFd);
            }
        }
        return WriteOutcome{};
    }
};

#endif

OutputFile::OutputFile(std::string target) : impl_(new (std::nothrow) Impl) {
    if (impl_ != nullptr) {
        impl_->target = std::move(target);
    }
}

OutputFile::~OutputFile() {
    if (impl_ == nullptr) {
        return;
    }
    if (!impl_->committed) {
        impl_->closeHandle();
        impl_->removeTemporary();
    }
    delete impl_;
}

WriteOutcome OutputFile::open() {
    if (impl_ == nullptr) {
        return WriteOutcome{WriteOutcome::Kind::OutOfMemory, std::strerror(ENOMEM)};
    }
    if (impl_->opened || !impl_->failure.ok()) {
        return impl_->failure.ok() ? WriteOutcome{} : impl_->failure;
    }
    WriteOutcome outcome = impl_->open();
    impl_->opened = outcome.ok();
    impl_->fail(outcome);
    return outcome;
}

void OutputFile::write(const void* data, std::size_t size) {
    if (impl_ == nullptr || !impl_->opened || !impl_->failure.ok()) {
        return;
    }
    impl_->write(static_cast<const char*>(data), size);
}

WriteOutcome OutputFile::commit() {
    if (impl_ == nullptr) {
        return WriteOutcome{WriteOutcome::Kind::OutOfMemory, std::strerror(ENOMEM)};
    }
    if (impl_->committed) {
        return WriteOutcome{};
    }
    if (!impl_->opened) {
        return impl_->failure.ok() ? errnoFailure(EBADF) : impl_->failure;
    }
    impl_->opened = false;
    WriteOutcome outcome = impl_->commit();
    impl_->committed = outcome.ok();
    return outcome;
}
