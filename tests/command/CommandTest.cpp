// The Tessary command run through the host's command line, from scenes built through the host.
#include <gtest/gtest.h>

#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "command/MeshExportCommand.h"
#include "extract/WeldIndex.h"
#include "host/MFnPlugin.h"
#include "host/MGlobal.h"
#include "support/TestSupport.h"
#include "support/WriteFaults.h"
#include "writers/WriteOutcome.h"

#if defined(__SANITIZE_ADDRESS__)
// The out-of-memory test needs a failed allocation to come back as a null pointer, as it does
// without the sanitizer, instead of ending the process.
extern "C" __attribute__((visibility("default"))) const char* __asan_default_options() {
    return "allocator_may_return_null=1";
}
#endif

namespace {

using testsupport::MessageCapture;
using testsupport::TempDir;

// Both golden paths are worked out during static initialization, before the first test body runs,
// so the tests can share them.
const std::string kGoldenXml = testsupport::sourcePath("tests/golden/worked-example.xml");
const std::string kGoldenBinary = testsupport::sourcePath("tests/golden/worked-example.mrf");

// Keeps a path with spaces together as one argument of the command line. Nothing inside the text
// is escaped, so callers must pass text without double quotes.
std::string quoted(const std::string& text) {
    return "\"" + text + "\"";
}

// Sends a whole command line through the host's parser, so flag parsing is tested along with the
// export. The two false arguments switch off MGlobal's display and undo handling.
MStatus run(const std::string& line) {
    return MGlobal::executeCommand(line.c_str(), false, false);
}

// Registers the command once for the whole program, as the plug-in does at load.
class Environment : public ::testing::Environment {
  public:
    // A fatal failure here makes GoogleTest skip the tests, which could not work without the
    // registered command.
    void SetUp() override {
        MFnPlugin plugin(object_, "Orvane", "6.0", "Any");
        ASSERT_TRUE(plugin.registerCommand("Tessary", MeshExportCommand::creator,
                                           MeshExportCommand::newSyntax));
    }
    // A fresh MFnPlugin is attached to the same object_ that SetUp used, because the function set
    // from SetUp ended with that method.
    void TearDown() override {
        MFnPlugin plugin(object_);
        EXPECT_TRUE(plugin.deregisterCommand("Tessary"));
    }

  private:
    // Kept as a member because registration and deregistration must name the same plug-in object.
    MObject object_ = MObject::makePlugin(4040);
};
// The variable exists to make this call run during static initialization, ahead of RUN_ALL_TESTS.
// GoogleTest takes ownership of the Environment and deletes it, so it must not be deleted here.
[[maybe_unused]] const auto* const environment =
    ::testing::AddGlobalTestEnvironment(new Environment);

// Runs the test body from another working directory, and always comes back.
class WorkingDirectory {
  public:
    // A constructor cannot use the fatal ASSERT macros, since they return a value-less result from
    // the enclosing function. The outcome of chdir is therefore stored, and the test must check
    // entered() before it relies on relative paths.
    explicit WorkingDirectory(const std::string& path) {
        char buffer[4096];
        previous_ = getcwd(buffer, sizeof buffer) != nullptr ? buffer : ".";
        entered_ = chdir(path.c_str()) == 0;
    }
    // Going on from the wrong folder would silently redirect the relative paths of later tests,
    // and a destructor has no way to return an error, so the program stops instead.
    ~WorkingDirectory() {
        if (chdir(previous_.c_str()) != 0) {
            std::abort();
        }
    }
    bool entered() const { return entered_; }

