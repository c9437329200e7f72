// tessary-batch run as a child process, as a user or a pipeline runs it.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <iterator>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "support/TestSupport.h"

namespace {

using testsupport::readFile;
using testsupport::sourcePath;
using testsupport::TempDir;
using testsupport::writeFile;

struct Outcome {
    int status = -1;  // exit status, or -1 when the program did not exit normally
    std::string out;
    std::string err;
};

// Runs program with args in the folder cwd, standard output and error caught in files there.
// beforeExec runs in the child, e.g. to set a limit.
Outcome runIn(const std::string& cwd, const std::string& program,
              const std::vector<std::string>& args, const std::function<void()>& beforeExec = {}) {
    const std::string outFile = cwd + "/.stdout";
    const std::string errFile = cwd + "/.stderr";
    std::fflush(nullptr);
    const pid_t child = fork();
    if (child == 0) {
        const int out = open(outFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        const int err = open(errFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        const int in = open("/dev/null", O_RDONLY);
        if (out < 0 || err < 0 || in < 0 || chdir(cwd.c_str()) != 0) {
            _exit(126);
        }
        dup2(in, 0);
        dup2(out, 1);
        dup2(err, 2);
        if (beforeExec) {
            beforeExec();
        }
        std::vector<char*> argv;
        argv.push_back(const_cast<char*>(program.c_str()));
        for (const std::string& a : args) {
            argv.push_back(const_cast<char*>(a.c_str()));
        }
        argv.push_back(nullptr);
        execv(program.c_str(), argv.data());
        _exit(127);
    }
    Outcome outcome;
    int wstatus = 0;
    if (child > 0 && waitpid(child, &wstatus, 0) == child && WIFEXITED(wstatus)) {
        outcome.status = WEXITSTATUS(wstatus);
    }
    outcome.out = readFile(outFile);
    outcome.err = readFile(errFile);
    std::remove(outFile.c_str());
    std::remove(errFile.c_str());
    return outcome;
}

Outcome batch(const TempDir& dir, const std::vector<std::string>& args,
              const std::function<void()>& beforeExec = {}) {
    return runIn(dir.path(), TESSARY_BATCH, args, beforeExec);
}

const std::string kHull = sourcePath("examples/hull.json");

// The text between <tag> and </tag>, first occurrence.
std::string element(const std::string& xml, const std::string& tag) {
    const std::string open = "<" + tag + ">";
    const auto start = xml.find(open);
    const auto end = xml.find("</" + tag + ">", start);
    if (start == std::string::npos || end == std::string::npos) {
        return "<missing " + tag + ">";
    }
    return xml.substr(start + open.size(), end - start - open.size());
}

// With no -p and no -s the program finds the plug-in and the scripts of this build itself:
// nothing is said on standard error, not even about the script the plug-in sources.
TEST(Batch, WorkedExampleByteForByte) {
    TempDir dir;
    const Outcome run = batch(dir, {kHull, "-c", "Tessary -t 0 -f hull.xml", "-c",
                                    "Tessary -f hull.mrf -t 1", "-c", "Tessary"});
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(run.err,
              "// Warning: Tessary: no file name given; the mesh was written to "
              "\"C:\\Output.mrf\"\n");
    EXPECT_EQ(run.out,
              "// Tessary: wrote \"hull.xml\" (XML, 3 vertices, 1 face, 1 texture)\n"
              "// Tessary: wrote \"hull.mrf\" (binary, 3 vertices, 1 face, 1 texture)\n"
              "// Tessary: wrote \"C:\\Output.mrf\" (binary, 3 vertices, 1 face, 1 texture)\n");
    const std::string xml = readFile(sourcePath("tests/golden/worked-example.xml"));
    const std::string mrf = readFile(sourcePath("tests/golden/worked-example.mrf"));
    ASSERT_FALSE(xml.empty());
    ASSERT_EQ(mrf.size(), 120u);
    EXPECT_EQ(readFile(dir.file("hull.xml")), xml);
    EXPECT_EQ(readFile(dir.file("hull.mrf")), mrf);
    EXPECT_EQ(readFile(dir.file("C:\\Output.mrf")), mrf);  // the default path, here a file name
}

TEST(Batch, ExplicitPluginAndScriptPath) {
    TempDir dir;
    const Outcome run = batch(dir, {"-p", TESSARY_PLUGIN, "-s", sourcePath("scripts"), kHull,
                                    "--command=Tessary -t 1 -f hull.mrf"});
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(run.err, "");
    EXPECT_EQ(readFile(dir.file("hull.mrf")),
              readFile(sourcePath("tests/golden/worked-example.mrf")));
}

struct ExitCase {
    const char* label;
    std::vector<std::string> args;
    int status;
    std::string err;  // a part of standard error
    const char* notWritten = nullptr;
    unsigned memoryMB = 0;  // the address space the program may have, when not 0
};

void PrintTo(const ExitCase& c, std::ostream* os) {
    *os << c.label;
}

class BatchExit : public ::testing::TestWithParam<ExitCase> {};

TEST_P(BatchExit, StatusAndMessage) {
    const ExitCase& c = GetParam();
    TempDir dir;
    writeFile(dir.file("bad.json"), "{ \"nodes\": [\n  { \"type\": \"mesh\" \"name\": \"m\" } ] }");
    writeFile(dir.file("range.json"), R"({ "nodes": [ { "type": "mesh", "name": "m",
        "points": [[0, 0, 0], [1, 0, 0], [0, 1, 0]], "polygons": [ { "vertices": [0, 1, 3] } ] } ] })");
    writeFile(dir.file("fake.so"), "not a library");
    ASSERT_EQ(mkfifo(dir.file("pipe.obj").c_str(), 0600), 0);         // no writer: opening it waits
    writeFile(dir.file("huge.off"), "OFF\n2000000000 1 0\n0 0 0\n");  // 2e9 points announced
    std::function<void()> limited;
    if (c.memoryMB != 0) {
#ifdef TESSARY_SANITIZED_RUN
        GTEST_SKIP() << testsupport::skipReason(
            "the sanitizer's shadow memory does not fit under an address limit");
#endif
        // 300,000 transforms: some 80 MB as a scene, 13 MB as a file.
        std::string many = "{ \"nodes\": [\n";
        for (int i = 0; i < 300000; ++i) {
            many += (i == 0 ? "" : ",\n") +
                    ("{ \"type\": \"transform\", \"name\": \"t" + std::to_string(i) + "\" }");
        }
        writeFile(dir.file("many.json"), many + "\n] }\n");
        const rlim_t bytes = static_cast<rlim_t>(c.memoryMB) << 20;
        limited = [bytes] {
            const rlimit limit{bytes, bytes};
            setrlimit(RLIMIT_AS, &limit);
        };
    }
    const Outcome run = batch(dir, c.args, limited);
    EXPECT_EQ(run.status, c.status) << run.err;
    EXPECT_NE(run.err.find(c.err), std::string::npos) << run.err;
    // Standard output holds only the lines for files that lines before the failure wrote.
    std::istringstream out(run.out);
    for (std::string line; std::getline(out, line);) {
        EXPECT_EQ(line.rfind("// Tessary: wrote \"", 0), 0u) << line;
    }
    if (c.notWritten != nullptr) {
        EXPECT_FALSE(testsupport::fileExists(dir.file(c.notWritten)));
    }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, BatchExit,
    ::testing::Values(
        ExitCase{"NoSuchScene",
                 {"missing.json", "-c", "Tessary"},
                 2,
                 "tessary-batch: cannot read scene \"missing.json\": No such file or directory\n"},
        // A log line stays one line: control bytes of a quoted path are escaped, a backslash
        // is not.
        ExitCase{
            "ControlBytesOfAPath",
            {"no\x01such\t\\dir\x7F\r\n.json"},
            2,
            "tessary-batch: cannot read scene \"no\\x01such\\t\\dir\\x7F\\r\\n.json\": No such "
            "file or directory\n"},
        ExitCase{"MalformedJson",
                 {"bad.json"},
                 2,
                 "tessary-batch: cannot read scene \"bad.json\": line 2: malformed JSON: "},
        ExitCase{"IndexOutOfRange",
                 {"range.json"},
                 2,
                 "tessary-batch: cannot read scene \"range.json\": line 2: node \"m\": polygon 0 "
                 "corner 2: point index 3 is out of range (3 points)\n"},
        ExitCase{"UnknownFlagOfTessary",
                 {kHull, "-c", "Tessary -bogus 1"},
                 1,
                 "tessary-batch: line 1 failed: Tessary -bogus 1\n"},
        ExitCase{"FailingExport",
                 {kHull, "-c", "Tessary -t 0 -f nowhere/hull.xml"},
                 1,
                 "tessary-batch: line 1 failed: Tessary -t 0 -f nowhere/hull.xml\n",
                 "nowhere"},
        // The failed line is echoed as one line however it was typed.
        ExitCase{"ControlBytesOfAFailedLine",
                 {kHull, "-c", "Tessary -f \"no/su\nch/x\x1b.mrf\""},
                 1,
                 "tessary-batch: line 1 failed: Tessary -f \"no/su\\nch/x\\x1B.mrf\"\n"},
        ExitCase{"RunStopsAtTheFailingLine",
                 {kHull, "-c", "Tessary -f first.mrf", "-c", "NoSuchCommand", "-c",
                  "Tessary -f third.mrf"},
                 1,
                 "tessary-batch: line 2 failed: NoSuchCommand\n",
                 "third.mrf"},
        ExitCase{"HostMessagesKeepTheirPrefix", {kHull, "-c", "Tessary -bogus"}, 1, "// Error: "},
        ExitCase{"UnknownOption", {"-x", kHull}, 2, "tessary-batch: unknown option \"-x\""},
        ExitCase{"NoScene", {"-c", "Tessary"}, 2, "tessary-batch: no scene file given"},
        ExitCase{"SecondSceneMissing",
                 {kHull, "other.json"},
                 2,
                 "  \"other.json\": cannot be read: No such file or directory\n"},
        ExitCase{"MissingValue", {kHull, "-c"}, 2, "option \"-c\" needs a value"},
        ExitCase{"NoSuchPlugin",
                 {kHull, "-p", "missing.so", "-c", "Tessary"},
                 2,
                 "tessary-batch: cannot load plug-in \"missing.so\": No such file or directory\n"},
        ExitCase{"NotAPlugin", {kHull, "-p", "fake.so"}, 2, "cannot load plug-in \"./fake.so\""},
        // Refused by kind before anything is opened: nothing waits for a writer.
        ExitCase{"FifoForTheImporter",
                 {"pipe.obj", "-c", "Tessary -f out.mrf"},
                 2,
                 "tessary-batch: cannot read scene \"pipe.obj\": not a regular file but a FIFO\n",
                 "out.mrf"},
        ExitCase{"DeviceForTheImporter",
                 {"/dev/null"},
                 2,
                 "tessary-batch: cannot read scene \"/dev/null\": not a regular file but a "
                 "character device\n"},
        ExitCase{"FolderForTheImporter",
                 {"."},
                 2,
                 "tessary-batch: cannot read scene \".\": Is a directory\n"},
        // A limit inherited from the shell is lower than the one asked for: the message names
        // the limit that held.
        ExitCase{"ImportUnderAnInheritedLimit",
                 {"--import-memory", "4000", "huge.off"},
                 2,
                 "tessary-batch: cannot read scene \"huge.off\": the importer ran out of memory "
                 "(limit 200 MB of address space, inherited)\n",
                 nullptr,
                 200},
        ExitCase{"OutOfMemoryWhileReading",
                 {"many.json", "-c", "Tessary -f many.mrf"},
                 2,
                 "tessary-batch: cannot read scene \"many.json\": out of memory while reading "
                 "the scene\n",
                 "many.mrf",
                 64}),
    [](const ::testing::TestParamInfo<ExitCase>& info) { return info.param.label; });

