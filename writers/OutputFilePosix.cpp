// The POSIX half of OutputFile.
#include <fcntl.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <new>
#include <string>
#include <utility>

#include "writers/OutputTarget.h"

namespace outputfile {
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

// The temporary file lives next to the target so the final rename stays on one file system;
// the name is capped so that a long target name does not make it too long for the folder.
std::string temporaryName(const std::string& finalPath, const std::string& suffix) {
    const std::size_t baseStart = baseStartOf(finalPath);
    std::string base = finalPath.substr(baseStart);
    if (base.size() > 200) {
        base.resize(200);
    }
    return finalPath.substr(0, baseStart) + "." + base + ".tmp-" + suffix;
}

std::uint64_t timeSeed() {
    struct timespec now {};
    clock_gettime(CLOCK_REALTIME, &now);
    return (static_cast<std::uint64_t>(getpid()) << 40) ^
           (static_cast<std::uint64_t>(now.tv_sec) << 20) ^ static_cast<std::uint64_t>(now.tv_nsec);
}

class PosixTarget final : public Target {
  public:
    explicit PosixTarget(std::string path) : target_(std::move(path)) {}
    ~PosixTarget() override {
        closeHandle();
        removeTemporary();
    }

    WriteOutcome open() override;
    WriteOutcome write(const char* data, std::size_t size) override;
    WriteOutcome commit(bool ok) override;

  private:
    // Starts writing the bytes so far to the disk without waiting, so that the final fsync
    // finds little left to do; whether it works changes nothing else.
    void startFlush() {
#ifdef SYNC_FILE_RANGE_WRITE
        constexpr off_t kStep = off_t{8} << 20;
        if (!inPlace_ && written_ - flushedTo_ >= kStep) {
            sync_file_range(fd_, flushedTo_, written_ - flushedTo_, SYNC_FILE_RANGE_WRITE);
            flushedTo_ = written_;
        }
#endif
    }
    void closeHandle() {
        if (fd_ >= 0) {
            ::close(fd_);
            fd_ = -1;
        }
    }
    void removeTemporary() {
        if (!tempPath_.empty()) {
            ::unlink(tempPath_.c_str());
            tempPath_.clear();
        }
    }

    std::string target_;
    std::string finalPath_;
    std::string tempPath_;  // empty while none exists
    int fd_ = -1;
    bool inPlace_ = false;
    off_t written_ = 0;
    off_t flushedTo_ = 0;  // bytes before this have been handed to the disk
};

WriteOutcome PosixTarget::open() {
    if (target_.empty()) {
        return errnoFailure(ENOENT);
    }
    finalPath_ = target_;
    struct stat info {};
    bool exists = lstat(target_.c_str(), &info) == 0;
    if (!exists && errno != ENOENT) {
        return errnoFailure(errno);
    }
    if (exists && S_ISLNK(info.st_mode)) {
        if (stat(target_.c_str(), &info) == 0) {
            // Only a file that will be replaced needs its real name. Kernel links such as
            // /dev/stdout name no file; the device or pipe is opened through the link.
            if (S_ISREG(info.st_mode)) {
                char* real = realpath(target_.c_str(), nullptr);
                if (real == nullptr) {
                    return errnoFailure(errno);
                }
                finalPath_ = real;
                std::free(real);
            }
        } else if (errno == ENOENT) {
            int error = 0;
            if (!danglingTarget(target_, finalPath_, error)) {
                return errnoFailure(error);
            }
            exists = false;
        } else {
            return errnoFailure(errno);
        }
    }
    if (finalPath_.back() == '/' || (exists && S_ISDIR(info.st_mode))) {
        return errnoFailure(EISDIR);
    }
    if (exists && !S_ISREG(info.st_mode)) {
        // Devices and pipes cannot be replaced by a file; they take the bytes as they come.
        fd_ = ::open(finalPath_.c_str(), O_WRONLY | O_NOCTTY | O_CLOEXEC);
        if (fd_ < 0) {
            return errnoFailure(errno);
        }
        inPlace_ = true;
        return WriteOutcome{};
    }
    if (exists && faccessat(AT_FDCWD, finalPath_.c_str(), W_OK, AT_EACCESS) != 0) {
        return errnoFailure(errno);
    }

    // A new file gets what an ordinary create gives (the umask and default ACLs apply).
    const mode_t createMode = 0666;
    const std::uint64_t seed = timeSeed();
    for (int attempt = 0; attempt < 100 && fd_ < 0; ++attempt) {
        std::string name = temporaryName(finalPath_, uniqueSuffix(seed));
        fd_ = ::open(name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOCTTY, createMode);
        if (fd_ >= 0) {
            tempPath_ = std::move(name);
        } else if (errno != EEXIST) {
            return errnoFailure(errno);
        }
    }
    if (fd_ < 0) {
        return errnoFailure(EEXIST);
    }
    if (exists) {
        keepOwner(fd_, info);
        if (fchmod(fd_, info.st_mode & 07777) != 0) {
            const int code = errno;
            closeHandle();
            removeTemporary();
            return errnoFailure(code);
        }
    }
    return WriteOutcome{};
}

WriteOutcome PosixTarget::write(const char* data, std::size_t size) {
    while (size > 0) {
        const std::size_t chunk = size > (1u << 30) ? (1u << 30) : size;
        const ssize_t n = ::write(fd_, data, chunk);
        if (n < 0) {
            if (errno == EINTR) {
                continue;
            }
            return errnoFailure(errno);
        }
        if (n == 0) {
            return errnoFailure(EIO);
        }
        data += n;
        size -= static_cast<std::size_t>(n);
        written_ += n;
    }
    startFlush();
    return WriteOutcome{};
}

WriteOutcome PosixTarget::commit(bool ok) {
    WriteOutcome outcome;
    if (ok && !inPlace_ && fsync(fd_) != 0) {
        outcome = errnoFailure(errno);
    }
    const int closed = ::close(fd_);
    fd_ = -1;
    if (closed != 0 && outcome.ok()) {
        outcome = errnoFailure(errno);
    }
    if (ok && outcome.ok() && !inPlace_ && ::rename(tempPath_.c_str(), finalPath_.c_str()) != 0) {
        outcome = errnoFailure(errno);
    }
    if (!ok || !outcome.ok()) {
        removeTemporary();
        return outcome;
    }
    tempPath_.clear();
    if (!inPlace_) {
        // Makes the rename itself durable; a folder that cannot be synced loses nothing.
        const std::size_t start = baseStartOf(finalPath_);
        const std::string folder = start == 0 ? std::string(".") : finalPath_.substr(0, start);
        const int dirFd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        if (dirFd >= 0) {
            fsync(dirFd);
            ::close(dirFd);
        }
    }
    return WriteOutcome{};
}

}  // namespace

std::unique_ptr<Target> makeTarget(std::string path) {
    return std::unique_ptr<Target>(new (std::nothrow) PosixTarget(std::move(path)));
}

}  // namespace outputfile
