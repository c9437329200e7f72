// Every way a write can fail, for the output file itself and for both writers: each must give a
// failure with the system's reason, leave no temporary file and leave an existing target as it
// was.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>

#include <string>
#include <vector>

#include "MeshFixtures.h"
#include "TestFiles.h"
#include "host/MFnMesh.h"
#include "writers/MeshWriters.h"
#include "writers/OutputFile.h"

namespace {

using testfiles::listDir;
using testfiles::modeOf;
using testfiles::readFile;
using testfiles::runInChild;
using testfiles::TempDir;
using testfiles::writeFile;

enum class Writer { Raw, Streamed, Xml, Binary };

class WriteFaults : public ::testing::TestWithParam<Writer> {
  protected:
    void SetUp() override {
        path_ = meshfixtures::openSingleMesh("hull", "hullShape");
        ASSERT_TRUE(path_.isValid());
        tables_ = meshfixtures::workedExample();
    }

    // The output of each writer is larger than the file-size limit used below.
    WriteOutcome write(const std::string& target) const {
        const meshfixtures::Tables& t = tables_;
        switch (GetParam()) {
            case Writer::Raw: {
                OutputFile file(target);
                WriteOutcome opened = file.open();
                if (!opened.ok()) {
                    return opened;
                }
                const std::string block(1024, 'r');
                for (int i = 0; i < 4; ++i) {
                    file.write(block.data(), block.size());
                }
                return file.commit();
            }
            case Writer::Streamed:  // as the batch program writes a scene
                return writeStreamed(target, [](std::ostream& out) {
                    for (int i = 0; i < 100000; ++i) {
                        out << 's';
                    }
                });
            case Writer::Xml:
                return writeXmlMesh(MString(target), MFnMesh(path_), path_, t.verts.data(), 3,
                                    t.faces.data(), 1, t.texNames, 1);
            case Writer::Binary:
                return writeBinaryMesh(MString(target), t.verts.data(), 3, t.faces.data(), 1, 1);
        }
        return WriteOutcome{};
    }

    static void expectFailure(const WriteOutcome& outcome, const char* reason) {
        EXPECT_EQ(outcome.kind, WriteOutcome::Kind::Io);
        EXPECT_EQ(outcome.reason, reason);
    }

    MDagPath path_;
    meshfixtures::Tables tables_;
};

TEST_P(WriteFaults, MissingFolder) {
    TempDir dir;
    expectFailure(write(dir.file("no-such-folder/out")), "No such file or directory");
    EXPECT_TRUE(listDir(dir.path()).empty());
}

TEST_P(WriteFaults, FolderInPlaceOfTheFile) {
    TempDir dir;
    ASSERT_EQ(mkdir(dir.file("out").c_str(), 0755), 0);
    expectFailure(write(dir.file("out")), "Is a directory");
    EXPECT_EQ(listDir(dir.path()), std::vector<std::string>{"out"});
    EXPECT_TRUE(listDir(dir.file("out")).empty());
}

TEST_P(WriteFaults, ReadOnlyExistingFile) {
    TempDir dir;
    // Root may write any file, so the write runs as an unprivileged user, who needs to reach
    // the folder (and could create files in it).
    ASSERT_EQ(chmod(dir.path().c_str(), 0777), 0);
    const std::string target = dir.file("out");
    writeFile(target, "old contents");
    ASSERT_EQ(chmod(target.c_str(), 0444), 0);
    const testfiles::ChildReport report =
        runInChild(testfiles::becomeUnprivileged, [&] { return write(target); });
    if (!report.setUp) {
        GTEST_SKIP() << "running as root and cannot switch to an unprivileged user, "
                        "who alone is refused a read-only file";
    }
    expectFailure(report.outcome, "Permission denied");
    EXPECT_EQ(readFile(target), "old contents");
    EXPECT_EQ(modeOf(target), 0444u);
    EXPECT_EQ(listDir(dir.path()), std::vector<std::string>{"out"});
}

TEST_P(WriteFaults, FullDevice) {
    struct stat before {};
    if (stat("/dev/full", &before) != 0 || !S_ISCHR(before.st_mode)) {
        GTEST_SKIP() << "this system has no /dev/full device";
    }
    const std::vector<std::string> devices = listDir("/dev");
    expectFailure(write("/dev/full"), "No space left on device");
    struct stat after {};
    ASSERT_EQ(lstat("/dev/full", &after), 0);
    EXPECT_TRUE(S_ISCHR(after.st_mode));
    EXPECT_EQ(after.st_rdev, before.st_rdev);
    EXPECT_EQ(after.st_ino, before.st_ino);
    EXPECT_EQ(listDir("/dev"), devices);
}

// The limit's signal would kill the process; the writer turns it into an error and gives the
// signal its previous disposition back.
TEST_P(WriteFaults, FileSizeLimitCutsTheWriteShort) {
    for (const bool existing : {true, false}) {
        TempDir dir;
        const std::string target = dir.file("out");
        if (existing) {
            writeFile(target, "old contents");
        }
        const testfiles::ChildReport report = runInChild(
            [] {
                const struct rlimit limit = {64, 64};
                return signal(SIGXFSZ, SIG_DFL) != SIG_ERR && setrlimit(RLIMIT_FSIZE, &limit) == 0;
            },
            [&] {
                const WriteOutcome outcome = write(target);
                struct sigaction now {};
                if (sigaction(SIGXFSZ, nullptr, &now) != 0 || now.sa_handler != SIG_DFL) {
                    return WriteOutcome{WriteOutcome::Kind::Io, "SIGXFSZ left ignored"};
                }
                return outcome;
            });
        ASSERT_TRUE(report.setUp);
        expectFailure(report.outcome, "File too large");
        if (existing) {
            EXPECT_EQ(readFile(target), "old contents");
        }
        EXPECT_EQ(listDir(dir.path()),
                  existing ? std::vector<std::string>{"out"} : std::vector<std::string>{});
    }
}

// A file that may be written in a folder that may not: the folder is named, for an existing
// file and a new one alike.
TEST_P(WriteFaults, FolderThatCannotBeWritten) {
    TempDir dir;
    ASSERT_EQ(chmod(dir.path().c_str(), 0755), 0);
    const std::string target = dir.file("out");
    writeFile(target, "old contents");
    ASSERT_EQ(chmod(target.c_str(), 0666), 0);
    for (const std::string& name : {target, dir.file("new")}) {
        const testfiles::ChildReport report =
            runInChild(testfiles::becomeUnprivileged, [&] { return write(name); });
        if (!report.setUp) {
            GTEST_SKIP() << "running as root and cannot switch to an unprivileged user";
        }
        EXPECT_EQ(report.outcome.kind, WriteOutcome::Kind::FolderNotWritable) << name;
        EXPECT_EQ(report.outcome.reason, "Permission denied") << name;
        EXPECT_EQ(report.outcome.path, dir.path()) << name;
    }
    EXPECT_EQ(readFile(target), "old contents");
    EXPECT_EQ(listDir(dir.path()), std::vector<std::string>{"out"});
}

INSTANTIATE_TEST_SUITE_P(AllWriters, WriteFaults,
                         ::testing::Values(Writer::Raw, Writer::Streamed, Writer::Xml,
                                           Writer::Binary),
                         [](const ::testing::TestParamInfo<Writer>& info) {
                             return info.param == Writer::Raw        ? std::string("OutputFile")
                                    : info.param == Writer::Streamed ? std::string("Streamed")
                                    : info.param == Writer::Xml      ? std::string("Xml")
                                                                     : std::string("Binary");
                         });

}  // namespace