TEST(Batch, VersionAndHelp) {
    TempDir dir;
    const Outcome version = batch(dir, {"--version"});
    EXPECT_EQ(version.status, 0);
    EXPECT_EQ(version.out, "tessary-batch 6.0\n");
    const Outcome help = batch(dir, {"-h"});
    EXPECT_EQ(help.status, 0);
    EXPECT_EQ(
        help.out.rfind("usage: tessary-batch [options] SCENE... [-c LINE]... [-o PATTERN]\n", 0),
        0u);
    EXPECT_NE(help.out.find("  Tessary [-f FILE] [-t KIND] [-a] [-h] [OBJECT ...]\n"),
              std::string::npos);
}

// "early" is defined first but the walk meets it last: b is the world's second child. The file
// must be the one a scene holding "early" alone gives.
TEST(Batch, OnlyTheLastMeshOfTheWalkIsWritten) {
    TempDir dir;
    const std::string early = R"({ "type": "mesh", "name": "early", "parent": "b",
        "points": [[1, 2, 3], [4, 5, 6], [7, 8, 9.5]], "polygons": [ { "vertices": [0, 1, 2] } ] })";
    const std::string late = R"({ "type": "mesh", "name": "late", "parent": "a",
        "points": [[-1, -2, -3], [-4, -5, -6], [-7, -8, -9], [0, 0, 1]],
        "polygons": [ { "vertices": [0, 1, 2] }, { "vertices": [3, 1, 0] } ] })";
    writeFile(dir.file("two.json"), R"({ "nodes": [
        { "type": "transform", "name": "a" }, { "type": "transform", "name": "b" }, )" +
                                        early + ", " + late + " ] }");
    writeFile(dir.file("one.json"),
              R"({ "nodes": [ { "type": "transform", "name": "b" }, )" + early + " ] }");
    for (const char* kind : {"0", "1"}) {
        const std::string ext = kind[0] == '0' ? ".xml" : ".mrf";
        ASSERT_EQ(
            batch(dir, {"two.json", "-c", std::string("Tessary -t ") + kind + " -f two" + ext})
                .status,
            0);
        ASSERT_EQ(
            batch(dir, {"one.json", "-c", std::string("Tessary -t ") + kind + " -f one" + ext})
                .status,
            0);
        const std::string written = readFile(dir.file("two" + ext));
        EXPECT_FALSE(written.empty());
        EXPECT_EQ(written, readFile(dir.file("one" + ext)));
    }
    EXPECT_EQ(element(readFile(dir.file("two.xml")), "path"), "|b|early");
}

