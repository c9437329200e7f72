// Every way a write can fail, for the output file itself and for both writers: each must give a
// failure with the system's reason, leave no temporary file and leave an existing target as it
// was. The faults are the test kit's, which the command's tests run too.
#include <gtest/gtest.h>

#include <signal.h>

#include <string>
#include <vector>

#include "MeshFixtures.h"
#include "TestFiles.h"
#include "host/MFnMesh.h"
#include "support/WriteFaults.h"
#include "writers/MeshWriters.h"
#include "writers/OutputFile.h"

namespace {

using testfiles::runInChild;
using testfiles::TempDir;

enum class Writer { Raw, Streamed, Xml, Binary };

class WriteFaults : public ::testing::TestWithParam<Writer> {
  protected:
    // A failed ASSERT here makes gtest skip the test body, so write() never runs with an invalid
    // path_.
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

    MDagPath path_;
    meshfixtures::Tables tables_;
};

// Each fault of the shared set, written in a child prepared for it: the write fails with the
// fault's outcome, and the folder (and whatever else the fault watches) stays as the fault's
// set-up left it, with no temporary file. The signal of the file-size limit, which the writer
// holds off while it writes, has its disposition back afterwards.
TEST_P(WriteFaults, EachFailsWithItsReasonAndLeavesAllAsItWas) {
    std::string skipped;
    for (const testsupport::WriteFault& fault : testsupport::writeFaults()) {
        SCOPED_TRACE(fault.name);
        TempDir dir;
        WriteOutcome expected;
        const std::string target = fault.setUp(dir, expected);
        if (target.empty()) {
            skipped += (skipped.empty() ? "" : "; ") + fault.name + ": " + fault.skipReason;
            continue;
        }
        const std::string before = testsupport::stateOf(dir.path(), fault.watched);
        const testfiles::ChildReport report = runInChild(fault.prepare, [&] {
            struct sigaction was {};
            sigaction(SIGXFSZ, nullptr, &was);
            const WriteOutcome outcome = write(target);
            struct sigaction now {};
            if (sigaction(SIGXFSZ, nullptr, &now) != 0 || now.sa_handler != was.sa_handler) {
                return WriteOutcome{WriteOutcome::Kind::Io, "SIGXFSZ left as the writer set it"};
            }
            return outcome;
        });
        if (!report.setUp) {
            skipped += (skipped.empty() ? "" : "; ") + fault.name + ": " + fault.skipReason;
            continue;
        }
        EXPECT_EQ(report.outcome.kind, expected.kind);
        EXPECT_EQ(report.outcome.reason, expected.reason);
        EXPECT_EQ(report.outcome.path, expected.path);
        EXPECT_EQ(testsupport::stateOf(dir.path(), fault.watched), before);
    }
    if (!skipped.empty()) {
        GTEST_SKIP() << testsupport::skipReason("write faults not made here: " + skipped);
    }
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
