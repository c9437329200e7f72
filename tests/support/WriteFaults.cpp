/*
 * Builds a table of situations in which the write of a file must fail, with the tools to judge the
 * result. An entry's setUp works in its own TempDir, fills in the expected outcome and returns the
 * target; its prepare then changes the child that writes. setUp has to come first, since prepare
 * may take away the rights it needs. stateOf gives a text to compare from before and after the
 * write, and outcomeText with outcomeFromText carries the child's outcome to its parent.
 */
#include "support/WriteFaults.h"

#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace testsupport {
namespace {

// The reason is the system's own text for the error code, so no wording is spelled out here; the
// outcome's path is not set.
WriteOutcome ioFailure(int code) {
    return WriteOutcome{WriteOutcome::Kind::Io, std::strerror(code)};
}

bool nothingToPrepare() {
    return true;
}

// A folder is described with all it holds when deep, by the names in it otherwise.
void describe(const std::string& path, const std::string& shown, bool deep, std::string& out) {
    // lstat looks at a link itself, so a link that was replaced by a regular file shows as a
    // change.
    struct stat info {};
    if (lstat(path.c_str(), &info) != 0) {
        out += shown + " missing\n";
        return;
    }
    // st_mode holds the file type beside the permissions: a regular file with mode 0644 appears as
    // 33188, octal 100644.
    out += shown + " mode " + std::to_string(info.st_mode) + " owner " +
           std::to_string(info.st_uid) + ":" + std::to_string(info.st_gid);
    if (S_ISREG(info.st_mode)) {
        out += " bytes [" + readFile(path) + "]\n";
    } else if (S_ISLNK(info.st_mode)) {
        char target[4096];
        // readlink adds no terminating null and returns -1 on failure, so the text is cut by n and
        // a failure gives an empty link.
        const ssize_t n = readlink(path.c_str(), target, sizeof target);
        out += " link [" + std::string(target, n > 0 ? static_cast<std::size_t>(n) : 0) + "]\n";
    } else if (S_ISDIR(info.st_mode)) {
        out += "\n";
        // The names come sorted, so an unchanged folder gives the same text whatever order the
        // file system lists it in.
        for (const std::string& name : folderEntries(path)) {
            if (deep) {
                describe(path + "/" + name, shown + "/" + name, true, out);
            } else {
                out += shown + "/" + name + "\n";
            }
        }
    } else {
        // Devices, pipes and sockets are described without being opened: reading /dev/full would
        // yield zeros without end. The file number tells a node from another one put in its place.
        out += " device " + std::to_string(info.st_rdev) + " file " + std::to_string(info.st_ino) +
               "\n";
    }
}

std::vector<WriteFault> makeFaults() {
    const std::string unprivileged =
        "running as root and cannot switch to an unprivileged user, whom permissions refuse";
    std::vector<WriteFault> faults;
    faults.push_back({"a missing folder",
                      [](const TempDir& dir, WriteOutcome& expected) {
                          expected = ioFailure(ENOENT);
                          return dir.file("no-such-folder/out");
                      },
                      nothingToPrepare,
                      "",
                      {}});
    faults.push_back({"a folder in place of the file",
                      [](const TempDir& dir, WriteOutcome& expected) {
                          expected = ioFailure(EISDIR);
                          return mkdir(dir.file("out").c_str(), 0755) == 0 ? dir.file("out") : "";
                      },
                      nothingToPrepare,
                      "cannot make a folder",
                      {}});
    // The folder is writable to everyone, so only the file's own mode protects it; root may
    // write any file, so the write runs as an unprivileged user.
    faults.push_back({"a read-only file",
                      [](const TempDir& dir, WriteOutcome& expected) {
                          expected = ioFailure(EACCES);
                          const std::string target = dir.write("out", "old contents");
                          // The modes are set after the file is written, as 0444 would stop a
                          // set-up that is not root from filling it. chmod, unlike a mode given at
                          // creation, is not cut by the umask.
                          return chmod(dir.path().c_str(), 0777) == 0 &&
                                         chmod(target.c_str(), 0444) == 0
                                     ? target
                                     : "";
                      },
                      becomeUnprivileged,
                      unprivileged,
                      {}});
    struct stat device {};
    // Where this device does not exist the entry is left out, so the number of faults depends on
    // the system.
    if (stat("/dev/full", &device) == 0 && S_ISCHR(device.st_mode)) {
        faults.push_back({"a full device",
                          [](const TempDir&, WriteOutcome& expected) {
                              expected = ioFailure(ENOSPC);
                              return std::string("/dev/full");
                          },
                          nothingToPrepare,
                          "",
                          {"/dev/full", "/dev"}});
    }
    // The limit's signal would end the process; the writer must turn it into an error.
    const auto limited = [] {
        // Soft and hard limit are both 64 bytes: of a 120-byte file the first 64 can be written,
        // and writing on raises SIGXFSZ and, if the process survives that, fails with EFBIG.
        const struct rlimit limit = {64, 64};
        // The default action is restored because the child may have inherited an ignored signal,
        // which would hide a writer that does not deal with it.
        return signal(SIGXFSZ, SIG_DFL) != SIG_ERR && setrlimit(RLIMIT_FSIZE, &limit) == 0;
    };
    faults.push_back({"a file-size limit, replacing a file",
                      [](const TempDir& dir, WriteOutcome& expected) {
                          expected = ioFailure(EFBIG);
                          return dir.write("out", "old contents");
                      },
                      limited,
                      "cannot set a file-size limit",
                      {}});
    faults.push_back({"a file-size limit, a new file",
                      [](const TempDir& dir, WriteOutcome& expected) {
                          // The target is named but not made, so a partial file left after the
                          // failure shows up in the folder's state.
                          expected = ioFailure(EFBIG);
                          return dir.file("out");
                      },
                      limited,
                      "cannot set a file-size limit",
                      {}});
    // A file that may be written in a folder that may not (not even by its owner): the folder is
    // named.
    const auto closedFolder = [](const TempDir& dir, WriteOutcome& expected) {
        expected =
            WriteOutcome{WriteOutcome::Kind::FolderNotWritable, std::strerror(EACCES), dir.path()};
        // The file must exist before the folder loses its write permission. Mode 0555 keeps the
        // search permission, so the chmod of target still works after it.
        const std::string target = dir.write("out", "old contents");
        return chmod(dir.path().c_str(), 0555) == 0 && chmod(target.c_str(), 0666) == 0;
    };
    faults.push_back({"a folder that cannot be written, replacing a file",
                      [closedFolder](const TempDir& dir, WriteOutcome& expected) {
                          return closedFolder(dir, expected) ? dir.file("out") : "";
                      },
                      becomeUnprivileged,
                      unprivileged,
                      {}});
    faults.push_back({"a folder that cannot be written, a new file",
                      [closedFolder](const TempDir& dir, WriteOutcome& expected) {
                          return closedFolder(dir, expected) ? dir.file("new") : "";
                      },
                      becomeUnprivileged,
                      unprivileged,
                      {}});
    // A link in a sticky folder that everyone may write, owned by neither the writer nor the
    // folder's owner, is not followed; giving it an owner needs root.
    faults.push_back({"a foreign link in a shared sticky folder",
                      [](const TempDir& dir, WriteOutcome& expected) {
                          const std::string shared = dir.file("shared");
                          const std::string link = shared + "/out";
                          expected = WriteOutcome{WriteOutcome::Kind::LinkNotFollowed,
                                                  std::strerror(EACCES), link};
                          // The chain stops at the first failure. The second chmod adds the sticky
                          // bit, lchown acts on the link and not on its target, and "elsewhere"
                          // stays unmade, so a writer that followed the link would be seen to
                          // create it.
                          const bool made =
                              chmod(dir.path().c_str(), 0755) == 0 &&
                              mkdir(shared.c_str(), 0755) == 0 &&
                              chmod(shared.c_str(), 01777) == 0 &&
                              symlink(dir.file("elsewhere").c_str(), link.c_str()) == 0 &&
                              lchown(link.c_str(), 4242, 4242) == 0;
                          return made ? link : "";
                      },
                      becomeUnprivileged,
                      "cannot give a link to another owner (needs root), or cannot switch to an "
                      "unprivileged user",
                      {}});
    return faults;
}

}  // namespace