TEST(Batch, ObjThroughTheBatchProgram) {
    TempDir dir;
    const Outcome run = batch(dir, {sourcePath("examples/crate.obj"), "-c",
                                    "Tessary -t 0 -f crate.xml", "-c", "Tessary -f crate.mrf"});
    ASSERT_EQ(run.status, 0) << run.err;
    const std::string xml = readFile(dir.file("crate.xml"));
    EXPECT_EQ(element(xml, "path"), "|crate|crateShape");
    // Six quads, one triangle each; no corner is shared between sides of a box with hard edges.
    EXPECT_EQ(element(xml, "numVerts"), "18");
    EXPECT_EQ(element(xml, "numFaces"), "6");
    // Two shading engines (wood first): all but the last are searched for textures.
    EXPECT_EQ(element(xml, "numTextures"), "1");
    EXPECT_EQ(element(xml, "texture"), "textures/crate_wood.png");
    // The first quad's first corner: v 4 with vt 1 and vn 1.
    EXPECT_EQ(element(xml, "vertex"),
              "\r\n\t\t\t<vertX>-0.5</vertX>\r\n\t\t\t<vertY>0</vertY>\r\n\t\t\t<vertZ>0.5</vertZ>"
              "\r\n\t\t\t<vertNX>0</vertNX>\r\n\t\t\t<vertNY>0</vertNY>\r\n\t\t\t<vertNZ>1</vertNZ>"
              "\r\n\t\t\t<vertU>0</vertU>\r\n\t\t\t<vertV>0</vertV>\r\n\t\t");
    EXPECT_EQ(readFile(dir.file("crate.mrf")).size(), 12u + 32u * 18u + 12u * 6u);
}

// What the import leaves out is shown by the program, once, as a warning of the host's; -q hides
// it.
TEST(Batch, TheImportsWarningsAreShown) {
    TempDir dir;
    writeFile(dir.file("wire.obj"), "v 0 0 0\nv 1 0 0\nv 0 1 0\nf 1 2 3\nl 1 2\n");
    const std::vector<std::string> export_ = {"-c", "Tessary -t 0 -f wire.xml"};
    std::vector<std::string> args = {"wire.obj"};
    args.insert(args.end(), export_.begin(), export_.end());
    const Outcome shown = batch(dir, args);
    ASSERT_EQ(shown.status, 0) << shown.err;
    EXPECT_EQ(
        shown.err,
        "// Warning: \"wire.obj\": 1 line is left out: the host's meshes hold polygons only\n");
    args.insert(args.begin(), "-q");
    const Outcome quiet = batch(dir, args);
    ASSERT_EQ(quiet.status, 0) << quiet.err;
    EXPECT_EQ(quiet.err, "");
}

TEST(Batch, GltfThroughTheBatchProgram) {
    TempDir dir;
    const Outcome run =
        batch(dir, {sourcePath("tests/data/fleet.gltf"), "-c", "Tessary -t 0 -f fleet.xml"});
    ASSERT_EQ(run.status, 0) << run.err;
    const std::string xml = readFile(dir.file("fleet.xml"));
    EXPECT_EQ(element(xml, "path"), "|ship|mast|mastShape");
    EXPECT_EQ(element(xml, "numVerts"), "4");
    EXPECT_EQ(element(xml, "numFaces"), "2");
    EXPECT_EQ(element(xml, "numTextures"), "0");
    // World space through ship (x + 10) and mast (y + 3).
    EXPECT_EQ(element(xml, "vertX"), "10");
    EXPECT_EQ(element(xml, "vertY"), "3");
}

// The scene an import made, written in the JSON format and read back, exports the same bytes.
TEST(Batch, SceneJsonOfAnImportReadsBackToTheSameExport) {
    TempDir dir;
    const Outcome imported =
        batch(dir, {sourcePath("examples/crate.obj"), "--scene-json", "crate.json", "-c",
                    "Tessary -t 0 -f a.xml", "-c", "Tessary -f a.mrf"});
    ASSERT_EQ(imported.status, 0) << imported.err;
    const Outcome reread =
        batch(dir, {"crate.json", "-c", "Tessary -t 0 -f b.xml", "-c", "Tessary -f b.mrf"});
    ASSERT_EQ(reread.status, 0) << reread.err;
    EXPECT_EQ(readFile(dir.file("b.xml")), readFile(dir.file("a.xml")));
    EXPECT_EQ(readFile(dir.file("b.mrf")), readFile(dir.file("a.mrf")));

    const Outcome nowhere = batch(dir, {kHull, "--scene-json", "no/such/folder.json"});
    EXPECT_EQ(nowhere.status, 2);
    EXPECT_EQ(nowhere.err,
              "tessary-batch: cannot write the scene to \"no/such/folder.json\": No "
              "such file or directory\n");
    // A pattern's folders are made, as those of -o are; a plain file's are not.
    const Outcome made = batch(dir, {kHull, "--scene-json", "made/{stem}/scene.json"});
    EXPECT_EQ(made.status, 0) << made.err;
    EXPECT_TRUE(testsupport::fileExists(dir.file("made/hull/scene.json")));
}

// Files that make the importer crash, read garbage or ask for more memory than it may have: each
// is one clean error naming the file, and nothing is exported.
TEST(Batch, HostileFilesEndInACleanError) {
    TempDir dir;
    const std::string plyHeader =
        "ply\nformat binary_little_endian 1.0\nelement vertex 3\nproperty float x\n"
        "property float y\nproperty float z\nelement face 1\n"
        "property list uchar int vertex_indices\nend_header\n";
    // An MD5 mesh whose first vertex names a weight far outside the weight list.
    const std::string md5 =
        "MD5Version 10\ncommandline \"\"\nnumJoints 1\nnumMeshes 1\njoints {\n"
        "\t\"root\" -1 ( 0 0 0 ) ( 0 0 0 )\n}\nmesh {\n\tshader \"x\"\n\tnumverts 3\n"
        "\tvert 0 ( 0 0 ) 1000000000 1\n\tvert 1 ( 0 0 ) 1 1\n\tvert 2 ( 0 0 ) 2 1\n"
        "\tnumtris 1\n\ttri 0 0 1 2\n\tnumweights 3\n\tweight 0 0 1.0 ( 0 0 0 )\n"
        "\tweight 1 0 1.0 ( 1 0 0 )\n\tweight 2 0 1.0 ( 0 1 0 )\n}\n";
    struct Case {
        const char* file;
        std::string bytes;
        std::vector<std::string> options;
        std::string reason;  // a part of the message, where it does not depend on the library
    };
    const std::vector<Case> cases = {
        {"truncated.ply", plyHeader + std::string(20, '\0'), {}, ""},
        {"weights.md5mesh", md5, {}, "the importer failed (signal "},
        {"huge.off", "OFF\n2000000000 1 0\n0 0 0\n", {"--import-memory", "256"}, ""},
        {"empty.obj", "", {}, ""},
        // A header that ends after its first element: the importer never returns.
        {"endless.ply",
         "ply\nformat ascii 1.0\nelement vertex 3\n",
         {"--import-time", "1"},
         "the importer did not finish within 1 s"},
    };
    for (const Case& c : cases) {
        writeFile(dir.file(c.file), c.bytes);
        std::vector<std::string> args = c.options;
        args.insert(args.end(), {c.file, "-c", "Tessary -f out.mrf"});
        const Outcome run = batch(dir, args);
        EXPECT_EQ(run.status, 2) << c.file << ": " << run.err;
        const std::string prefix =
            "tessary-batch: cannot read scene \"" + std::string(c.file) + "\": ";
        // The last line (a sanitizer build's child may have reported its fault before it).
        const std::size_t lastLine = run.err.rfind('\n', run.err.size() - 2) + 1;
        EXPECT_EQ(run.err.compare(lastLine, prefix.size(), prefix), 0) << run.err;
        EXPECT_NE(run.err.find(c.reason), std::string::npos) << run.err;
        EXPECT_FALSE(testsupport::fileExists(dir.file("out.mrf"))) << c.file;
    }
}

