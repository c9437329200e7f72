// tessary-batch run as a child process, as a user or a pipeline runs it.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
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
Outcome runIn(const std::string& cwd, const std::string& program,
              const std::vector<std::string>& args) {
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

Outcome batch(const TempDir& dir, const std::vector<std::string>& args) {
    return runIn(dir.path(), TESSARY_BATCH, args);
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
    const Outcome run = batch(dir, c.args);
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
        ExitCase{"RunStopsAtTheFailingLine",
                 {kHull, "-c", "Tessary -f first.mrf", "-c", "NoSuchCommand", "-c",
                  "Tessary -f third.mrf"},
                 1,
                 "tessary-batch: line 2 failed: NoSuchCommand\n",
                 "third.mrf"},
        ExitCase{"HostMessagesKeepTheirPrefix", {kHull, "-c", "Tessary -bogus"}, 1, "// Error: "},
        ExitCase{"UnknownOption", {"-x", kHull}, 2, "tessary-batch: unknown option \"-x\""},
        ExitCase{"NoScene", {"-c", "Tessary"}, 2, "tessary-batch: no scene file given"},
        ExitCase{"TwoScenes", {kHull, "other.json"}, 2, "more than one scene given"},
        ExitCase{"MissingValue", {kHull, "-c"}, 2, "option \"-c\" needs a value"},
        ExitCase{"NoSuchPlugin",
                 {kHull, "-p", "missing.so", "-c", "Tessary"},
                 2,
                 "tessary-batch: cannot load plug-in \"missing.so\": No such file or directory\n"},
        ExitCase{"NotAPlugin", {kHull, "-p", "fake.so"}, 2, "cannot load plug-in \"./fake.so\""}),
    [](const ::testing::TestParamInfo<ExitCase>& info) { return info.param.label; });

TEST(Batch, VersionAndHelp) {
    TempDir dir;
    const Outcome version = batch(dir, {"--version"});
    EXPECT_EQ(version.status, 0);
    EXPECT_EQ(version.out, "tessary-batch 6.0\n");
    const Outcome help = batch(dir, {"-h"});
    EXPECT_EQ(help.status, 0);
    EXPECT_EQ(help.out.rfind("usage: tessary-batch [options] SCENE [-c LINE]...\n", 0), 0u);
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
    EXPECT_EQ(nowhere.err, "tessary-batch: cannot write the scene to \"no/such/folder.json\"\n");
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
