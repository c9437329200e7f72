#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#ifdef __linux__
#include <sched.h>
#include <sys/mount.h>
#endif
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <string>
#include <thread>
#include <vector>

#include "TestFiles.h"
#include "writers/OutputFile.h"

namespace {

using testfiles::listDir;
using testfiles::modeOf;
using testfiles::readFile;
using testfiles::TempDir;
using testfiles::writeFile;

// The whole sequence in one call. When open fails, its outcome is returned and nothing is written;
// otherwise the result is that of commit.
WriteOutcome writeWhole(const std::string& path, const std::string& bytes) {
    OutputFile file(path);
    WriteOutcome opened = file.open();
    if (!opened.ok()) {
        return opened;
    }
    file.write(bytes.data(), bytes.size());
    return file.commit();
}

// Restores the process umask when a test is done with it.
struct UmaskScope {
    // umask sets the new mask and returns the old one in the same call. The mask belongs to the
    // whole process, so without the restore later tests would create files with other modes.
    explicit UmaskScope(mode_t mask) : previous(umask(mask)) {}
    ~UmaskScope() { umask(previous); }
    mode_t previous;
};

// A stream's bytes reach the file unchanged whatever their count against the block size.
TEST(OutputFile, StreamedWriteKeepsEveryByte) {
    for (const std::size_t size : {0u, 1u, 65535u, 65536u, 65537u, 200000u}) {
        TempDir dir;
        std::string bytes(size, '\0');
        for (std::size_t i = 0; i < size; ++i) {
            bytes[i] = static_cast<char>(i * 7 + i / 251);
        }
        const WriteOutcome outcome = writeStreamed(dir.file("out"), [&](std::ostream& out) {
            out.write(bytes.data(), static_cast<std::streamsize>(bytes.size() / 2));
            out << bytes.substr(bytes.size() / 2);
        });
        EXPECT_TRUE(outcome.ok()) << size << ": " << outcome.reason;
        EXPECT_EQ(readFile(dir.file("out")), bytes) << size;
    }
}

TEST(OutputFile, NewFileGetsTheModeOfAnOrdinaryCreate) {
    TempDir dir;
    UmaskScope mask(027);
    // Six bytes with a CR LF and a NUL, so any text translation or stop at the NUL would change
    // the contents.
    const std::string bytes("a\r\nb\0c", 6);
    ASSERT_TRUE(writeWhole(dir.file("out.bin"), bytes).ok());
    EXPECT_EQ(readFile(dir.file("out.bin")), bytes);
    // An ordinary create asks for 0666, and the mask 027 takes away group write and everything for
    // others, which leaves 0640.
    EXPECT_EQ(modeOf(dir.file("out.bin")), 0640u);
    EXPECT_EQ(listDir(dir.path()), std::vector<std::string>{"out.bin"});
}

// While the new contents are written, nobody can open them who could not open the target: the
// file has no name yet, or one that only its writer may open.
void expectPrivateWhileWriting(const TempDir& dir, const std::string& targetName,
                               bool unnamedExpected) {
    // Has to be called between open and commit, with the target already present, since the strict
    // listing expects exactly that one name.
    const std::vector<std::string> names = listDir(dir.path());
    if (unnamedExpected) {
        EXPECT_EQ(names, std::vector<std::string>{targetName});
    }
    for (const std::string& name : names) {
        // The target keeps its own, possibly wider mode; any other name in the folder belongs to
        // the write in progress.
        if (name != targetName) {
            EXPECT_EQ(modeOf(dir.file(name)), 0600u) << name;
        }
    }
}

#ifdef __linux__
constexpr bool kUnnamedFiles = true;
#else
constexpr bool kUnnamedFiles = false;
#endif

TEST(OutputFile, TargetIsReplacedOnlyAtCommitAndKeepsItsMode) {
    for (const mode_t mode : {0600, 0604, 0640}) {
        TempDir dir;
        const std::string target = dir.file("mesh.mrf");
        writeFile(target, std::string(5000, 'x'));
        ASSERT_EQ(chmod(target.c_str(), mode), 0);

        OutputFile file(target);
        ASSERT_TRUE(file.open().ok());
        file.write("short", 5);
        EXPECT_EQ(readFile(target), std::string(5000, 'x'));
        expectPrivateWhileWriting(dir, "mesh.mrf", kUnnamedFiles);
        ASSERT_TRUE(file.commit().ok());

        EXPECT_EQ(readFile(target), "short");  // no bytes of the longer first file remain
        EXPECT_EQ(modeOf(target), mode);
        EXPECT_EQ(listDir(dir.path()), std::vector<std::string>{"mesh.mrf"});
    }
}

#ifdef __linux__
// Without the process file system an unnamed file could never be given a name, so the writer
// falls back to a named temporary file, which must be as private.
TEST(OutputFile, WithoutProcTheTemporaryFileIsNamedAndPrivate) {
    TempDir dir;
    const std::string target = dir.file("mesh.mrf");
    writeFile(target, "old");
    ASSERT_EQ(chmod(target.c_str(), 0644), 0);
    const testfiles::ChildReport report = testfiles::runInChild(
        [] {
            return unshare(CLONE_NEWNS) == 0 &&
                   mount("none", "/", nullptr, MS_REC | MS_PRIVATE, nullptr) == 0 &&
                   mount("none", "/proc", "tmpfs", 0, nullptr) == 0;
        },
        [&] {
            OutputFile file(target);
            WriteOutcome outcome = file.open();
            if (!outcome.ok()) {
                return outcome;
            }
            file.write("new", 3);
            const std::vector<std::string> names = listDir(dir.path());
            if (names.size() != 2 || modeOf(dir.file(names[0])) != 0600) {
                return WriteOutcome{WriteOutcome::Kind::Io, "no private temporary file"};
            }
            return file.commit();
        });
    if (!report.setUp) {
        GTEST_SKIP() << testsupport::skipReason("cannot hide /proc in a mount namespace here");
    }
    EXPECT_TRUE(report.outcome.ok()) << report.outcome.reason;
    EXPECT_EQ(readFile(target), "new");
    EXPECT_EQ(modeOf(target), 0644u);
    EXPECT_EQ(listDir(dir.path()), std::vector<std::string>{"mesh.mrf"});
}
#endif

#ifdef __linux__
// In a child where every open of an unnamed file is refused as unsupported, with the proof that
// it is; false when the child cannot be made so.
bool withoutUnnamedFiles(const std::string& folder) {
    if (!testsupport::refuseUnnamedFiles()) {
        return false;
    }
    const int fd = open(folder.c_str(), O_TMPFILE | O_WRONLY, 0600);
    return fd < 0 && errno == EOPNOTSUPP;
}

// A file system without unnamed files: the writer falls back to a named temporary file, for a new
// target and a replaced one alike, and leaves nothing else behind.
TEST(OutputFile, WhereUnnamedFilesAreRefusedANamedOneIsUsed) {
    for (const bool existing : {false, true}) {
        SCOPED_TRACE(existing ? "replacing a file" : "a new file");
        TempDir dir;
        const std::string target = dir.file("mesh.mrf");
        if (existing) {
            writeFile(target, "old contents");
            ASSERT_EQ(chmod(target.c_str(), 0640), 0);
        }
        const testfiles::ChildReport report =
            testfiles::runInChild([&] { return withoutUnnamedFiles(dir.path()); },
                                  [&] { return writeWhole(target, "new"); });
        if (!report.setUp) {
            GTEST_SKIP() << testsupport::skipReason(
                "cannot refuse unnamed files to a child here (needs libseccomp and seccomp)");
        }
        EXPECT_TRUE(report.outcome.ok()) << report.outcome.reason;
        EXPECT_EQ(readFile(target), "new");
        if (existing) {
            EXPECT_EQ(modeOf(target), 0640u);
        }
        EXPECT_EQ(listDir(dir.path()), std::vector<std::string>{"mesh.mrf"});
    }
}
#endif

// A replaced file keeps its owner and group, whichever kind of temporary file the writer made.
// Only root may give a file to another user, so only root can show it.
TEST(OutputFile, ReplacedFileKeepsItsOwnerAndGroup) {
    if (geteuid() != 0) {
        GTEST_SKIP() << testsupport::skipReason(
            "keeping a replaced file's owner needs root; the owner test ran as another user");
    }
    for (const bool unnamed : {true, false}) {
        SCOPED_TRACE(unnamed ? "unnamed temporary file" : "named temporary file");
        TempDir dir;
        const std::string target = dir.file("mesh.mrf");
        writeFile(target, "old contents");
        ASSERT_EQ(chown(target.c_str(), 1234, 1235), 0);
        ASSERT_EQ(chmod(target.c_str(), 0640), 0);
        const testfiles::ChildReport report = testfiles::runInChild(
            [&] {
#ifdef __linux__
                return unnamed || withoutUnnamedFiles(dir.path());
#else
                return true;
#endif
            },
            [&] { return writeWhole(target, "new"); });
        if (!report.setUp) {
            GTEST_SKIP() << testsupport::skipReason(
                "cannot refuse unnamed files to a child here (needs libseccomp and seccomp)");
        }
        ASSERT_TRUE(report.outcome.ok()) << report.outcome.reason;
        struct stat info {};
        ASSERT_EQ(stat(target.c_str(), &info), 0);
        EXPECT_EQ(info.st_uid, 1234u);
        EXPECT_EQ(info.st_gid, 1235u);
        EXPECT_EQ(info.st_mode & 07777, 0640u);
        EXPECT_EQ(readFile(target), "new");
    }
}

// A writer killed in the middle of a write leaves the folder as it was.
TEST(OutputFile, KilledWriterLeavesNothing) {
    for (const bool existing : {false, true}) {
        TempDir dir;
        const std::string target = dir.file("mesh.mrf");
        if (existing) {
            writeFile(target, "old");
        }
        // The child sends one byte through this pipe once its data is written, so the kill is sure
        // to arrive after open and write and before any commit.
        int ready[2];
        ASSERT_EQ(pipe(ready), 0);
        const pid_t pid = fork();
        if (pid == 0) {
            close(ready[0]);
            OutputFile file(target);
            if (file.open().ok()) {
                const std::string block(1 << 20, 'k');
                file.write(block.data(), block.size());
                const ssize_t ignored = ::write(ready[1], "w", 1);
                static_cast<void>(ignored);
            } else {
                // Ends the child without running the exit handlers copied from the test process.
                // The parent then sees the end of the pipe instead of a byte.
                _exit(1);
            }
            // The child must never leave this block, or the OutputFile would be destroyed in the
            // ordinary way and the test would show nothing about a kill.
            for (;;) {
                pause();
            }
        }
        // The parent's copy of the writing end has to go first, or the read would wait forever
        // when the child exits without sending.
        close(ready[1]);
        char byte = 0;
        const ssize_t got = read(ready[0], &byte, 1);
        close(ready[0]);
        // SIGKILL cannot be caught, so no destructor runs. Waiting for the child makes sure its
        // descriptors are closed before the folder is listed.
        kill(pid, SIGKILL);
        waitpid(pid, nullptr, 0);
        // Checked only after the child has been collected, so a failure leaves no process behind.
        ASSERT_EQ(got, 1) << "the child could not open the file";
        // A named temporary file would outlive its killed writer, so the listing is checked only
        // where files are unnamed.
        if (kUnnamedFiles) {
            EXPECT_EQ(listDir(dir.path()),
                      existing ? std::vector<std::string>{"mesh.mrf"} : std::vector<std::string>{});
        }
        if (existing) {
            EXPECT_EQ(readFile(target), "old");
        }
    }
}

TEST(OutputFile, AbandonedWriteLeavesTheFolderAsItWas) {
    TempDir dir;
    const std::string target = dir.file("mesh.mrf");
    writeFile(target, "old");
    {
        OutputFile file(target);
        ASSERT_TRUE(file.open().ok());
        // The block ends without a commit, so the destructor alone has to give up the new
        // contents.
        file.write("new", 3);
    }
    EXPECT_EQ(readFile(target), "old");
    EXPECT_EQ(listDir(dir.path()), std::vector<std::string>{"mesh.mrf"});
}

std::string linkText(const std::string& path) {
    char text[512];
    const ssize_t n = readlink(path.c_str(), text, sizeof text);
    // readlink returns a length and adds no terminating NUL. A path that is no link gives an empty
    // string.
    return n < 0 ? std::string() : std::string(text, static_cast<std::size_t>(n));
}

TEST(OutputFile, SymbolicLinksAreFollowedAndStay) {
    TempDir dir;
    ASSERT_EQ(mkdir(dir.file("real").c_str(), 0755), 0);
    writeFile(dir.file("real/mesh.mrf"), "old contents");
    ASSERT_EQ(chmod(dir.file("real/mesh.mrf").c_str(), 0640), 0);
    // The first link is relative and counts from the folder that holds it, the second is absolute,
    // and the third names a file that does not exist yet in a folder that does.
    ASSERT_EQ(symlink("real/mesh.mrf", dir.file("near").c_str()), 0);
    ASSERT_EQ(symlink(dir.file("near").c_str(), dir.file("far").c_str()), 0);
    ASSERT_EQ(symlink("real/fresh.mrf", dir.file("dangling").c_str()), 0);

    ASSERT_TRUE(writeWhole(dir.file("far"), "through two links").ok());
    EXPECT_EQ(readFile(dir.file("real/mesh.mrf")), "through two links");
    // The mode kept is that of the file at the end of the chain.
    EXPECT_EQ(modeOf(dir.file("real/mesh.mrf")), 0640u);
    EXPECT_EQ(linkText(dir.file("near")), "real/mesh.mrf");
    EXPECT_EQ(linkText(dir.file("far")), dir.file("near"));

    ASSERT_TRUE(writeWhole(dir.file("dangling"), "created").ok());
    EXPECT_EQ(readFile(dir.file("real/fresh.mrf")), "created");
    EXPECT_EQ(linkText(dir.file("dangling")), "real/fresh.mrf");

    // Both folders are listed, since a temporary file could be left beside the link or beside the
    // real file.
    EXPECT_EQ(listDir(dir.path()), (std::vector<std::string>{"dangling", "far", "near", "real"}));
    EXPECT_EQ(listDir(dir.file("real")), (std::vector<std::string>{"fresh.mrf", "mesh.mrf"}));
}

TEST(OutputFile, PipeIsWrittenInPlace) {
    TempDir dir;
    const std::string fifo = dir.file("pipe");
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    // Both ends are held here, so neither open blocks and the reader sees the end of the data
    // only once this test lets go of its own writing end.
    const int readEnd = ::open(fifo.c_str(), O_RDONLY | O_NONBLOCK);
    ASSERT_GE(readEnd, 0);
    // Non-blocking mode was needed only for the open. If it stayed on, a read from the empty pipe
    // would fail at once and end the reader's loop early.
    ASSERT_EQ(fcntl(readEnd, F_SETFL, 0), 0);
    const int holdEnd = ::open(fifo.c_str(), O_WRONLY);
    ASSERT_GE(holdEnd, 0);
    std::string received;
    // The writer blocks when the pipe is full, so something must drain it at the same time.
    std::thread reader([&] {
        char buf[4096];
        for (ssize_t n; (n = read(readEnd, buf, sizeof buf)) > 0;) {
            received.append(buf, static_cast<std::size_t>(n));
        }
    });
    const std::string bytes(200000, 'p');  // more than a pipe holds at once
    const WriteOutcome outcome = writeWhole(fifo, bytes);
    // Must come before the join: while a writing end is open, the reader never sees the end of the
    // data.
    close(holdEnd);
    reader.join();
    close(readEnd);
    // Asserted only after the join, because returning with a joinable thread would terminate the
    // program.
    ASSERT_TRUE(outcome.ok()) << outcome.reason;
    EXPECT_EQ(received, bytes);
    // lstat and the listing show that the pipe itself is still there and was not replaced by a
    // regular file.
    struct stat info {};
    ASSERT_EQ(lstat(fifo.c_str(), &info), 0);
    EXPECT_TRUE(S_ISFIFO(info.st_mode));
    EXPECT_EQ(listDir(dir.path()), std::vector<std::string>{"pipe"});
}

// /dev/fd/N leads through kernel links that name no file; the stream behind them is written.
TEST(OutputFile, DescriptorLinkIsWrittenInPlace) {
    int fds[2];
    ASSERT_EQ(pipe(fds), 0);
    const std::string path = "/dev/fd/" + std::to_string(fds[1]);
    struct stat info {};
    if (lstat(path.c_str(), &info) != 0) {
        close(fds[0]);
        close(fds[1]);
        GTEST_SKIP() << testsupport::skipReason("this system has no /dev/fd");
    }
    const WriteOutcome outcome = writeWhole(path, "to the pipe");
    close(fds[1]);
    const std::string received = readFile("/dev/fd/" + std::to_string(fds[0]));
    close(fds[0]);
    ASSERT_TRUE(outcome.ok()) << outcome.reason;
    EXPECT_EQ(received, "to the pipe");
}

// A name for one of the process's descriptors writes through that descriptor, at its offset
// and in its append mode, even when it leads to a regular file: that file is never replaced.
TEST(OutputFile, DescriptorNamesWriteThroughTheDescriptor) {
    for (const char* name : {"/dev/stdout", "/dev/fd/1", "/proc/self/fd/1"}) {
        TempDir dir;
        const std::string log = dir.file("log");
        writeFile(log, "start\n");
        struct stat before {};
        ASSERT_EQ(stat(log.c_str(), &before), 0);
        const testfiles::ChildReport report = testfiles::runInChild(
            [&] {
                // The copy made by dup2 shares the offset and append mode of the original. Opening
                // the name afresh on Linux would give a new offset of 0 and no append mode, and
                // "one" would overwrite the start of the log.
                const int fd = ::open(log.c_str(), O_WRONLY | O_APPEND);
                return fd >= 0 && dup2(fd, 1) == 1;
            },
            [&] {
                const WriteOutcome first = writeWhole(name, "one");
                // The second write must land behind the first, which gives "start\nonetwo".
                return first.ok() ? writeWhole(name, "two") : first;
            });
        ASSERT_TRUE(report.setUp);
        EXPECT_TRUE(report.outcome.ok()) << name << ": " << report.outcome.reason;
        EXPECT_EQ(readFile(log), "start\nonetwo") << name;
        struct stat after {};
        ASSERT_EQ(stat(log.c_str(), &after), 0);
        // An unchanged inode number proves that the file was written in place; replacing it by a
        // rename would bring a new one.
        EXPECT_EQ(after.st_ino, before.st_ino) << name;
        EXPECT_EQ(listDir(dir.path()), std::vector<std::string>{"log"}) << name;
    }
}

// In a sticky folder that everyone may write, a symbolic link is followed only when it belongs
// to the writer or to the folder's owner, whether its target exists or not, and whether it is
// the file's own name or a folder on the way.
TEST(OutputFile, LinksInSharedStickyFoldersFollowTheKernelsRule) {
    if (geteuid() != 0) {
        GTEST_SKIP() << testsupport::skipReason("needs root to give links to several owners");
    }
    constexpr uid_t kWriter = 65534;  // the unprivileged user of becomeUnprivileged
    constexpr uid_t kStranger = 4242;
    struct Case {
        mode_t folderMode;
        uid_t linkOwner;
        bool followed;
    };
    const Case cases[] = {
        {01777, 0, true},           // the folder's owner
        {01777, kWriter, true},     // the writer
        {01777, kStranger, false},  // anyone else
        {00777, kStranger, true},   // not sticky
        {01775, kStranger, true},   // not writable by everyone
    };
    for (const Case& c : cases) {
        enum class Form { Existing, Dangling, Folder };
        for (const Form form : {Form::Existing, Form::Dangling, Form::Folder}) {
            const bool dangling = form == Form::Dangling;
            TempDir dir;
            ASSERT_EQ(chmod(dir.path().c_str(), 0755), 0);
            ASSERT_EQ(mkdir(dir.file("shared").c_str(), 0755), 0);
            ASSERT_EQ(chmod(dir.file("shared").c_str(), c.folderMode), 0);
            ASSERT_EQ(mkdir(dir.file("real").c_str(), 0777), 0);
            ASSERT_EQ(chmod(dir.file("real").c_str(), 0777), 0);
            const std::string pointee = dir.file("real/mesh.mrf");
            if (!dangling) {
                writeFile(pointee, "old");
                ASSERT_EQ(chmod(pointee.c_str(), 0666), 0);
            }
            const std::string link = dir.file("shared/link");
            const bool throughFolder = form == Form::Folder;
            ASSERT_EQ(
                symlink(throughFolder ? dir.file("real").c_str() : pointee.c_str(), link.c_str()),
                0);
            ASSERT_EQ(lchown(link.c_str(), c.linkOwner, c.linkOwner), 0);
            const std::string target = throughFolder ? link + "/mesh.mrf" : link;

            const testfiles::ChildReport report = testfiles::runInChild(
                testfiles::becomeUnprivileged, [&] { return writeWhole(target, "new"); });
            ASSERT_TRUE(report.setUp);
            const std::string label = "folder " + std::to_string(c.folderMode) + ", link of " +
                                      std::to_string(c.linkOwner) +
                                      (dangling        ? ", dangling"
                                       : throughFolder ? ", to the folder"
                                                       : ", existing");
            if (c.followed) {
                EXPECT_TRUE(report.outcome.ok()) << label << ": " << report.outcome.reason;
                EXPECT_EQ(readFile(pointee), "new") << label;
            } else {
                EXPECT_EQ(report.outcome.kind, WriteOutcome::Kind::LinkNotFollowed) << label;
                EXPECT_EQ(report.outcome.path, link) << label;
                EXPECT_EQ(readFile(pointee), dangling ? "" : "old") << label;
                EXPECT_EQ(listDir(dir.file("real")), dangling
                                                         ? std::vector<std::string>{}
                                                         : std::vector<std::string>{"mesh.mrf"})
                    << label;
            }
            EXPECT_EQ(listDir(dir.file("shared")), std::vector<std::string>{"link"}) << label;
        }
    }
}

}  // namespace