TEST(Batch, ImportLimitsAreNumbers) {
    TempDir dir;
    for (const char* option : {"--import-memory", "--import-time"}) {
        for (const char* value : {"-1", "lots", "1e3", ""}) {
            const Outcome run = batch(dir, {option, value, kHull});
            EXPECT_EQ(run.status, 2) << option << " " << value;
            EXPECT_NE(run.err.find("option \"" + std::string(option) + "\" needs "),
                      std::string::npos)
                << run.err;
        }
    }
    EXPECT_EQ(batch(dir, {"--import-time=0.5", "--import-memory=0", kHull}).status, 0);
}

struct ReadingCase {
    const char* label;
    std::vector<std::string> options;
    std::string err;       // all of standard error
    const char* numFaces;  // of the mesh written
};

// -T keeps every face, -q keeps the warnings to itself; neither changes anything else.
TEST(Batch, TriangulateAndQuiet) {
    const std::string meshes =
        "// Warning: Tessary: the scene has 2 meshes; only the last one the walk meets is "
        "exported: |ship|hull|hullShape; choose with objects (Tessary -f FILE hullShape) or -a "
        "for all\n";
    const std::string corners =
        "// Warning: Tessary: 3 of 3 polygons have more than three corners; only their first "
        "three are exported\n";
    const ReadingCase cases[] = {
        {"as read", {}, meshes + corners, "3"},
        {"quiet", {"-q"}, "", "3"},
        {"triangulated", {"-T"}, meshes, "6"},
        {"both, long names", {"--triangulate", "--quiet"}, "", "6"},
    };
    for (const ReadingCase& c : cases) {
        SCOPED_TRACE(c.label);
        TempDir dir;
        std::vector<std::string> args = c.options;
        args.insert(args.end(), {sourcePath("examples/ship.json"), "-c", "Tessary -t 0 -f s.xml"});
        const Outcome run = batch(dir, args);
        EXPECT_EQ(run.status, 0);
        EXPECT_EQ(run.err, c.err);
        // The line for the file written is information: -q hides it too.
        if (c.err.empty()) {
            EXPECT_EQ(run.out, "");
        } else {
            EXPECT_EQ(run.out.rfind("// Tessary: wrote \"s.xml\" (XML, ", 0), 0u) << run.out;
            EXPECT_NE(
                run.out.find(std::string(" vertices, ") + c.numFaces + " faces, 1 texture)\n"),
                std::string::npos)
                << run.out;
        }
        EXPECT_EQ(element(readFile(dir.file("s.xml")), "numFaces"), c.numFaces);
    }
    // Errors still show when quiet.
    TempDir dir;
    const Outcome failed = batch(dir, {"-q", kHull, "-c", "Tessary -bogus 1"});
    EXPECT_EQ(failed.status, 1);
    EXPECT_NE(failed.err.find("// Error: "), std::string::npos) << failed.err;
    // An imported file the same way: the crate's six quads become twelve triangles.
    const Outcome crate =
        batch(dir, {"-T", sourcePath("examples/crate.obj"), "-c", "Tessary -t 0 -f crate.xml"});
    ASSERT_EQ(crate.status, 0) << crate.err;
    EXPECT_EQ(crate.err, "");
    EXPECT_EQ(element(readFile(dir.file("crate.xml")), "numFaces"), "12");
}

// --- Many scenes in one run ----------------------------------------------------------------

// Every regular file below dir, relative to it, sorted; the caught output streams left out.
std::vector<std::string> filesBelow(const std::string& dir) {
    std::vector<std::string> files;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(dir)) {
        const std::string name = std::filesystem::relative(entry.path(), dir).string();
        if (entry.is_regular_file() && name != ".stdout" && name != ".stderr") {
            files.push_back(name);
        }
    }
    std::sort(files.begin(), files.end());
    return files;
}

// The scenes of the many-scene tests, in a folder of their own: two JSON scenes (one in a
// subfolder, under the same stem as the other) and an imported one.
void writeScenes(const TempDir& dir) {
    std::filesystem::create_directories(dir.file("in/sub"));
    writeFile(dir.file("in/hull.json"), readFile(kHull));
    writeFile(dir.file("in/sub/hull.json"), readFile(sourcePath("examples/ship.json")));
    writeFile(dir.file("in/crate.obj"), readFile(sourcePath("examples/crate.obj")));
    writeFile(dir.file("in/crate.mtl"), readFile(sourcePath("examples/crate.mtl")));
    writeFile(dir.file("in/empty.json"),
              R"({ "nodes": [ { "type": "transform", "name": "t" } ] })");
}

// Each file of a many-scene run has the bytes a run of its scene alone writes with -c.
TEST(BatchScenes, EachSceneGivesTheFileOfItsOwnRun) {
    struct Case {
        const char* pattern;
        std::vector<std::string> files;  // for in/hull.json, in/sub/hull.json, in/crate.obj
        const char* kind;
    };
    const Case cases[] = {
        {"{dir}/{stem}.xml", {"in/hull.xml", "in/sub/hull.xml", "in/crate.xml"}, "0"},
        {"out/{dir}/{stem}.mrf",
         {"out/in/hull.mrf", "out/in/sub/hull.mrf", "out/in/crate.mrf"},
         "1"},
        {"{dir}/{stem}.XML", {"in/hull.XML", "in/sub/hull.XML", "in/crate.XML"}, "0"},
        {"{dir}/{stem}", {"in/hull", "in/sub/hull", "in/crate"}, "1"},
    };
    const std::vector<std::string> scenes = {"in/hull.json", "in/sub/hull.json", "in/crate.obj"};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.pattern);
        TempDir dir;
        writeScenes(dir);
        std::vector<std::string> args = scenes;
        args.insert(args.end(), {"-q", "-o", c.pattern});
        const Outcome run = batch(dir, args);
        EXPECT_EQ(run.status, 0) << run.err;
        EXPECT_EQ(run.err, "");
        EXPECT_EQ(run.out, "");  // -q hides the plug-in's line for each file written
        for (std::size_t i = 0; i < scenes.size(); ++i) {
            const Outcome alone =
                batch(dir, {"-q", scenes[i], "-c", std::string("Tessary -f alone -t ") + c.kind});
            ASSERT_EQ(alone.status, 0) << alone.err;
            const std::string expected = readFile(dir.file("alone"));
            ASSERT_FALSE(expected.empty());
            EXPECT_EQ(readFile(dir.file(c.files[i])), expected) << c.files[i];
        }
    }
}