const std::vector<WriteFault>& writeFaults() {
    static const std::vector<WriteFault> faults = makeFaults();
    return faults;
}

std::string stateOf(const std::string& folder, const std::vector<std::string>& watched) {
    std::string out;
    // The folder itself is shown under an empty name, so a file in it appears as "/out"; watched
    // paths keep their full names.
    describe(folder, "", true, out);
    for (const std::string& path : watched) {
        describe(path, path, false, out);
    }
    return out;
}

std::string outcomeText(const WriteOutcome& outcome) {
    // The path comes last because it may hold line breaks; the reason must not, as the reader
    // splits at the first two.
    return std::to_string(static_cast<int>(outcome.kind)) + "\n" + outcome.reason + "\n" +
           outcome.path;
}

WriteOutcome outcomeFromText(const std::string& text) {
    WriteOutcome outcome;
    const std::size_t first = text.find('\n');
    // Without a first line break second becomes npos as well, so the one test below catches both
    // kinds of incomplete text.
    const std::size_t second = first == std::string::npos ? first : text.find('\n', first + 1);
    if (second == std::string::npos) {
        return WriteOutcome{WriteOutcome::Kind::Io, "no outcome handed over: " + text};
    }
    outcome.kind = static_cast<WriteOutcome::Kind>(std::stoi(text.substr(0, first)));
    // For "2\nabc\n/x" first is 1 and second is 5, so the reason is the 3 characters from index 2.
    outcome.reason = text.substr(first + 1, second - first - 1);
    outcome.path = text.substr(second + 1);
    return outcome;
}

}  // namespace testsupport
