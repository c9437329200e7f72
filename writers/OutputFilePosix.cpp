// The POSIX half of OutputFile.
//
// The new contents are written to a file the target's readers cannot open before the end: on
// Linux an unnamed file (O_TMPFILE) that gets a name only once complete, elsewhere a hidden
// temporary name created 0600 when it is to replace an existing file. The file takes the
// target's owner and mode at the end.
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>
#ifdef __linux__
#include <sys/vfs.h>
#endif

#include <cerrno>
#include <cstdint>
#include <new>
#include <string>
#include <utility>
#include <vector>

#include "writers/OutputTarget.h"

namespace outputfile {
namespace {

// Bounded like the kernel's own limit on links met in one lookup.
constexpr int kMaxLinks = 40;

std::size_t baseStartOf(const std::string& path) {
    const std::size_t slash = path.rfind('/');
    return slash == std::string::npos ? 0 : slash + 1;
}

// The folder that holds path's last name, as a path that can be opened.
std::string folderOf(const std::string& path) {
    const std::size_t start = baseStartOf(path);
    if (start == 0) {
        return ".";
    }
    return start == 1 ? std::string("/") : path.substr(0, start - 1);
}

// resolved/name, where resolved ("" for the working folder) holds no link.
std::string joined(const std::string& resolved, const std::string& name) {
    if (resolved.empty()) {
        return name;
    }
    return resolved == "/" ? "/" + name : resolved + "/" + name;
}

// The folder above resolved, which holds no link, so that dropping its last name is exact.
std::string parentOf(const std::string& resolved) {
    const std::size_t slash = resolved.rfind('/');
    const std::string lastName = slash == std::string::npos ? resolved : resolved.substr(slash + 1);
    if (resolved.empty() || lastName == "..") {
        return joined(resolved, "..");
    }
    if (resolved == "/") {
        return resolved;
    }
    if (slash == std::string::npos) {
        return std::string();
    }
    return slash == 0 ? std::string("/") : resolved.substr(0, slash);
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

// The descriptor a name stands for (/dev/stdout, /dev/fd/N, /proc/self/fd/N, ...), or -1.
int descriptorNamed(const std::string& path) {
    if (path == "/dev/stdin") {
        return 0;
    }
    if (path == "/dev/stdout") {
        return 1;
    }
    if (path == "/dev/stderr") {
        return 2;
    }
    const std::string own = "/proc/" + std::to_string(getpid()) + "/fd/";
    std::size_t start = 0;
    for (const std::string& prefix : {std::string("/dev/fd/"), std::string("/proc/self/fd/"),
                                      std::string("/proc/thread-self/fd/"), own}) {
        if (path.compare(0, prefix.size(), prefix) == 0) {
            start = prefix.size();
            break;
        }
    }
    if (start == 0 || start == path.size() || path.size() - start > 9) {
        return -1;
    }
    int number = 0;
    for (std::size_t i = start; i < path.size(); ++i) {
        if (path[i] < '0' || path[i] > '9') {
            return -1;
        }
        number = number * 10 + (path[i] - '0');
    }
    return number;
}

// A link that lives in the kernel's process file system names an open file, not a path.
bool isKernelLink(const std::string& folder) {
#ifdef __linux__
    constexpr long kProcMagic = 0x9fa0;
    struct statfs info {};
    return statfs(folder.c_str(), &info) == 0 && static_cast<long>(info.f_type) == kProcMagic;
#else
    static_cast<void>(folder);
    return false;
#endif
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

// While alive, a write beyond the file-size limit fails with EFBIG instead of killing the
// process with SIGXFSZ; the previous disposition comes back afterwards.
class FileSizeSignalIgnored {
  public:
    FileSizeSignalIgnored() {
        struct sigaction ignore {};
        ignore.sa_handler = SIG_IGN;
        sigemptyset(&ignore.sa_mask);
        swapped_ = sigaction(SIGXFSZ, &ignore, &previous_) == 0;
    }
    ~FileSizeSignalIgnored() {
        if (swapped_) {
            sigaction(SIGXFSZ, &previous_, nullptr);
        }
    }
    FileSizeSignalIgnored(const FileSizeSignalIgnored&) = delete;
    FileSizeSignalIgnored& operator=(const FileSizeSignalIgnored&) = delete;

  private:
    struct sigaction previous_ {};
    bool swapped_ = false;
};

WriteOutcome folderNotWritable(const std::string& folder, int code) {
    WriteOutcome outcome = errnoFailure(code);
    outcome.kind = WriteOutcome::Kind::FolderNotWritable;
    outcome.path = folder;
    return outcome;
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
    WriteOutcome resolve(struct stat& info, bool& exists);
    WriteOutcome openInPlace(const std::string& path);
    WriteOutcome createTemporary(bool exists);
    WriteOutcome createFailure(int code) const;
    WriteOutcome giveName();
    int linkTo(const std::string& name) const;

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
    std::string finalPath_;  // the target with its symbolic links followed
    std::string tempPath_;   // empty while no named temporary file exists
    int fd_ = -1;
    bool inPlace_ = false;
    bool unnamed_ = false;   // an O_TMPFILE file, named only at commit
    bool replaces_ = false;  // an existing file, whose owner and mode the new one takes
    struct stat original_ {};
    off_t written_ = 0;
    off_t flushedTo_ = 0;  // bytes before this have been handed to the disk
};

// Every link of the path is followed here, one at a time, as the kernel would: a link in a
// sticky folder that everyone may write is followed only when it belongs to this user or to the
// folder's owner. The kernel enforces that rule itself only where it is switched on. The name
// that results holds no link; a descriptor, or a kernel link as the last name, is written in
// place.
WriteOutcome PosixTarget::resolve(struct stat& info, bool& exists) {
    if (descriptorNamed(target_) >= 0) {
        return openInPlace(target_);
    }
    std::vector<std::string> pending;  // names still to walk, the next one last
    const auto walkAlso = [&pending](const std::string& path) {
        std::vector<std::string> names;
        for (std::size_t start = 0; start < path.size();) {
            std::size_t end = path.find('/', start);
            end = end == std::string::npos ? path.size() : end;
            if (end > start) {
                names.push_back(path.substr(start, end - start));
            }
            start = end + 1;
        }
        pending.insert(pending.end(), names.rbegin(), names.rend());
    };
    std::string resolved = target_[0] == '/' ? "/" : "";  // "" is the working folder
    walkAlso(target_);
    bool known = false;  // info describes resolved
    for (int links = 0; !pending.empty();) {
        const std::string name = pending.back();
        pending.pop_back();
        const bool last = pending.empty();
        if (name == ".") {
            continue;
        }
        if (name == "..") {
            resolved = parentOf(resolved);
            known = false;
            continue;
        }
        const std::string candidate = joined(resolved, name);
        if (last && descriptorNamed(candidate) >= 0) {
            return openInPlace(candidate);
        }
        if (lstat(candidate.c_str(), &info) != 0) {
            if (errno == ENOENT && last) {
                finalPath_ = candidate;
                exists = false;
                return WriteOutcome{};
            }
            return errnoFailure(errno);
        }
        if (!S_ISLNK(info.st_mode)) {
            if (!last && !S_ISDIR(info.st_mode)) {
                return errnoFailure(ENOTDIR);
            }
            resolved = candidate;
            known = true;
            continue;
        }
        const std::string folder = resolved.empty() ? std::string(".") : resolved;
        struct stat folderInfo {};
        if (stat(folder.c_str(), &folderInfo) != 0) {
            return errnoFailure(errno);
        }
        constexpr mode_t kShared = S_ISVTX | S_IWOTH;
        if ((folderInfo.st_mode & kShared) == kShared && info.st_uid != geteuid() &&
            info.st_uid != folderInfo.st_uid) {
            WriteOutcome refused = errnoFailure(EACCES);
            refused.kind = WriteOutcome::Kind::LinkNotFollowed;
            refused.path = candidate;
            return refused;
        }
        if (last && isKernelLink(folder)) {
            return openInPlace(candidate);
        }
        if (++links > kMaxLinks) {
            return errnoFailure(ELOOP);
        }
        char text[4096];
        const ssize_t n = readlink(candidate.c_str(), text, sizeof text);
        if (n <= 0 || static_cast<std::size_t>(n) >= sizeof text) {
            return errnoFailure(n < 0 ? errno : ENAMETOOLONG);
        }
        const std::string link(text, static_cast<std::size_t>(n));
        if (last && descriptorNamed(link) >= 0) {
            return openInPlace(link);
        }
        if (link[0] == '/') {
            resolved = "/";
        }
        walkAlso(link);
        known = false;
    }
    finalPath_ = resolved.empty() ? std::string(".") : resolved;
    if (!known && lstat(finalPath_.c_str(), &info) != 0) {
        return errnoFailure(errno);
    }
    exists = true;
    return WriteOutcome{};
}

// A descriptor is written where it stands (its offset, its append mode); anything else that
// is not a regular file takes the bytes as they come.
WriteOutcome PosixTarget::openInPlace(const std::string& path) {
    const int descriptor = descriptorNamed(path);
    if (descriptor >= 0) {
        fd_ = fcntl(descriptor, F_DUPFD_CLOEXEC, 3);
    } else {
        fd_ = ::open(path.c_str(), O_WRONLY | O_NOCTTY | O_CLOEXEC);
    }
    if (fd_ < 0) {
        return errnoFailure(errno);
    }
    struct stat info {};
    if (fstat(fd_, &info) == 0 && S_ISDIR(info.st_mode)) {
        closeHandle();
        return errnoFailure(EISDIR);
    }
    inPlace_ = true;
    return WriteOutcome{};
}

WriteOutcome PosixTarget::open() {
    if (target_.empty()) {
        return errnoFailure(ENOENT);
    }
    struct stat info {};
    bool exists = false;
    WriteOutcome resolved = resolve(info, exists);
    if (!resolved.ok() || inPlace_) {
        return resolved;
    }
    if (target_.back() == '/' && exists && !S_ISDIR(info.st_mode)) {
        return errnoFailure(ENOTDIR);
    }
    if (target_.back() == '/' || (exists && S_ISDIR(info.st_mode))) {
        return errnoFailure(EISDIR);
    }
    if (exists && !S_ISREG(info.st_mode)) {
        return openInPlace(finalPath_);
    }
    if (exists && faccessat(AT_FDCWD, finalPath_.c_str(), W_OK, AT_EACCESS) != 0) {
        return errnoFailure(errno);
    }
    original_ = info;
    return createTemporary(exists);
}

WriteOutcome PosixTarget::createFailure(int code) const {
    const std::string folder = folderOf(finalPath_);
    if ((code == EACCES || code == EPERM) &&
        faccessat(AT_FDCWD, folder.c_str(), W_OK | X_OK, AT_EACCESS) != 0) {
        return folderNotWritable(folder, code);
    }
    return errnoFailure(code);
}

// A file that replaces another is made 0600 and takes the target's owner and mode at commit; a
// new one gets what an ordinary create gives (the umask and default ACLs apply).
WriteOutcome PosixTarget::createTemporary(bool exists) {
    replaces_ = exists;
    const mode_t createMode = exists ? 0600 : 0666;
#ifdef O_TMPFILE
    fd_ = ::open(folderOf(finalPath_).c_str(), O_TMPFILE | O_WRONLY | O_CLOEXEC, createMode);
    if (fd_ >= 0) {
        // The name is given through /proc at the end; without it the file could never get one.
        struct stat info {};
        if (fstatat(AT_FDCWD, ("/proc/self/fd/" + std::to_string(fd_)).c_str(), &info, 0) == 0) {
            unnamed_ = true;
            return WriteOutcome{};
        }
        closeHandle();
    } else if (errno != EOPNOTSUPP && errno != EISDIR && errno != EINVAL) {
        return createFailure(errno);
    }
#endif
    const std::uint64_t seed = timeSeed();
    for (int attempt = 0; attempt < 100; ++attempt) {
        std::string name = temporaryName(finalPath_, uniqueSuffix(seed));
        fd_ = ::open(name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOCTTY, createMode);
        if (fd_ >= 0) {
            tempPath_ = std::move(name);
            return WriteOutcome{};
        }
        if (errno != EEXIST) {
            return createFailure(errno);
        }
    }
    return errnoFailure(EEXIST);
}

WriteOutcome PosixTarget::write(const char* data, std::size_t size) {
    const FileSizeSignalIgnored quiet;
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

int PosixTarget::linkTo(const std::string& name) const {
    const std::string self = "/proc/self/fd/" + std::to_string(fd_);
    return linkat(AT_FDCWD, self.c_str(), AT_FDCWD, name.c_str(), AT_SYMLINK_FOLLOW);
}

// Gives the complete unnamed file the target's name. A new target is linked in one step; an
// existing one cannot be overwritten by a link, so the file is linked under a temporary name
// that is renamed over it at once.
WriteOutcome PosixTarget::giveName() {
    if (!replaces_) {
        if (linkTo(finalPath_) == 0) {
            return WriteOutcome{};
        }
        if (errno != EEXIST) {
            return errnoFailure(errno);
        }
    }
    const std::uint64_t seed = timeSeed();
    for (int attempt = 0; attempt < 100 && tempPath_.empty(); ++attempt) {
        std::string name = temporaryName(finalPath_, uniqueSuffix(seed));
        if (linkTo(name) == 0) {
            tempPath_ = std::move(name);
        } else if (errno != EEXIST) {
            return errnoFailure(errno);
        }
    }
    if (tempPath_.empty()) {
        return errnoFailure(EEXIST);
    }
    if (::rename(tempPath_.c_str(), finalPath_.c_str()) != 0) {
        return errnoFailure(errno);
    }
    tempPath_.clear();
    return WriteOutcome{};
}

WriteOutcome PosixTarget::commit(bool ok) {
    WriteOutcome outcome;
    if (ok && replaces_) {
        // Only now, with its contents complete, may the file be opened as the target can be.
        keepOwner(fd_, original_);
        if (fchmod(fd_, original_.st_mode & 07777) != 0) {
            outcome = errnoFailure(errno);
        }
    }
    if (ok && outcome.ok() && !inPlace_ && fsync(fd_) != 0) {
        outcome = errnoFailure(errno);
    }
    if (ok && outcome.ok() && unnamed_) {
        outcome = giveName();
    }
    const int closed = ::close(fd_);
    fd_ = -1;
    if (closed != 0 && outcome.ok() && !unnamed_) {
        outcome = errnoFailure(errno);
    }
    if (ok && outcome.ok() && !inPlace_ && !unnamed_ &&
        ::rename(tempPath_.c_str(), finalPath_.c_str()) != 0) {
        outcome = errnoFailure(errno);
    }
    if (!ok || !outcome.ok()) {
        removeTemporary();
        return outcome;
    }
    tempPath_.clear();
    if (!inPlace_) {
        // Makes the new name durable; a folder that cannot be synced loses nothing.
        const int dirFd = ::open(folderOf(finalPath_).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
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