// A scene that fails does not stop the run: the others are written, the summary names each
// failed one, and the status is the highest of the scenes'.
TEST(BatchScenes, FailedScenesAreSummedUpAndTheRunGoesOn) {
    struct Case {
        const char* label;
        std::vector<std::string> scenes;
        int status;
        std::vector<std::string> written;
        std::string summary;  // the end of standard error
    };
    const Case cases[] = {
        {"all succeed", {"in/hull.json", "in/crate.obj"}, 0, {"out/crate.mrf", "out/hull.mrf"}, ""},
        {"unreadable in the middle",
         {"in/hull.json", "in/missing.json", "in/crate.obj"},
         2,
         {"out/crate.mrf", "out/hull.mrf"},
         "tessary-batch: 1 of 3 scenes failed:\n"
         "  \"in/missing.json\": cannot be read: No such file or directory\n"},
        {"export fails in the middle",
         {"in/hull.json", "in/empty.json", "in/crate.obj"},
         1,
         {"out/crate.mrf", "out/hull.mrf"},
         "tessary-batch: 1 of 3 scenes failed:\n"
         "  \"in/empty.json\": the export failed: Tessary -f \"out/empty.mrf\" -t 1 (Tessary: the "
         "scene has no mesh to export)\n"},
        {"the highest status wins",
         {"in/empty.json", "in/missing.json", "in/hull.json"},
         2,
         {"out/hull.mrf"},
         "tessary-batch: 2 of 3 scenes failed:\n"
         "  \"in/empty.json\": the export failed: Tessary -f \"out/empty.mrf\" -t 1 (Tessary: the "
         "scene has no mesh to export)\n"
         "  \"in/missing.json\": cannot be read: No such file or directory\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        TempDir dir;
        writeScenes(dir);
        std::vector<std::string> args = c.scenes;
        args.insert(args.end(), {"-q", "-o", "out/{stem}.mrf"});
        const Outcome run = batch(dir, args);
        EXPECT_EQ(run.status, c.status);
        const std::size_t tail = run.err.size() - std::min(run.err.size(), c.summary.size());
        EXPECT_EQ(run.err.substr(tail), c.summary) << run.err;
        std::vector<std::string> outputs;
        for (const std::string& f : filesBelow(dir.path())) {
            if (f.rfind("out/", 0) == 0) {
                outputs.push_back(f);
            }
        }
        EXPECT_EQ(outputs, c.written);
    }
    // Each message of a scene follows its name; a failing line ends that scene's work only.
    TempDir dir;
    writeScenes(dir);
    const Outcome run = batch(dir, {"in/hull.json", "in/empty.json", "-c", "Tessary -f first.mrf",
                                    "-o", "out/{stem}.mrf"});
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.err,
              "tessary-batch: scene \"in/empty.json\":\n"
              "// Error: Tessary: the scene has no mesh to export\n"
              "tessary-batch: line 1 failed: Tessary -f first.mrf\n"
              "tessary-batch: 1 of 2 scenes failed:\n"
              "  \"in/empty.json\": line 1 failed: Tessary -f first.mrf (Tessary: the scene has "
              "no mesh to export)\n");
    EXPECT_EQ(filesBelow(dir.file("out")), std::vector<std::string>{"hull.mrf"});
    // A plug-in that cannot be loaded ends the run at the first scene read: nothing to sum up.
    const Outcome noPlugin = batch(dir, {"in/missing.json", "in/hull.json", "in/crate.obj", "-p",
                                         "missing.so", "-o", "elsewhere/{stem}.mrf"});
    EXPECT_EQ(noPlugin.status, 2);
    EXPECT_EQ(noPlugin.err,
              "tessary-batch: scene \"in/missing.json\":\n"
              "tessary-batch: cannot read scene \"in/missing.json\": No such file or directory\n"
              "tessary-batch: scene \"in/hull.json\":\n"
              "tessary-batch: cannot load plug-in \"missing.so\": No such file or directory\n");
    EXPECT_FALSE(testsupport::fileExists(dir.file("elsewhere")));
}

// What the patterns make impossible is refused before any scene is read or any file written.
TEST(BatchScenes, PatternsThatCannotWorkAreUsageErrors) {
    struct Case {
        std::vector<std::string> args;
        std::string err;
    };
    const Case cases[] = {
        {{"in/hull.json", "in/sub/hull.json", "-o", "out/{stem}.mrf"},
         "\"out/hull.mrf\" would be written for both \"in/hull.json\" and \"in/sub/hull.json\" "
         "(tell them apart with {stem} or {dir})"},
        {{"in/hull.json", "in/crate.obj", "-o", "all.mrf"},
         "\"all.mrf\" would be written for both \"in/hull.json\" and \"in/crate.obj\""},
        {{"in/hull.json", "./in/hull.json", "-o", "{stem}.mrf"},
         "\"hull.mrf\" would be written for both \"in/hull.json\" and \"./in/hull.json\""},
        {{"in/hull.json", "-o", "{stem}.mrf", "--scene-json", "./{stem}.mrf"},
         "-o and --scene-json both give \"./hull.mrf\" ("},
        {{"in/crate.obj", "in/hull.json", "-o", "{stem}.mrf", "--scene-json", "hull.mrf"},
         "\"hull.mrf\" would be written for both \"in/crate.obj\" and \"in/hull.json\""},
        {{"in/hull.json", "in/crate.obj", "--scene-json", "scene.json"},
         "\"scene.json\" would be written for both"},
        {{"in/hull.json", "$PWD/in/hull.json", "-o", "{dir}/{stem}.mrf"},
         "\"$PWD/in/hull.mrf\" would be written for both \"in/hull.json\" and "
         "\"$PWD/in/hull.json\""},
        {{"in/hull.json", "-o", "{dir}/{stem}.json"},
         "-o gives \"in/hull.json\", which would overwrite the scene \"in/hull.json\""},
        {{"in/crate.obj", "--scene-json", "$PWD/in/{stem}.obj"},
         "--scene-json gives \"$PWD/in/crate.obj\", which would overwrite the scene "
         "\"in/crate.obj\""},
        {{"in/hull.json", "-o", "hull.mrf", "--depfile", "in/sub/../hull.json"},
         "--depfile gives \"in/sub/../hull.json\", which would overwrite the scene"},
        {{"in/hull.json", "-o", "{mesh}.mrf"}, "-o \"{mesh}.mrf\": {mesh} needs --each-mesh"},
        {{"in/hull.json", "-o", "{name}.mrf"},
         "-o \"{name}.mrf\": unknown field {name} (there are {stem}, {dir}"},
        {{"in/hull.json", "-o", "{stem.mrf"}, "-o \"{stem.mrf\": a \"{\" without its \"}\""},
        {{"in/hull.json", "--scene-json", "{mesh}.json", "--each-mesh", "-o", "{mesh}.mrf"},
         "--scene-json \"{mesh}.json\": {mesh} needs --each-mesh"},
        {{"in/hull.json", "--each-mesh", "-o", "{stem}.mrf"},
         "--each-mesh needs {mesh} in the -o pattern"},
        {{"in/hull.json", "--each-mesh"}, "--each-mesh needs -o PATTERN"},
        {{"in/hull.json", "--mesh", "hullShape"}, "--mesh needs -o PATTERN"},
        {{"in/hull.json", "--all", "--each-mesh", "-o", "{mesh}.mrf"},
         "--all cannot go with --each-mesh"},
        {{"in/hull.json", "--all", "--mesh", "hull", "-o", "{stem}.mrf"},
         "--all cannot go with --mesh"},
    };
    for (const Case& c : cases) {
        TempDir dir;
        writeScenes(dir);
        // $PWD: the run's folder, for a file named by its absolute path.
        const auto here = [&dir](std::string text) {
            for (std::size_t at; (at = text.find("$PWD")) != std::string::npos;) {
                text.replace(at, 4, dir.path());
            }
            return text;
        };
        std::vector<std::string> args;
        std::transform(c.args.begin(), c.args.end(), std::back_inserter(args), here);
        const std::vector<std::string> before = filesBelow(dir.path());
        const Outcome run = batch(dir, args);
        EXPECT_EQ(run.status, 2) << c.err;
        EXPECT_EQ(run.err.rfind("tessary-batch: " + here(c.err), 0), 0u) << run.err;
        EXPECT_EQ(filesBelow(dir.path()), before) << c.err;
    }
}

