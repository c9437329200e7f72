// The depfile of tessary-batch: what a build system learns of a run's inputs and outputs.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "batch/Depfile.h"
#include "support/TestSupport.h"

namespace {

using testsupport::fileExists;
using testsupport::readFile;
using testsupport::sourcePath;
using testsupport::TempDir;
using testsupport::writeFile;

// Runs tessary-batch in cwd with its output thrown away; the exit status, -1 when it did not
// exit.
int batchIn(const std::string& cwd, const std::vector<std::string>& args) {
    std::fflush(nullptr);
    const pid_t child = fork();
    if (child == 0) {
        const int null = open("/dev/null", O_RDWR);
        if (null < 0 || chdir(cwd.c_str()) != 0) {
            _exit(126);
        }
        dup2(null, 0);
        dup2(null, 1);
        dup2(null, 2);
        std::vector<char*> argv{const_cast<char*>(TESSARY_BATCH)};
        for (const std::string& a : args) {
            argv.push_back(const_cast<char*>(a.c_str()));
        }
        argv.push_back(nullptr);
        execv(TESSARY_BATCH, argv.data());
        _exit(127);
    }
    int status = 0;
    if (child < 0 || waitpid(child, &status, 0) != child || !WIFEXITED(status)) {
        return -1;
    }
    return WEXITSTATUS(status);
}

void copyInto(const TempDir& dir, const std::string& folder,
              const std::vector<std::string>& files) {
    std::filesystem::create_directories(dir.file(folder));
    for (const std::string& file : files) {
        const std::string name = std::filesystem::path(file).filename().string();
        writeFile(dir.file(folder + "/" + name), readFile(sourcePath(file)));
    }
}

struct DepfileCase {
    const char* label;
    std::vector<std::string> files;  // copied from the source tree into "in dir/"
    std::vector<std::string> args;   // the scene first, run in the temporary folder
    std::string depfile;
};

void PrintTo(const DepfileCase& c, std::ostream* os) {
    *os << c.label;
}

class Depfile : public ::testing::TestWithParam<DepfileCase> {};

// Every file the importer opened is there, named as the run reached it, and nothing else: a
// texture is only named by the export, never read.
TEST_P(Depfile, ListsEveryFileReadAgainstEveryFileWritten) {
    const DepfileCase& c = GetParam();
    TempDir dir;
    copyInto(dir, "in dir", c.files);
    std::vector<std::string> args = c.args;
    args.insert(args.end(), {"--depfile", "out.d"});
    ASSERT_EQ(batchIn(dir.path(), args), 0);
    EXPECT_EQ(readFile(dir.file("out.d")), c.depfile);
}

INSTANTIATE_TEST_SUITE_P(
    Scenes, Depfile,
    ::testing::Values(
        DepfileCase{"JsonScene",
                    {"examples/hull.json"},
                    {"in dir/hull.json", "-c", "Tessary -f hull.mrf"},
                    "hull.mrf: in\\ dir/hull.json\n\nin\\ dir/hull.json:\n"},
        DepfileCase{"ObjWithMaterials",
                    {"examples/crate.obj", "examples/crate.mtl"},
                    {"in dir/crate.obj", "-c", "Tessary -t 0 -f crate.xml"},
                    "crate.xml: in\\ dir/crate.obj in\\ dir/crate.mtl\n\nin\\ dir/crate.obj:\n\n"
                    "in\\ dir/crate.mtl:\n"},
        DepfileCase{"GltfWithBuffer",
                    {"examples/pipeline/panel.gltf", "examples/pipeline/panel.bin"},
                    {"in dir/panel.gltf", "-c", "Tessary -f panel.mrf"},
                    "panel.mrf: in\\ dir/panel.gltf in\\ dir/panel.bin\n\nin\\ dir/panel.gltf:\n\n"
                    "in\\ dir/panel.bin:\n"},
        // Each file once, in the order written; the scene written as JSON is an output too.
        DepfileCase{
            "EveryOutput",
            {"examples/hull.json"},
            {"in dir/hull.json", "--scene-json", "scene.json", "-c", "Tessary -f a.mrf", "-c",
             "Tessary -t 0 -filename \"b c.xml\"", "-c", "Tessary -f a.mrf", "-c", "Tessary"},
            "scene.json a.mrf b\\ c.xml C:\\Output.mrf: in\\ dir/hull.json\n\n"
            "in\\ dir/hull.json:\n"},
        // Many scenes: every file written against every file read.
        DepfileCase{
            "ScenesThroughAPattern",
            {"examples/hull.json", "examples/pipeline/panel.gltf", "examples/pipeline/panel.bin"},
            {"in dir/hull.json", "in dir/panel.gltf", "-o", "out/{stem}.mrf", "-c",
             "Tessary -f extra.mrf"},
            "extra.mrf out/hull.mrf out/panel.mrf: in\\ dir/hull.json in\\ dir/panel.gltf "
            "in\\ dir/panel.bin\n\nin\\ dir/hull.json:\n\nin\\ dir/panel.gltf:\n\n"
            "in\\ dir/panel.bin:\n"},
        DepfileCase{"NothingWritten", {"examples/hull.json"}, {"in dir/hull.json"}, ""}),
    [](const ::testing::TestParamInfo<DepfileCase>& info) { return info.param.label; });

// A build system reads the depfile only after a command that succeeded: a failed run leaves the
// one before it as it was, and writes none where there was none.
TEST(Depfile, FailedRunLeavesItAlone) {
    TempDir dir;
    copyInto(dir, "in", {"examples/hull.json"});
    writeFile(dir.file("old.d"), "earlier\n");
    EXPECT_EQ(batchIn(dir.path(), {"in/hull.json", "-c", "Tessary -f a.mrf", "-c",
                                   "Tessary -f "
                                   "nowhere/b.mrf",
                                   "--depfile", "old.d"}),
              1);
    EXPECT_EQ(readFile(dir.file("old.d")), "earlier\n");
    EXPECT_EQ(batchIn(dir.path(), {"in/missing.json", "--depfile", "new.d"}), 2);
    EXPECT_FALSE(fileExists(dir.file("new.d")));
    EXPECT_EQ(batchIn(dir.path(), {"in/hull.json", "-c", "Tessary", "--depfile", "nowhere/a.d"}),
              1);
}

// The file an export writes, read from its arguments as the command reads them.
TEST(Depfile, TheFileAnExportWrote) {
    using Words = std::vector<std::string>;
    EXPECT_EQ(batch::exportedFile("Tessary", Words{"-t", "0", "-f", "a.xml"}), "a.xml");
    EXPECT_EQ(batch::exportedFile("Tessary", Words{"-filename", "a", "-f", "b"}), "a");
    EXPECT_EQ(batch::exportedFile("Tessary", Words{"-f", "-h", "hullShape"}), "-h");
    EXPECT_EQ(batch::exportedFile("Tessary", Words{}), "C:\\Output.mrf");
    EXPECT_EQ(batch::exportedFile("Tessary", Words{"-f", "", "-t", "0"}), "C:\\Output.mrf");
    EXPECT_EQ(batch::exportedFile("Tessary", Words{"-h"}), std::nullopt);
    EXPECT_EQ(batch::exportedFile("polyCube", Words{"-f", "a"}), std::nullopt);
}

struct NameCase {
    std::string name;
    std::string written;  // as make reads it back to the same name
};

// What make and Ninja take apart: blanks, comments, variables, and backslashes before them.
TEST(Depfile, NamesAreEscapedForMake) {
    const std::vector<NameCase> cases = {
        {"plain/a.mrf", "plain/a.mrf"},       {"a b.mrf", "a\\ b.mrf"},
        {"tab\there", "tab\\\there"},         {"#1.mrf", "\\#1.mrf"},
        {"$HOME.mrf", "$$HOME.mrf"},          {"back\\ space", "back\\\\\\ space"},
        {"C:\\Output.mrf", "C:\\Output.mrf"},
    };
    for (const NameCase& c : cases) {
        batch::Dependencies files;
        files.addWritten(c.name);
        files.addRead("in");
        std::string problem;
        EXPECT_EQ(batch::depfileText(files, problem), c.written + ": in\n\nin:\n") << c.name;
    }
    batch::Dependencies broken;
    broken.addWritten("out");
    broken.addRead("two\nlines");
    std::string problem;
    EXPECT_EQ(batch::depfileText(broken, problem), std::nullopt);
    EXPECT_NE(problem.find("line break"), std::string::npos);
}

}  // namespace