  private:
    std::string previous_;
    bool entered_ = false;
};

// What a step in a child hands back: an assertion's failure text, empty when it held.
std::string failureText(const ::testing::AssertionResult& result) {
    return result ? std::string() : std::string(result.message());
}

// Gives every corner a point of its own, so no two corners share a position and the exported size
// grows with count. For count 2 the points run from x = 0 to x = 5 and the polygons are {0, 1, 2}
// and {3, 4, 5}. All corners use normal 0. The triangles are flat lines, which is enough for tests
// of counts and sizes.
host::MeshData triangles(int count) {
    host::MeshData data;
    for (int i = 0; i < 3 * count; ++i) {
        data.points.push_back(MPoint(i, 0, 0));
    }
    data.normals = {MFloatVector(0.0f, 0.0f, 1.0f)};
    for (int p = 0; p < count; ++p) {
        host::addPolygon(data, {3 * p, 3 * p + 1, 3 * p + 2}, {0, 0, 0});
    }
    return data;
}

// Opens a scene whose one mesh is |t|tShape, so the walk has a single candidate and the mesh-count
// warning stays out of the way.
void openMesh(const host::MeshData& data, const host::Transform& placement = {}) {
    host::SceneBuilder builder;
    builder.transform("t", {}, placement).mesh("tShape", {"t"}, data);
    host::openScene(testsupport::build(builder));
}

// --- Arguments --------------------------------------------------------------------------------

struct ArgumentCase {
    // Text placed after "Tessary " exactly as a user would type it, including any quotes.
    const char* arguments;
    const char* file;  // where the export must land, relative to the working folder
    bool xml;
};

TEST(TessaryArguments, FlagsDefaultsAndClamp) {
    const ArgumentCase cases[] = {
        {"", "C:\\Output.mrf", false},
        {"-t 0", "C:\\Output.mrf", true},
        {"-filetype 0", "C:\\Output.mrf", true},
        {"-t 1", "C:\\Output.mrf", false},
        {"-t 2", "C:\\Output.mrf", false},
        {"-t 7", "C:\\Output.mrf", false},
        {"-t 4294967295", "C:\\Output.mrf", false},
        {"-f \"\"", "C:\\Output.mrf", false},
        {"-f \"\" -t 0", "C:\\Output.mrf", true},
        {"-f out.xml -t 1", "out.xml", false},
        {"-filename out.bin -filetype 0", "out.bin", true},
        {"-t 0 -f \"mesh out\"", "mesh out", true},
        {"-f out", "out", false},
    };
    testsupport::openWorkedExample();
    const std::string xml = testsupport::readFile(kGoldenXml);
    const std::string binary = testsupport::readFile(kGoldenBinary);
    ASSERT_FALSE(xml.empty());
    ASSERT_FALSE(binary.empty());

    for (const ArgumentCase& c : cases) {
        SCOPED_TRACE(std::string("Tessary ") + c.arguments);
        TempDir dir;
        {
            WorkingDirectory here(dir.path());
            ASSERT_TRUE(here.entered());
            MessageCapture messages;
            EXPECT_TRUE(run(std::string("Tessary ") + c.arguments));
            std::vector<std::pair<host::MessageKind, std::string>> expected = {
                {host::MessageKind::Info, std::string("Tessary: wrote \"") + c.file + "\" (" +
                                              (c.xml ? "XML" : "binary") +
                                              ", 3 vertices, 1 face, 1 texture)"}};
            if (c.file == std::string(kDefaultFileName)) {
                expected.emplace_back(host::MessageKind::Warning,
                                      "Tessary: no file name given; the mesh was written to "
                                      "\"C:\\Output.mrf\"");
            }
            EXPECT_EQ(messages.messages(), expected);
        }
        EXPECT_EQ(dir.entries(), std::vector<std::string>{c.file});
        EXPECT_EQ(testsupport::readFile(dir.file(c.file)), c.xml ? xml : binary);
    }
}

// Help is shown on the info display, whatever else is given, and nothing is written: not even
// an export that would fail.
TEST(TessaryArguments, HelpWritesNothing) {
    testsupport::openWorkedExample();
    for (const char* arguments :
         {"-h", "-help", "-h -t 0", "-f out.mrf -help", "-h -a hull", "-h nothing"}) {
        SCOPED_TRACE(arguments);
        TempDir dir;
        WorkingDirectory here(dir.path());
        ASSERT_TRUE(here.entered());
        MessageCapture messages;
        EXPECT_TRUE(run(std::string("Tessary ") + arguments));
        ASSERT_FALSE(messages.messages().empty());
        std::string help;
        for (const auto& [kind, text] : messages.messages()) {
            EXPECT_EQ(kind, host::MessageKind::Info);
            help += text + "\n";
        }
        EXPECT_NE(help.find("-f, -filename FILE"), std::string::npos);
        EXPECT_NE(help.find("-a, -all"), std::string::npos);
        EXPECT_NE(help.find("Example: Tessary "), std::string::npos);
        EXPECT_EQ(dir.entries(), std::vector<std::string>{});
    }
}

// --- What is exported ---------------------------------------------------------------------------

TEST(TessaryExport, WorkedExamplesByteForByte) {
    testsupport::openWorkedExample();
    TempDir dir;
    ASSERT_TRUE(run("Tessary -t 0 -f " + quoted(dir.file("hull.xml"))));
    ASSERT_TRUE(run("Tessary -t 1 -f " + quoted(dir.file("hull.mrf"))));
    EXPECT_EQ(testsupport::readFile(dir.file("hull.xml")), testsupport::readFile(kGoldenXml));
    EXPECT_EQ(testsupport::readFile(dir.file("hull.mrf")), testsupport::readFile(kGoldenBinary));
}

// Follows two more points by hand: (0, 1, 0) becomes (0, 2, 0), then (-2, 0, 0), then (-1, 2, 3),
// while (0, 0, 1) lies on the rotation axis and becomes (0, 0, 2), then (1, 2, 5).
TEST(TessaryExport, WorldSpacePositionsAndNormals) {
    host::MeshData data;
    data.points = {MPoint(1, 0, 0), MPoint(0, 1, 0), MPoint(0, 0, 1)};
    data.normals = {MFloatVector(1.0f, 0.0f, 0.0f)};
    host::addPolygon(data, {0, 1, 2}, {0, 0, 0});
    host::Transform placement;
    placement.scale = {2.0, 2.0, 2.0};
    placement.rotate = {0.0, 0.0, 90.0};
    placement.translate = {1.0, 2.0, 3.0};
    openMesh(data, placement);

    TempDir dir;
    ASSERT_TRUE(run("Tessary -f " + quoted(dir.file("out.mrf"))));
    const std::string bytes = testsupport::readFile(dir.file("out.mrf"));
    // The layout is a 12-byte header, 32 bytes per vertex and 12 per triangle, here 12 + 96 + 12 =
    // 120. The fatal check comes first so that the reads below stay inside the string.
    ASSERT_EQ(bytes.size(), 12u + 32u * 3u + 12u);
    // (1, 0, 0) scaled to (2, 0, 0), turned to (0, 2, 0), moved to (1, 4, 3); and so on.
    const float positions[9] = {1, 4, 3, -1, 2, 3, 1, 2, 5};
    for (int i = 0; i < 9; ++i) {
        // A tolerance is needed because the sine and cosine of 90 degrees are not exact in
        // floating point.
        EXPECT_NEAR(testsupport::f32At(bytes, 12 + 4 * i), positions[i], 1e-6) << i;
    }
    const float normal[3] = {0, 1, 0};
    for (int i = 0; i < 3; ++i) {
        // Normals follow the block of positions: 12 + 3 vertices * 12 bytes = 48. The normal turns
        // with the mesh but keeps length 1 in spite of the scale of 2, and the translation leaves
        // it alone.
        EXPECT_NEAR(testsupport::f32At(bytes, 48 + 4 * i), normal[i], 1e-6) << i;
    }
}

TEST(TessaryExport, OnlyTheLastMeshOfTheWalk) {
    // A depth-first walk meets aShape, innerShape and then bShape, whereas a breadth-first one
    // would end on innerShape. The face counts 2, 1 and 3 all differ, so numFaces shows whose
    // geometry was written, independently of the path.
    host::SceneBuilder builder;
    builder.transform("a")
        .mesh("aShape", {"a"}, triangles(2))
        .transform("b")
        .transform("inner", {"b"})
        .mesh("innerShape", {"inner"}, triangles(1))
        .mesh("bShape", {"b"}, triangles(3));
    host::openScene(testsupport::build(builder));
    MessageCapture warnings;  // the warning itself is checked below
    TempDir dir;
    ASSERT_TRUE(run("Tessary -t 0 -f " + quoted(dir.file("out.xml"))));
    const std::string xml = testsupport::readFile(dir.file("out.xml"));
    EXPECT_NE(xml.find("\t<path>|b|bShape</path>\r\n"), std::string::npos);
    EXPECT_NE(xml.find("\t<numFaces>3</numFaces>\r\n"), std::string::npos);
    EXPECT_EQ(xml.find("aShape"), std::string::npos);
    EXPECT_EQ(xml.find("innerShape"), std::string::npos);
}

TEST(TessaryExport, QuadGivesOneTriangleOfItsFirstThreeCorners) {
    host::MeshData data;
    data.points = {MPoint(0, 0, 0), MPoint(1, 0, 0), MPoint(1, 1, 0), MPoint(0, 1, 0)};
    host::addPolygon(data, {0, 1, 2, 3});
    openMesh(data);
    MessageCapture warnings;  // the warning itself is checked below
    TempDir dir;
    ASSERT_TRUE(run("Tessary -f " + quoted(dir.file("out.mrf"))));
    const std::string bytes = testsupport::readFile(dir.file("out.mrf"));
    // Three vertices and one triangle. A fourth vertex would add 32 bytes and a second triangle
    // 12, so the size alone rules out a split quad.
    ASSERT_EQ(bytes.size(), 12u + 32u * 3u + 12u);
    EXPECT_EQ(testsupport::u32At(bytes, 0), 3u);
    EXPECT_EQ(testsupport::u32At(bytes, 4), 1u);
    // Floats 6 and 7 of the position block are x and y of the third vertex, since each vertex
    // takes three floats.
    EXPECT_EQ(testsupport::f32At(bytes, 12 + 4 * 6), 1.0f);  // corner 2 is (1, 1, 0)
    EXPECT_EQ(testsupport::f32At(bytes, 12 + 4 * 7), 1.0f);
    for (int k = 0; k < 3; ++k) {
        // The index table starts after the header and three 32-byte vertices, at byte 108, and
        // must read 0, 1, 2.
        EXPECT_EQ(testsupport::u32At(bytes, 12 + 32 * 3 + 4 * k), static_cast<unsigned>(k));
    }
}

TEST(TessaryExport, UnmappedFaceHasZeroTextureCoordinates) {
    host::MeshData data;
    data.points = {MPoint(0, 0, 0), MPoint(1, 0, 0), MPoint(0, 1, 0), MPoint(1, 1, 0)};
    // The set stores all u values, then all v values, so its pairs are (0.5, 0.25) and (0.75,
    // 0.125). Neither is (0, 0), which keeps mapped corners distinct from unmapped ones.
    data.uvSets = {host::UVSet{"map1", {0.5f, 0.75f}, {0.25f, 0.125f}}};
    host::addPolygon(data, {0, 1, 2}, {}, {{0, 1, 0}});
    // The empty inner list leaves this face without texture coordinates. It shares points 1 and 2
    // with the first face, so those corners could be merged if their coordinates were ignored.
    host::addPolygon(data, {1, 3, 2}, {}, {{}});
    openMesh(data);
    TempDir dir;
    ASSERT_TRUE(run("Tessary -f " + quoted(dir.file("out.mrf"))));
    const std::string bytes = testsupport::readFile(dir.file("out.mrf"));
    const std::uint32_t n = testsupport::u32At(bytes, 0);
    ASSERT_EQ(n, 6u);  // no corner of the unmapped face matches a mapped one
    ASSERT_EQ(bytes.size(), 12u + 32u * n + 24u);
    // Positions and normals take 12 bytes each per vertex, so with six vertices the texture
    // coordinates start at 12 + 144 = 156. The read at +8 is u of vertex 1, which uses pair 1.
    const std::size_t uvBlock = 12 + 24 * n;
    EXPECT_EQ(testsupport::f32At(bytes, uvBlock + 8), 0.75f);
    for (std::size_t i = 3; i < 6; ++i) {
        // Reading the bits as integers demands positive zero; a float comparison would also accept
        // -0.0.
        EXPECT_EQ(testsupport::u32At(bytes, uvBlock + 8 * i), 0u) << i;
        EXPECT_EQ(testsupport::u32At(bytes, uvBlock + 8 * i + 4), 0u) << i;
    }
}

// Pairs of vertices whose hashes agree on the bits the weld's tables hold before they compare
// the vertices themselves. Welded on the hash alone, each pair would become one vertex. Each pair
// was found by hashing a corner for every float from 0.5 on in u (2^25 of them) or in v (2^20),
// sorting by those bits and taking neighbours that agree; a new hash needs a new search.
TEST(TessaryExport, VerticesWhoseHashesCollideStayApart) {
    const auto corner = [](std::uint32_t u, std::uint32_t v) {
        ExportVertex x{};
        x.point = MPoint(0, 0, 0);
        x.normal = MFloatVector(0.0f, 0.0f, 1.0f);
        x.u = testsupport::floatFromBits(u);
        x.v = testsupport::floatFromBits(v);
        return x;
    };
    // Met one right after the other: they agree on the slot's tag and on the recent place.
    const std::uint32_t uA = 0x3FCAC5C6u;
    const std::uint32_t uB = 0x4077C023u;
    const std::uint64_t hashA = WeldIndex::hashOf(corner(uA, 0));
    const std::uint64_t hashB = WeldIndex::hashOf(corner(uB, 0));
    ASSERT_EQ(WeldIndex::slotTag(hashA), WeldIndex::slotTag(hashB))
        << "the pair no longer collides: search for another with the weld's hash";
    ASSERT_EQ(WeldIndex::recentPlace(hashA), WeldIndex::recentPlace(hashB))
        << "the pair no longer collides: search for another with the weld's hash";
    // Met far apart: they agree on the slot's tag only.
    const std::uint32_t vC = 0x3F05AFB5u;
    const std::uint32_t vD = 0x3F0EA2D8u;
    const std::uint64_t hashC = WeldIndex::hashOf(corner(0, vC));
    const std::uint64_t hashD = WeldIndex::hashOf(corner(0, vD));
    ASSERT_EQ(WeldIndex::slotTag(hashC), WeldIndex::slotTag(hashD))
        << "the pair no longer collides: search for another with the weld's hash";
    ASSERT_NE(WeldIndex::recentPlace(hashC), WeldIndex::recentPlace(hashD));

    // The pair C, D around enough polygons that any weld goes through its tables, not a plain
    // scan, and that C has long left every short-lived structure when D comes; each of their
    // corners is a vertex of its own.
    constexpr int kBetween = 2000;
    host::MeshData data;
    data.points = {MPoint(0, 0, 0), MPoint(1, 0, 0), MPoint(0, 1, 0)};
    for (int i = 0; i < 3 * kBetween; ++i) {
        data.points.push_back(MPoint(i + 2, 0, 0));
    }
    data.normals = {MFloatVector(0.0f, 0.0f, 1.0f)};
    const std::vector<float> us = {testsupport::floatFromBits(uA), testsupport::floatFromBits(uB),
                                   0.0f, 0.0f, 0.0f};
    const std::vector<float> vs = {0.0f, 0.0f, 0.0f, testsupport::floatFromBits(vC),
                                   testsupport::floatFromBits(vD)};
    data.uvSets = {host::UVSet{"map1", us, vs}};
    const int firstCornerUV[] = {3, 0, 1, 4};  // of C, A, B and D
    host::addPolygon(data, {0, 1, 2}, {0, 0, 0}, {{firstCornerUV[0], 2, 2}});
    for (int p = 0; p < kBetween; ++p) {
        host::addPolygon(data, {3 + 3 * p, 4 + 3 * p, 5 + 3 * p}, {0, 0, 0}, {{2, 2, 2}});
    }
    for (int k = 1; k < 4; ++k) {
        host::addPolygon(data, {0, 1, 2}, {0, 0, 0}, {{firstCornerUV[k], 2, 2}});
    }
    openMesh(data);
    TempDir dir;
    ASSERT_TRUE(run("Tessary -f " + quoted(dir.file("out.mrf"))));
    const std::string bytes = testsupport::readFile(dir.file("out.mrf"));
    const std::size_t n = testsupport::u32At(bytes, 0);
    ASSERT_EQ(n, 3u * kBetween + 6u);
    ASSERT_EQ(bytes.size(), 12u + 32u * n + 12u * (kBetween + 4u));
    const std::size_t faces = 12 + 32 * n;
    const std::size_t uvs = 12 + 24 * n;
    const std::size_t face[] = {0, kBetween + 1, kBetween + 2, kBetween + 3};
    for (int k = 0; k < 4; ++k) {
        SCOPED_TRACE("face " + std::to_string(face[k]));
        const std::size_t vertex = testsupport::u32At(bytes, faces + 12 * face[k]);
        ASSERT_LT(vertex, n);
        EXPECT_EQ(testsupport::f32At(bytes, uvs + 8 * vertex), us[firstCornerUV[k]]);
        EXPECT_EQ(testsupport::f32At(bytes, uvs + 8 * vertex + 4), vs[firstCornerUV[k]]);
    }
}

TEST(TessaryExport, MeshWithoutPolygonsGivesEmptyTables) {
    host::MeshData data;
    // The point belongs to no polygon and must not reach the file, so all that remains is a header
    // of zero counts.
    data.points = {MPoint(1, 2, 3)};
    openMesh(data);
    TempDir dir;
    ASSERT_TRUE(run("Tessary -f " + quoted(dir.file("out.mrf"))));
    EXPECT_EQ(testsupport::readFile(dir.file("out.mrf")), std::string(12, '\0'));
}

TEST(TessaryExport, SecondRunReplacesTheFirstFileCompletely) {
    // The first export has 50 triangles and the second one, so writing over the old bytes without
    // shortening the file would leave a tail that breaks the comparison.
    openMesh(triangles(50));
    TempDir dir;
    const std::string path = dir.file("out.xml");
    ASSERT_TRUE(run("Tessary -t 0 -f " + quoted(path)));
    testsupport::openWorkedExample();
    ASSERT_TRUE(run("Tessary -t 0 -f " + quoted(path)));
    EXPECT_EQ(testsupport::readFile(path), testsupport::readFile(kGoldenXml));
}

// The file pairs the exported instance's geometry with that instance's own textures.
TEST(TessaryExport, InstancedMeshWritesTheTexturesOfTheExportedInstance) {
    host::SceneBuilder builder;
    builder.transform("left").transform("right").mesh("shape", {"left", "right"}, triangles(1));
    for (const std::string side : {"left", "right"}) {
        // Builds a separate chain of file, lambert and shadingEngine for each side, so the texture
        // name in the output reveals which instance's shading was followed.
        builder.node("file", side + "File")
            .attribute(side + "File", "fileTextureName", side + ".tga")
            .node("lambert", side + "Mat")
            .node("shadingEngine", side + "SG")
            .connect(side + "File.outColor", side + "Mat.color")
            .connect(side + "Mat.outColor", side + "SG.surfaceShader");
    }
    // The last argument is the instance number, in the order of the parents given to mesh: 0 is
    // |left|shape and 1 is |right|shape. The walk meets the right one last.
    builder.member("leftSG", "shape", 0).member("rightSG", "shape", 1);
    host::openScene(testsupport::build(builder));
    TempDir dir;
    ASSERT_TRUE(run("Tessary -t 0 -f " + quoted(dir.file("out.xml"))));
    const std::string xml = testsupport::readFile(dir.file("out.xml"));
    EXPECT_NE(xml.find("\t<path>|right|shape</path>\r\n"), std::string::npos);
    EXPECT_NE(xml.find("\t\t<texture>right.tga</texture>\r\n"), std::string::npos);
    EXPECT_EQ(xml.find("left.tga"), std::string::npos);
}

// Text XML cannot carry is repaired in the document and named in one warning per field; the
// binary file holds no text and warns of nothing.
TEST(TessaryExport, TextXmlCannotCarryIsRepairedWithOneWarningPerField) {
    host::SceneBuilder builder = testsupport::workedExampleBuilder();
    builder.attribute("hullFile", "fileTextureName", "C:/textures/h\xE9lle\x01.tga");
    host::openScene(testsupport::build(builder));
    TempDir dir;
    const std::string xml = dir.file("hull.xml");
    MessageCapture messages;
    ASSERT_TRUE(run("Tessary -t 0 -f " + quoted(xml)));
    ASSERT_TRUE(run("Tessary -t 1 -f " + quoted(dir.file("hull.mrf"))));
    const std::vector<std::pair<host::MessageKind, std::string>> expected = {
        {host::MessageKind::Warning,
         "Tessary: texture file name 1 in \"" + xml +
             "\" held characters XML cannot carry (not UTF-8, or control characters); they were "
             "written as U+FFFD"},
        {host::MessageKind::Info,
         "Tessary: wrote \"" + xml + "\" (XML, 3 vertices, 1 face, 1 texture)"},
        {host::MessageKind::Info, "Tessary: wrote \"" + dir.file("hull.mrf") +
                                      "\" (binary, 3 vertices, 1 face, 1 texture)"}};
    EXPECT_EQ(messages.messages(), expected);
    EXPECT_NE(testsupport::readFile(xml).find(
                  "\t\t<texture>C:/textures/h\xEF\xBF\xBDlle\xEF\xBF\xBD.tga</texture>\r\n"),
              std::string::npos);
    if (const auto errors = testsupport::xmllintErrors(xml)) {
        EXPECT_EQ(*errors, "");
    }
}

TEST(TessaryExport, SceneWithoutMeshFailsAndWritesNothing) {
    host::SceneBuilder builder;
    builder.transform("empty");
    host::openScene(testsupport::build(builder));
    TempDir dir;
    MessageCapture messages;
    EXPECT_FALSE(run("Tessary -f " + quoted(dir.file("out.mrf"))));
    // The total count and the error list are checked together, so the one message shown must be
    // the error and no warning can hide beside it.
    ASSERT_EQ(messages.messages().size(), 1u);
    EXPECT_EQ(messages.errors(),
              std::vector<std::string>{"Tessary: the scene has no mesh to export"});
    EXPECT_TRUE(dir.entries().empty());
}

// --- Warnings -----------------------------------------------------------------------------------

// The worked example's hull with the given polygons (corner lists over its three points and two
// more), after `others` paths of another mesh that the walk meets first.
host::Scene hullScene(const std::vector<std::vector<int>>& polygons, int others) {
    const host::MeshData example = testsupport::workedExampleMesh();
    host::MeshData data;
    data.points = example.points;
    data.points.insert(data.points.end(), {MPoint(1, 1, 1), MPoint(-1, 0.5, 0)});
    data.normals = example.normals;
    data.uvSets = example.uvSets;
    for (const std::vector<int>& corners : polygons) {
        std::vector<int> uvs;
        for (const int v : corners) {
            uvs.push_back(v % 3);
        }
        host::addPolygon(data, corners, std::vector<int>(corners.size(), 0), {uvs});
    }
    host::SceneBuilder builder;
    for (int i = 0; i < others; ++i) {
        builder.transform("other" + std::to_string(i));
    }
    if (others > 0) {
        std::vector<std::string> parents;
        for (int i = 0; i < others; ++i) {
            parents.push_back("other" + std::to_string(i));
        }
        builder.mesh("otherShape", parents, triangles(2));
    }
    testsupport::addWorkedExampleHull(builder, data);
    return testsupport::build(builder);
}

struct ExportRun {
    MStatus status;
    std::vector<std::pair<host::MessageKind, std::string>> messages;
    std::string xml;
    std::string binary;
};

ExportRun exportBoth(host::Scene scene) {
    host::openScene(std::move(scene));
    TempDir dir;
    ExportRun result;
    MessageCapture messages;
    result.status = run("Tessary -t 0 -f " + quoted(dir.file("out.xml")));
    if (result.status) {
        result.status = run("Tessary -t 1 -f " + quoted(dir.file("out.mrf")));
    }
    // The line per file written is checked on its own.
    for (const auto& message : messages.messages()) {
        if (message.first != host::MessageKind::Info) {
            result.messages.push_back(message);
        }
    }
    result.xml = testsupport::readFile(dir.file("out.xml"));
    result.binary = testsupport::readFile(dir.file("out.mrf"));
    return result;
}

struct WarningCase {
    const char* name;
    std::vector<std::vector<int>> polygons;
    int others;                         // paths of another mesh before the hull
    std::vector<std::string> warnings;  // shown once per export, in this order
};

// Each warning names what the export leaves out, and nothing else changes: the files are those
// of the same hull alone with every polygon cut to its first three corners.
TEST(TessaryWarnings, OneLineEachAndTheSameFiles) {
    const std::string meshes =
        "Tessary: the scene has 3 meshes; only the last one the walk meets is exported: "
        "|hull|hullShape; choose with objects (Tessary -f FILE hullShape) or -a for all";
    const WarningCase cases[] = {
        {"none", {{0, 1, 2}}, 0, {}},
        {"two meshes",
         {{0, 1, 2}},
         1,
         {"Tessary: the scene has 2 meshes; only the last one the walk meets is exported: "
          "|hull|hullShape; choose with objects (Tessary -f FILE hullShape) or -a for all"}},
        {"an instanced mesh counts per path", {{0, 1, 2}}, 2, {meshes}},
        {"a quad",
         {{0, 1, 2, 3}},
         0,
         {"Tessary: 1 of 1 polygons have more than three corners; only their first three are "
          "exported"}},
        {"some of several",
         {{0, 1, 2, 3}, {1, 2, 3}, {0, 2, 3, 4, 1}},
         0,
         {"Tessary: 2 of 3 polygons have more than three corners; only their first three are "
          "exported"}},
        {"both",
         {{2, 1, 0}, {0, 1, 2, 3, 4}},
         2,
         {meshes,
          "Tessary: 1 of 2 polygons have more than three corners; only their first three are "
          "exported"}},
    };
    for (const WarningCase& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<std::vector<int>> cut;
        for (const std::vector<int>& corners : c.polygons) {
            cut.emplace_back(corners.begin(), corners.begin() + 3);
        }
        const ExportRun reference = exportBoth(hullScene(cut, 0));
        ASSERT_TRUE(reference.status);
        ASSERT_TRUE(reference.messages.empty());
        ASSERT_FALSE(reference.binary.empty());

        const ExportRun warned = exportBoth(hullScene(c.polygons, c.others));
        EXPECT_TRUE(warned.status);
        std::vector<std::pair<host::MessageKind, std::string>> expected;
        for (int file = 0; file < 2; ++file) {
            for (const std::string& warning : c.warnings) {
                expected.emplace_back(host::MessageKind::Warning, warning);
            }
        }
        EXPECT_EQ(warned.messages, expected);
        EXPECT_EQ(warned.xml, reference.xml);
        EXPECT_EQ(warned.binary, reference.binary);
    }
    const ExportRun none = exportBoth(hullScene({{0, 1, 2}}, 3));
    EXPECT_EQ(none.xml, testsupport::readFile(kGoldenXml));
    EXPECT_EQ(none.binary, testsupport::readFile(kGoldenBinary));
}

// --- Faults --------------------------------------------------------------------------------------

// The command's words for a write that failed with outcome.
std::string couldNotWrite(const std::string& path, const WriteOutcome& outcome) {
    std::string why = outcome.reason;
    if (outcome.kind == WriteOutcome::Kind::FolderNotWritable) {
        why = "the folder \"" + outcome.path + "\" cannot be written (" + outcome.reason + ")";
    } else if (outcome.kind == WriteOutcome::Kind::LinkNotFollowed) {
        why = "the symbolic link \"" + outcome.path +
              "\" is not followed: it is in a sticky folder that everyone may write, and "
              "belongs neither to this user nor to the folder's owner";
    }
    return "Tessary: could not write \"" + path + "\": " + why;
}

// One failed export: a failure status and exactly the one error expected.
::testing::AssertionResult failsWith(const std::string& line, const std::string& error) {
    // Returns a result instead of asserting, because some callers run in a child process, where a
    // recorded GoogleTest failure would never reach the parent. They pass the result to report().
    MessageCapture messages;
    const MStatus status = run(line);
    if (status) {
        return ::testing::AssertionFailure() << line << " succeeded";
    }
    // The count rejects extra messages of other kinds, and the list comparison checks both the
    // kind and the exact text.
    if (messages.messages().size() != 1 || messages.errors() != std::vector<std::string>{error}) {
        auto failure = ::testing::AssertionFailure() << line << " showed:";
        for (const auto& message : messages.messages()) {
            failure << "\n  " << message.second;
        }
        return failure << "\nexpected the one error:\n  " << error;
    }
    return ::testing::AssertionSuccess();
}

// Each of the writers' faults, met by the command in a child prepared for it, in both formats:
// the command fails with the one error that names the file and the writer's reason, and leaves
// the folder (and whatever else the fault watches) as the fault's set-up left it.
TEST(TessaryFaults, EachWriteFaultGivesOneErrorAndLeavesAllAsItWas) {
    testsupport::openWorkedExample();
    std::string skipped;
    for (const testsupport::WriteFault& fault : testsupport::writeFaults()) {
        for (const std::string type : {"0", "1"}) {
            SCOPED_TRACE(fault.name + ", -t " + type);
            TempDir dir;
            WriteOutcome expected;
            const std::string target = fault.setUp(dir, expected);
            const std::string before = testsupport::stateOf(dir.path(), fault.watched);
            const std::string line = "Tessary -t " + type + " -f " + quoted(target);
            const testsupport::ChildResult child = testsupport::inChild([&] {
                if (target.empty() || !fault.prepare()) {
                    return std::string("S");
                }
                return failureText(failsWith(line, couldNotWrite(target, expected)));
            });
            if (child.text == "S") {
                skipped += (skipped.empty() ? "" : "; ") + fault.name + ": " + fault.skipReason;
                continue;
            }
            EXPECT_TRUE(child.ended);
            EXPECT_EQ(child.text, "");
            EXPECT_EQ(testsupport::stateOf(dir.path(), fault.watched), before);
        }
    }
    if (!skipped.empty()) {
        GTEST_SKIP() << testsupport::skipReason("write faults not made here: " + skipped);
    }
}

std::size_t addressSpaceInUse() {
    // The first field of statm is the total program size in pages, and stoull stops at the space
    // after it. Multiplying by the page size gives bytes.
    const std::string statm = testsupport::readFile("/proc/self/statm");
    return std::stoull(statm) * static_cast<std::size_t>(sysconf(_SC_PAGESIZE));
}

// The tables of a large mesh cannot be had under an address-space limit just above what the
// process already uses.
TEST(TessaryFaults, OutOfMemoryNamesTheMeshAndWritesNothing) {
    host::MeshData data;
    data.points = {MPoint(0, 0, 0), MPoint(1, 0, 0), MPoint(0, 1, 0)};
    data.normals = {MFloatVector(0.0f, 0.0f, 1.0f)};
    for (int p = 0; p < 400000; ++p) {
        host::addPolygon(data, {0, 1, 2}, {0, 0, 0});
    }
    host::SceneBuilder builder;
    builder.transform("hull").mesh("hullShape", {"hull"}, data);
    host::openScene(testsupport::build(builder));
    TempDir dir;
    const std::string path = dir.file("out.mrf");
    const std::string line = "Tessary -f " + quoted(path);
    const testsupport::ChildResult child = testsupport::inChild([&] {
        // Room for the host's small arrays, not for 1.2 million welded vertices.
        const rlim_t cap = addressSpaceInUse() + (16u << 20);
        const rlimit limit{cap, cap};
        if (setrlimit(RLIMIT_AS, &limit) != 0) {
            return std::string("cannot set an address-space limit");
        }
        return failureText(failsWith(line, "Tessary: not enough memory to export \"hullShape\""));
    });
    EXPECT_TRUE(child.ended);
    EXPECT_EQ(child.text, "");
    EXPECT_TRUE(dir.entries().empty());
}

}  // namespace