// --scene-json writes as the export does: the whole file or the old one left as it was, and a
// failure is one message, never a signal.
TEST(Batch, SceneJsonIsWrittenWholeOrNotAtAll) {
    // A scene whose JSON is larger than the file size limit below.
    std::string points;
    for (int i = 0; i < 400; ++i) {
        points += std::string(i == 0 ? "" : ", ") + "[" + std::to_string(i) + ", 0.5, 1]";
    }
    const std::string scene = R"({ "nodes": [ { "type": "mesh", "name": "m", "points": [)" +
                              points + R"(], "polygons": [ { "vertices": [0, 1, 2] } ] } ] })";
    struct Case {
        const char* label;
        std::function<std::string(const TempDir&)> target;  // sets the case up
        std::string err;
        std::function<void()> limit;
    };
    const Case cases[] = {
        {"file size limit", [](const TempDir& d) { return d.file("scene.json"); }, "File too large",
         [] {
             const struct rlimit limit = {4096, 4096};
             signal(SIGXFSZ, SIG_DFL);
             setrlimit(RLIMIT_FSIZE, &limit);
         }},
        {"a folder in its place",
         [](const TempDir& d) {
             std::filesystem::create_directory(d.file("folder.json"));
             return d.file("folder.json");
         },
         "Is a directory",
         {}},
        {"a stranger's link in a shared sticky folder",
         [](const TempDir& d) {
             std::filesystem::create_directory(d.file("shared"));
             chmod(d.file("shared").c_str(), 01777);
             symlink(d.file("scene.json").c_str(), d.file("shared/link").c_str());
             lchown(d.file("shared/link").c_str(), 4242, 4242);
             return d.file("shared/link");
         },
         "\": the symbolic link \"",
         {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        if (std::string(c.label).find("link") != std::string::npos && geteuid() != 0) {
            continue;  // only root can give a link to another owner
        }
        TempDir dir;
        writeFile(dir.file("in.json"), scene);
        writeFile(dir.file("scene.json"), "old contents");
        const std::string target = c.target(dir);
        const std::vector<std::string> before = filesBelow(dir.path());
        const Outcome run =
            batch(dir, {"in.json", "--scene-json", target, "-c", "Tessary -f m.mrf"}, c.limit);
        EXPECT_EQ(run.status, 2);
        EXPECT_EQ(run.err.rfind("tessary-batch: cannot write the scene to \"" + target + "\": ", 0),
                  0u)
            << run.err;
        EXPECT_NE(run.err.find(c.err), std::string::npos) << run.err;
        EXPECT_EQ(readFile(dir.file("scene.json")), "old contents");
        EXPECT_EQ(filesBelow(dir.path()), before);  // no temporary file, no export
    }
    // Without a limit the same scene replaces the old file whole.
    TempDir dir;
    writeFile(dir.file("in.json"), scene);
    writeFile(dir.file("scene.json"), "old contents");
    ASSERT_EQ(batch(dir, {"in.json", "--scene-json", "scene.json"}).status, 0);
    ASSERT_EQ(batch(dir, {"scene.json", "--scene-json", "again.json"}).status, 0);
    EXPECT_GT(readFile(dir.file("scene.json")).size(), 4096u);
    EXPECT_EQ(readFile(dir.file("again.json")), readFile(dir.file("scene.json")));
}

// --- The -o export's objects -------------------------------------------------------------

// A mesh instanced under a and b, a name a file cannot hold, and a name the second instance's
// would take.
const char* const kParts = R"({ "nodes": [
    { "type": "transform", "name": "a", "translate": [1, 0, 0] },
    { "type": "transform", "name": "b", "translate": [0, 2, 0] },
    { "type": "mesh", "name": "part", "parent": ["a", "b"],
      "points": [[0, 0, 0], [1, 0, 0], [0, 1, 0]], "polygons": [ { "vertices": [0, 1, 2] } ] },
    { "type": "transform", "name": "c" },
    { "type": "mesh", "name": "odd:name*", "parent": "c",
      "points": [[0, 0, 1], [1, 0, 1], [0, 1, 1]], "polygons": [ { "vertices": [0, 1, 2] } ] },
    { "type": "mesh", "name": "part_2", "parent": "c",
      "points": [[0, 0, 2], [1, 0, 2], [0, 1, 2]], "polygons": [ { "vertices": [0, 2, 1] } ] } ] })";

// --mesh and --all hand the export what the same objects on a Tessary line give it.
TEST(BatchObjects, MeshAndAllAreTheCommandsObjects) {
    struct Case {
        std::vector<std::string> options;
        std::string line;  // the same export as a line, to a file "alone"
    };
    const Case cases[] = {
        {{"--mesh", "hullShape"}, "Tessary -f alone hullShape"},
        {{"--mesh", "sail", "--mesh", "hull"}, "Tessary -f alone sail hull"},
        {{"--mesh", "|ship"}, "Tessary -f alone |ship"},
        {{"--all"}, "Tessary -f alone -a"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.line);
        for (const char* out : {"out.xml", "out.mrf"}) {
            TempDir dir;
            std::vector<std::string> args = {"-q", sourcePath("examples/ship.json"), "-o", out};
            args.insert(args.end(), c.options.begin(), c.options.end());
            const Outcome run = batch(dir, args);
            ASSERT_EQ(run.status, 0) << run.err;
            const std::string kind = std::string(out) == "out.xml" ? " -t 0" : " -t 1";
            ASSERT_EQ(
                batch(dir, {"-q", sourcePath("examples/ship.json"), "-c", c.line + kind}).status,
                0);
            EXPECT_EQ(readFile(dir.file(out)), readFile(dir.file("alone"))) << out;
        }
    }
}

