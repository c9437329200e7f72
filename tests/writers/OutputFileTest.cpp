#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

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
    explicit UmaskScope(mode_t mask) : previous(umask(mask)) {}
    ~UmaskScope() { umask(previous); }
    mode_t previous;
};

TEST(OutputFile, NewFileGetsTheModeOfAnOrdinaryCreate) {
    TempDir dir;
    UmaskScope mask(027);
    const std::string bytes("a\r\nb\0c", 6);
    ASSERT_TRUE(writeWhole(dir.file("out.bin"), bytes).ok());
    EXPECT_EQ(readFile(dir.file("out.bin")), bytes);
    EXPECT_EQ(modeOf(dir.file("out.bin")), 0640u);
    EXPECT_EQ(listDir(dir.path()), std::vector<std::string>{"out.bin"});
}

TEST(OutputFile, TargetIsReplacedOnlyAtCommitAndKeepsItsMode) {
    TempDir dir;
    const std::string target = dir.file("mesh.mrf");
    writeFile(target, std::string(5000, 'x'));
    ASSERT_EQ(chmod(target.c_str(), 0604), 0);

    OutputFile file(target);
    ASSERT_TRUE(file.open().ok());
    file.write("short", 5);
    EXPECT_EQ(readFile(target), std::string(5000, 'x'));
    EXPECT_EQ(listDir(dir.path()).size(), 2u);  // the target and the file being written
    ASSERT_TRUE(file.commit().ok());

    EXPECT_EQ(readFile(target), "short");  // no bytes of the longer first file remain
    EXPECT_EQ(modeOf(target), 0604u);
    EXPECT_EQ(listDir(dir.path()), std::vector<std::string>{"mesh.mrf"});
}

TEST(OutputFile, AbandonedWriteLeavesTheFolderAsItWas) {
    TempDir dir;
    const std::string target = dir.file("mesh.mrf");
    writeFile(target, "old");
    {
        OutputFile file(target);
        ASSERT_TRUE(file.open().ok());
        file.write("new", 3);
    }
    EXPECT_EQ(readFile(target), "old");
    EXPECT_EQ(listDir(dir.path()), std::vector<std::string>{"mesh.mrf"});
}

std::string linkText(const std::string& path) {
    char text[512];
    const ssize_t n = readlink(path.c_str(), text, sizeof text);
    return n < 0 ? std::string() : std::string(text, static_cast<std::size_t>(n));
}

TEST(OutputFile, SymbolicLinksAreFollowedAndStay) {
    TempDir dir;
    ASSERT_EQ(mkdir(dir.file("real").c_str(), 0755), 0);
    writeFile(dir.file("real/mesh.mrf"), "old contents");
    ASSERT_EQ(chmod(dir.file("real/mesh.mrf").c_str(), 0640), 0);
    ASSERT_EQ(symlink("real/mesh.mrf", dir.file("near").c_str()), 0);
    ASSERT_EQ(symlink(dir.file("near").c_str(), dir.file("far").c_str()), 0);
    ASSERT_EQ(symlink("real/fresh.mrf", dir.file("dangling").c_str()), 0);

    ASSERT_TRUE(writeWhole(dir.file("far"), "through two links").ok());
    EXPECT_EQ(readFile(dir.file("real/mesh.mrf")), "through two links");
    EXPECT_EQ(modeOf(dir.file("real/mesh.mrf")), 0640u);
    EXPECT_EQ(linkText(dir.file("near")), "real/mesh.mrf");
    EXPECT_EQ(linkText(dir.file("far")), dir.file("near"));

    ASSERT_TRUE(writeWhole(dir.file("dangling"), "created").ok());
    EXPECT_EQ(readFile(dir.file("real/fresh.mrf")), "created");
    EXPECT_EQ(linkText(dir.file("dangling")), "real/fresh.mrf");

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
    ASSERT_EQ(fcntl(readEnd, F_SETFL, 0), 0);
    const int holdEnd = ::open(fifo.c_str(), O_WRONLY);
    ASSERT_GE(holdEnd, 0);
    std::string received;
    std::thread reader([&] {
        char buf[4096];
        for (ssize_t n; (n = read(readEnd, buf, sizeof buf)) > 0;) {
            received.append(buf, static_cast<std::size_t>(n));
        }
    });
    const std::string bytes(200000, 'p');  // more than a pipe holds at once
    const WriteOutcome outcome = writeWhole(fifo, bytes);
    close(holdEnd);
    reader.join();
    close(readEnd);
    ASSERT_TRUE(outcome.ok()) << outcome.reason;
    EXPECT_EQ(received, bytes);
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
        GTEST_SKIP() << "this system has no /dev/fd";
    }
    const WriteOutcome outcome = writeWhole(path, "to the pipe");
    close(fds[1]);
    const std::string received = readFile("/dev/fd/" + std::to_string(fds[0]));
    close(fds[0]);
    ASSERT_TRUE(outcome.ok()) << outcome.reason;
    EXPECT_EQ(received, "to the pipe");
}

}  // namespace