// --each-mesh writes the file of each mesh path the export would take, under the mesh's name
// made safe, later instances and clashes numbered in walk order.
TEST(BatchObjects, EachMeshWritesOneFilePerMeshPath) {
    struct Case {
        std::vector<std::string> objects;
        std::vector<std::pair<std::string, std::string>> files;  // file, mesh path
    };
    const Case cases[] = {
        {{},
         {{"out/parts-part.xml", "|a|part"},
          {"out/parts-part_2.xml", "|b|part"},
          {"out/parts-odd_name_.xml", "|c|odd:name*"},
          {"out/parts-part_2_2.xml", "|c|part_2"}}},
        {{"c", "b|part"},
         {{"out/parts-odd_name_.xml", "|c|odd:name*"},
          {"out/parts-part_2.xml", "|c|part_2"},
          {"out/parts-part.xml", "|b|part"}}},
        {{"part"}, {{"out/parts-part.xml", "|a|part"}, {"out/parts-part_2.xml", "|b|part"}}},
    };
    for (const Case& c : cases) {
        TempDir dir;
        writeFile(dir.file("parts.json"), kParts);
        std::vector<std::string> args = {"parts.json", "--each-mesh", "-o",
                                         "out/{stem}-{mesh}.xml"};
        for (const std::string& object : c.objects) {
            args.insert(args.end(), {"--mesh", object});
        }
        const Outcome run = batch(dir, args);
        ASSERT_EQ(run.status, 0) << run.err;
        std::string lines;  // the plug-in's line for each file written, in order
        std::vector<std::string> expected;
        for (const auto& [file, path] : c.files) {
            lines += "// Tessary: wrote \"" + file + "\" (XML, 3 vertices, 1 face, 0 textures)\n";
            expected.push_back(file);
            ASSERT_EQ(
                batch(dir, {"-q", "parts.json", "-c", "Tessary -t 0 -f alone.xml " + path}).status,
                0);
            EXPECT_EQ(readFile(dir.file(file)), readFile(dir.file("alone.xml"))) << file;
        }
        EXPECT_EQ(run.out, lines);
        std::sort(expected.begin(), expected.end());
        std::vector<std::string> written = filesBelow(dir.file("out"));
        for (std::string& f : written) {
            f = "out/" + f;
        }
        EXPECT_EQ(written, expected);
    }
}

// What the loaded scenes show: a {mesh} file of an earlier scene fails the later scene before
// it writes; a scene whose objects choose nothing fails with the export's own error.
TEST(BatchObjects, EachMeshFailuresNameTheScene) {
    TempDir dir;
    writeScenes(dir);
    writeFile(dir.file("in/parts.json"), kParts);
    writeFile(dir.file("in/more.json"), R"({ "nodes": [ { "type": "mesh", "name": "part_2",
        "points": [[0, 0, 0], [1, 0, 0], [0, 1, 0]], "polygons": [ { "vertices": [0, 1, 2] } ] },
        { "type": "mesh", "name": "new",
        "points": [[0, 0, 0], [1, 0, 0], [0, 1, 0]], "polygons": [ { "vertices": [0, 1, 2] } ] } ] })");
    const Outcome run = batch(dir, {"-q", "in/parts.json", "in/more.json", "in/empty.json",
                                    "--each-mesh", "-o", "out/{mesh}.mrf"});
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(
        run.err.substr(run.err.find("tessary-batch: 2 of 3")),
        "tessary-batch: 2 of 3 scenes failed:\n"
        "  \"in/more.json\": \"out/part_2.mrf\" for the mesh \"|part_2\" is also written "
        "for the scene \"in/parts.json\"\n"
        "  \"in/empty.json\": the export failed: Tessary -f \"out/{mesh}.mrf\" -t 1 -a (Tessary: "
        "the scene has no mesh to export)\n");
    EXPECT_EQ(
        filesBelow(dir.file("out")),
        (std::vector<std::string>{"odd_name_.mrf", "part.mrf", "part_2.mrf", "part_2_2.mrf"}));
    const Outcome unknown = batch(
        dir, {"-q", "in/parts.json", "--each-mesh", "--mesh", "nothing", "-o", "other/{mesh}.mrf"});
    EXPECT_EQ(unknown.status, 1);
    EXPECT_NE(unknown.err.find("nothing"), std::string::npos) << unknown.err;
    EXPECT_FALSE(testsupport::fileExists(dir.file("other")));
    // A mesh named as its scene is: the scene stays as it was.
    writeFile(dir.file("in/part.json"), kParts);
    const Outcome own = batch(dir, {"-q", "in/part.json", "--each-mesh", "-o", "in/{mesh}.json"});
    EXPECT_EQ(own.status, 1);
    EXPECT_NE(own.err.find("\"in/part.json\" for the mesh \"|a|part\" would overwrite the scene "
                           "\"in/part.json\""),
              std::string::npos)
        << own.err;
    EXPECT_EQ(readFile(dir.file("in/part.json")), kParts);
    writeFile(dir.file("history.json"), R"({ "nodes": [ { "type": "mesh", "name": "orig",
        "intermediateObject": true,
        "points": [[0, 0, 0], [1, 0, 0], [0, 1, 0]], "polygons": [ { "vertices": [0, 1, 2] } ] } ] })");
    const Outcome history = batch(dir, {"-q", "history.json", "--each-mesh", "-o", "h/{mesh}.mrf"});
    EXPECT_EQ(history.status, 1);
    EXPECT_EQ(history.err,
              "tessary-batch: every mesh of the scene is an intermediate object, which "
              "--each-mesh leaves out; name one to export it (--mesh orig)\n");
}

// What a terminal shows of the text: a carriage return goes back to the line's start, ESC [ K
// clears from there on.
std::string screen(const std::string& text) {
    std::string shown;
    std::size_t lineStart = 0;
    std::size_t column = 0;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '\r') {
            column = 0;
        } else if (text.compare(i, 3, "\033[K") == 0) {
            shown.resize(lineStart + column);
            i += 2;
        } else if (text[i] == '\n') {
            shown += '\n';
            lineStart = shown.size();
            column = 0;
        } else {
            if (lineStart + column < shown.size()) {
                shown[lineStart + column] = text[i];
            } else {
                shown += text[i];
            }
            ++column;
        }
    }
    return shown;
}

// Runs the batch program with its standard error on a terminal; returns all that it wrote
// there, or nullopt when no terminal can be had.
std::optional<std::string> batchOnTerminal(const TempDir& dir,
                                           const std::vector<std::string>& args) {
    const int master = posix_openpt(O_RDWR | O_NOCTTY);
    if (master < 0 || grantpt(master) != 0 || unlockpt(master) != 0) {
        return std::nullopt;
    }
    const std::string slaveName = ptsname(master);
    std::fflush(nullptr);
    const pid_t child = fork();
    if (child == 0) {
        const int slave = open(slaveName.c_str(), O_RDWR | O_NOCTTY);
        const int out = open("/dev/null", O_WRONLY);
        struct termios raw {};
        if (slave < 0 || out < 0 || tcgetattr(slave, &raw) != 0 || chdir(dir.path().c_str()) != 0) {
            _exit(126);
        }
        cfmakeraw(&raw);
        tcsetattr(slave, TCSANOW, &raw);
        dup2(out, 1);
        dup2(slave, 2);
        close(slave);
        close(master);
        std::vector<char*> argv = {const_cast<char*>(TESSARY_BATCH)};
        for (const std::string& a : args) {
            argv.push_back(const_cast<char*>(a.c_str()));
        }
        argv.push_back(nullptr);
        execv(TESSARY_BATCH, argv.data());
        _exit(127);
    }
    std::string text;
    char buffer[4096];
    for (;;) {
        const ssize_t got = read(master, buffer, sizeof buffer);
        if (got <= 0) {
            break;  // EIO once the child has closed the terminal
        }
        text.append(buffer, static_cast<std::size_t>(got));
    }
    close(master);
    int wstatus = 0;
    waitpid(child, &wstatus, 0);
    return text;
}

// On a terminal the progress line is shown, and taken away before every message: the screen
// ends up holding the very lines a log of the same run holds.
TEST(Batch, ProgressLineNeverRunsIntoAMessage) {
    TempDir dir;
    writeScenes(dir);
    const std::vector<std::vector<std::string>> runs = {
        {sourcePath("examples/ship.json"), "-c", "Tessary -f s.mrf", "-c", "Tessary -bogus"},
        {"in/sub/hull.json", "in/empty.json", "in/hull.json", "-o", "out/{dir}/{stem}.xml"},
    };
    for (const std::vector<std::string>& args : runs) {
        const std::optional<std::string> terminal = batchOnTerminal(dir, args);
        if (!terminal) {
            GTEST_SKIP() << testsupport::skipReason("no pseudo-terminal to be had");
        }
        const Outcome logged = batch(dir, args);
        ASSERT_NE(logged.err.find("// Warning: "), std::string::npos) << logged.err;
        EXPECT_EQ(screen(*terminal), logged.err) << *terminal;
        EXPECT_NE(terminal->find("\r\033[Ktessary-batch: "), std::string::npos) << *terminal;
    }
}

// A JSON scene from a pipe, as a shell hands one over (/dev/stdin, <(zcat s.json.gz)) or as a
// FIFO of a .json name: read as it comes, opened once, so no byte is lost to a check.
TEST(Batch, JsonSceneFromAPipe) {
    const std::string hull = readFile(kHull);
    for (const char* name : {"scene", "scene.json"}) {
        TempDir dir;
        ASSERT_EQ(mkfifo(dir.file(name).c_str(), 0600), 0);
        std::fflush(nullptr);
        const pid_t writer = fork();
        if (writer == 0) {
            const int fd = open(dir.file(name).c_str(), O_WRONLY);
            for (std::size_t done = 0; fd >= 0 && done < hull.size();) {
                const ssize_t n = write(fd, hull.data() + done, hull.size() - done);
                if (n <= 0) {
                    _exit(1);
                }
                done += static_cast<std::size_t>(n);
            }
            _exit(0);
        }
        ASSERT_GT(writer, 0);
        const Outcome run = batch(dir, {name, "-c", "Tessary -f hull.mrf"});
        kill(writer, SIGKILL);  // a writer nobody opened the FIFO for would wait for ever
        waitpid(writer, nullptr, 0);
        EXPECT_EQ(run.status, 0) << name << ": " << run.err;
        EXPECT_EQ(readFile(dir.file("hull.mrf")),
                  readFile(sourcePath("tests/golden/worked-example.mrf")))
            << name;
    }
}

// Standard input redirected from a file, as `tessary-batch /dev/stdin < s.json` gives it: a
// regular file behind a name of no extension, read as a JSON scene.
TEST(Batch, JsonSceneOnRedirectedStandardInput) {
    TempDir dir;
    const Outcome run = batch(dir, {"/dev/stdin", "-c", "Tessary -f hull.mrf"}, [] {
        const int fd = open(kHull.c_str(), O_RDONLY);
        if (fd < 0 || dup2(fd, 0) < 0) {
            _exit(99);
        }
    });
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(readFile(dir.file("hull.mrf")),
              readFile(sourcePath("tests/golden/worked-example.mrf")));
}

// Installed into a prefix that is then moved: the program finds its library, the plug-in and
// the scripts through relative paths alone.
TEST(Batch, InstalledProgramRunsFromAnyPrefix) {
    TempDir dir;
    const std::string first = dir.file("first");
    const Outcome install =
        runIn(dir.path(), TESSARY_CMAKE, {"--install", TESSARY_BINARY_DIR, "--prefix", first});
    ASSERT_EQ(install.status, 0) << install.out << install.err;
    const std::string moved = dir.file("moved");
    std::filesystem::rename(first, moved);
    EXPECT_TRUE(testsupport::fileExists(moved + "/share/tessary/scripts/TessaryWin.mel"));

    std::filesystem::create_directory(dir.file("work"));
    const Outcome run =
        runIn(dir.file("work"), moved + "/bin/tessary-batch",
              {kHull, "-c", "Tessary -t 0 -f hull.xml", "-c", "Tessary -f hull.mrf"});
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(run.err, "");
    EXPECT_EQ(readFile(dir.file("work/hull.xml")),
              readFile(sourcePath("tests/golden/worked-example.xml")));
    EXPECT_EQ(readFile(dir.file("work/hull.mrf")),
              readFile(sourcePath("tests/golden/worked-example.mrf")));
}

// Objects and -a reach the loaded plug-in through the script line, paths with their bars.
TEST(Batch, ObjectsThroughTheLoadedPlugin) {
    struct Case {
        const char* line;
        int status;
        const char* out;  // all of standard output
        const char* err;  // all of standard error
    };
    const Case cases[] = {
        {"Tessary -t 0 -f s.xml -a", 0,
         "// Tessary: wrote \"s.xml\" (XML, 16 vertices, 8 faces, 2 textures)\n", ""},
        {"Tessary -t 0 -f s.xml sailShape", 0,
         "// Tessary: wrote \"s.xml\" (XML, 4 vertices, 2 faces, 1 texture)\n", ""},
        {"Tessary -t 0 -f s.xml |ship|hull ship", 0,
         "// Tessary: wrote \"s.xml\" (XML, 16 vertices, 8 faces, 2 textures)\n", ""},
        {"Tessary -t 0 -f s.xml sail|nothing", 1, "",
         "// Error: Tessary: no object matches \"sail|nothing\"\n"
         "tessary-batch: line 1 failed: Tessary -t 0 -f s.xml sail|nothing\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.line);
        TempDir dir;
        const Outcome run = batch(dir, {"-T", sourcePath("examples/ship.json"), "-c", c.line});
        EXPECT_EQ(run.status, c.status);
        EXPECT_EQ(run.out, c.out);
        EXPECT_EQ(run.err, c.err);
        EXPECT_EQ(testsupport::fileExists(dir.file("s.xml")), c.status == 0);
    }
}

}  // namespace
