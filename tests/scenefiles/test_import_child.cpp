// The importer's child process: the binary form it hands over, which the parent must check like
// any outside input, read through a real child's pipe and from memory.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/time.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "scenefiles/ImportChild.h"
#include "scenefiles/ImportHandOver.h"
#include "support/TestSupport.h"

namespace {

using childprocess::ChildInput;
using childprocess::ChildRun;
using testsupport::noChildLeft;
using testsupport::writeText;

scenefiles::ImportResult sampleImport() {
    scenefiles::ImportedScene scene;
    scenefiles::ImportedScene::Node transform;
    transform.kind = scenefiles::ImportedScene::NodeKind::Transform;
    transform.name = "part";
    transform.matrix = {1, 0, 0, 0, 0, -0.0, 1, 0, 0, 1, 0, 0, 3, 4, 5, 1};
    scene.nodes.push_back(transform);
    scenefiles::ImportedScene::Node mesh;
    mesh.kind = scenefiles::ImportedScene::NodeKind::Mesh;
    mesh.name = "partShape";
    mesh.parent = "part";
    mesh.mesh.points = {MPoint(0, 0, 0), MPoint(1, 0, 0), MPoint(1, 1, 0), MPoint(0, 1, 0.5)};
    mesh.mesh.normals = {MFloatVector(0, 0, 1)};
    mesh.mesh.sizes = {4, 3};
    mesh.mesh.vertices = {0, 1, 2, 3, 0, 2, 3};
    mesh.mesh.normalIndices = {0, 0, 0, 0, 0, 0, 0};
    mesh.mesh.uvSets.push_back({"map1", {0, 1, 0.25f}, {0, 0, 1}, {0, 1}, {0, 1, 2}});
    scene.nodes.push_back(mesh);
    scenefiles::ImportedScene::Node lambert;
    lambert.type = "lambert";
    lambert.name = "paint";
    scene.nodes.push_back(lambert);
    scenefiles::ImportedScene::Node engine;
    engine.type = "shadingEngine";
    engine.name = "paintSG";
    scene.nodes.push_back(engine);
    scenefiles::ImportedScene::Node file;
    file.type = "file";
    file.name = "paintFile";
    scene.nodes.push_back(file);
    scene.attributes.push_back({"paintFile", "fileTextureName", "maps/paint.png"});
    scene.connections = {{"paint.outColor", "paintSG.surfaceShader"},
                         {"paintFile.outColor", "paint.color"}};
    scene.members.push_back({"paintSG", "partShape", false, {1}});
    scene.filesRead = {"in.obj", "in dir/in.mtl"};
    return scenefiles::ImportResult(std::move(scene));
}

// Why the parent refused a form ("" for one it took): the text inside "the importer's answer is
// garbled (...)".
std::string problemOf(const scenefiles::ImportResult& r) {
    const std::string prefix = "the importer's answer is garbled (";
    const host::SceneError* error = r.error();
    if (error == nullptr || error->what.rfind(prefix, 0) != 0) {
        return "";
    }
    return error->what.substr(prefix.size(), error->what.size() - prefix.size() - 1);
}

// The points a decoded mesh holds, as the float triples they were sent as.
std::vector<float> floatsOf(const std::vector<MPoint>& points) {
    std::vector<float> floats;
    for (const MPoint& p : points) {
        EXPECT_EQ(p.w, 1.0);
        floats.insert(floats.end(),
                      {static_cast<float>(p.x), static_cast<float>(p.y), static_cast<float>(p.z)});
    }
    return floats;
}

// An answer far larger than a pipe holds reads back whole while the child writes it, in pieces
// as the reader takes arrays, also when a signal interrupts the parent's every wait (a handler
// without SA_RESTART, a fast timer).
constexpr std::size_t kLargeAnswer = 48 << 20;

TEST(ImportChild, LargeAnswersDoNotFillThePipe) {
    scenefiles::ImportResult sample = sampleImport();
    std::vector<MPoint>& points = sample.scene()->nodes[1].mesh.points;
    points.clear();
    for (std::size_t i = 0; i < kLargeAnswer / sizeof(float) / 3 + 2; ++i) {
        points.emplace_back(static_cast<float>(3 * i % 1000003),
                            static_cast<float>((3 * i + 1) % 1000003),
                            static_cast<float>((3 * i + 2) % 1000003), 1.0);
    }
    struct sigaction tick {};
    tick.sa_handler = [](int) {};
    struct sigaction before {};
    ASSERT_EQ(::sigaction(SIGALRM, &tick, &before), 0);
    const itimerval often{{0, 200}, {0, 200}};
    ASSERT_EQ(::setitimer(ITIMER_REAL, &often, nullptr), 0);
    scenefiles::ImportResult back = scenefiles::garbledAnswer("f", "not read");
    const ChildRun run = childprocess::runInChild(
        [&sample](int fd) { writeText(fd, scenefiles::encodeImport(sample)); }, {},
        [&](ChildInput& input) { back = scenefiles::decodeImport(input, 0, "f"); });
    const itimerval off{};
    ::setitimer(ITIMER_REAL, &off, nullptr);
    ::sigaction(SIGALRM, &before, nullptr);
    EXPECT_EQ(run.end, ChildRun::End::Exited) << run.what;
    EXPECT_EQ(run.status, 0);
    ASSERT_EQ(problemOf(back), "");
    ASSERT_TRUE(back.scene());
    EXPECT_TRUE(floatsOf(back.scene()->nodes[1].mesh.points) == floatsOf(points));
    EXPECT_TRUE(noChildLeft());
}

TEST(ImportChild, TheFormReadsBackToTheSameScene) {
    const std::string bytes = scenefiles::encodeImport(sampleImport());
    scenefiles::ImportResult back = scenefiles::decodeImport(bytes, "in.obj");
    ASSERT_EQ(problemOf(back), "");
    ASSERT_TRUE(back.scene());
    // Encoding is deterministic, so the same bytes mean the same content.
    EXPECT_EQ(scenefiles::encodeImport(back), bytes);
    EXPECT_EQ(back.scene()->filesRead, (std::vector<std::string>{"in.obj", "in dir/in.mtl"}));

    const scenefiles::SceneRead built =
        scenefiles::buildImportedScene(std::move(*back.scene()), "in.obj");
    ASSERT_NE(built.scene(), nullptr);
    const host::Scene& scene = *built.scene();
    const host::MeshData& mesh = *scene.nodes[*scene.find("partShape")].mesh;
    ASSERT_EQ(mesh.polygonCount(), 2u);
    EXPECT_EQ(host::polygonLists(mesh, 1).vertices, (std::vector<int>{0, 2, 3}));
    EXPECT_TRUE(host::polygonLists(mesh, 0).uvs[0].empty());
    EXPECT_EQ(host::polygonLists(mesh, 1).uvs[0], (std::vector<int>{0, 1, 2}));
    EXPECT_EQ(testsupport::bitsOf((*scene.nodes[0].transform->matrix)[5]), 1ULL << 63);

    const scenefiles::ImportResult error =
        host::SceneError{host::SceneError::Kind::IndexRange, "", 0, "a", "far out"};
    back = scenefiles::decodeImport(scenefiles::encodeImport(error), "in.obj");
    ASSERT_TRUE(back.error());
    EXPECT_EQ(host::describe(*back.error()), "in.obj: node \"a\": far out");
}

// Both forms of corner lists (the point indices themselves, or a list of their own) read back,
// and so do arrays longer than the piece the reader takes at a time.
TEST(ImportChild, CompactFormsReadBackExactly) {
    for (const bool sameCorners : {true, false}) {
        for (const bool large : {false, true}) {
            scenefiles::ImportResult sample = sampleImport();
            scenefiles::FlatMesh& mesh = sample.scene()->nodes[1].mesh;
            if (sameCorners) {
                mesh.normalIndices = mesh.vertices;
                mesh.uvSets[0].mapped = {1, 1};
                mesh.uvSets[0].corners = mesh.vertices;
            }
            if (large) {
                // Several pieces and a part of one.
                mesh.points.clear();
                for (std::size_t i = 0; i < 100003; ++i) {
                    const float x = static_cast<float>(3 * i) * 0.5f;
                    mesh.points.emplace_back(x, x + 0.5f, x + 1.0f, 1.0);
                }
            }
            const std::string bytes = scenefiles::encodeImport(sample);
            const scenefiles::ImportResult back = scenefiles::decodeImport(bytes, "f");
            ASSERT_EQ(problemOf(back), "");
            const scenefiles::FlatMesh& got = back.scene()->nodes[1].mesh;
            EXPECT_EQ(floatsOf(got.points), floatsOf(mesh.points));
            EXPECT_EQ(got.vertices, mesh.vertices);
            EXPECT_EQ(got.normalIndices, mesh.normalIndices);
            EXPECT_EQ(got.uvSets[0].corners, mesh.uvSets[0].corners);
            EXPECT_EQ(got.uvSets[0].mapped, mesh.uvSets[0].mapped);
            if (large) {
                const scenefiles::ImportResult cut =
                    scenefiles::decodeImport(bytes.substr(0, bytes.size() / 2), "f");
                EXPECT_EQ(problemOf(cut), "the bytes end inside points");
                EXPECT_FALSE(cut.scene());
            }
        }
    }
}

// Points arrive as float triples or not at all: a form whose point list, and every length and
// size that tells of it, is one float short is refused.
TEST(ImportChild, PointsThatAreNotTriplesAreNotRead) {
    std::string bytes = scenefiles::encodeImport(sampleImport());
    // The sample mesh's lengths (12 point floats, 1 normal, 2 polygons, 7 corners, 7 normal
    // indices, 1 UV set and that set's four), then the points' own count and floats.
    const std::uint64_t lengths[] = {12, 1, 2, 7, 7, 1, 3, 3, 2, 3, 12};
    const std::size_t at =
        bytes.find(std::string(reinterpret_cast<const char*>(lengths), sizeof lengths));
    ASSERT_NE(at, std::string::npos);
    const auto put = [&bytes](std::size_t where, std::uint64_t value) {
        bytes.replace(where, sizeof value, reinterpret_cast<const char*>(&value), sizeof value);
    };
    std::uint64_t size = 0;
    std::memcpy(&size, bytes.data(), sizeof size);
    put(0, size - sizeof(float));
    put(at, 11);
    put(at + 10 * sizeof(std::uint64_t), 11);
    bytes.erase(at + 11 * sizeof(std::uint64_t) + 11 * sizeof(float), sizeof(float));
    const scenefiles::ImportResult back = scenefiles::decodeImport(bytes, "f");
    EXPECT_EQ(problemOf(back), "the point list is not made of triples");
    EXPECT_FALSE(back.scene());
}

// Announced lengths whose bytes would wrap around when added up are refused as lengths, however
// large the form claims to be.
TEST(ImportChild, AnnouncedLengthsThatWrapAreRefused) {
    std::string bytes = scenefiles::encodeImport(sampleImport());
    // The sample mesh's lengths: 12 point floats, 1 normal, 2 polygons, 7 corners, 7 normal
    // indices, 1 UV set.
    const std::uint64_t lengths[] = {12, 1, 2, 7, 7, 1};
    const std::size_t at =
        bytes.find(std::string(reinterpret_cast<const char*>(lengths), sizeof lengths));
    ASSERT_NE(at, std::string::npos);
    const std::uint64_t claimed = std::uint64_t{1} << 62;
    const std::uint64_t normals = 0x1555555555555556u;  // 12 of them wrap round to 8 bytes
    bytes.replace(0, sizeof claimed, reinterpret_cast<const char*>(&claimed), sizeof claimed);
    bytes.replace(at + 8, sizeof normals, reinterpret_cast<const char*>(&normals), sizeof normals);
    const scenefiles::ImportResult back = scenefiles::decodeImport(bytes, "f");
    EXPECT_EQ(problemOf(back), "a mesh's arrays run past the end");
    EXPECT_FALSE(back.scene());
}

// Every cut of the form, and every byte of it changed, gives a problem or a scene the builder
// checks; none reads past the bytes or asks for memory beyond their size (the sanitizer builds
// would see it).
TEST(ImportChild, ShortOrGarbledFormsAreRefused) {
    const std::string bytes = scenefiles::encodeImport(sampleImport());
    for (std::size_t cut = 0; cut < bytes.size(); ++cut) {
        const scenefiles::ImportResult r = scenefiles::decodeImport(bytes.substr(0, cut), "f");
        EXPECT_NE(problemOf(r), "") << cut;
    }
    EXPECT_EQ(problemOf(scenefiles::decodeImport(bytes + "x", "f")),
              "bytes follow the end of the form");

    for (std::size_t at = 0; at < bytes.size(); ++at) {
        for (const unsigned char flip : {0x01, 0x80, 0xff}) {
            std::string garbled = bytes;
            garbled[at] = static_cast<char>(garbled[at] ^ flip);
            scenefiles::ImportResult r = scenefiles::decodeImport(garbled, "f");
            EXPECT_EQ(r.error() != nullptr, r.scene() == nullptr);
            if (r.scene()) {
                // Whatever got through is checked again when the scene is built.
                const scenefiles::SceneRead built =
                    scenefiles::buildImportedScene(std::move(*r.scene()), "f");
                EXPECT_NE(built.scene() != nullptr, built.error() != nullptr);
            }
        }
    }
}

// Forms that are whole and well-made but for one claim, as a faulty child could send them: each
// is refused with its own reason, however consistent the rest.
TEST(ImportChild, FormsWithOneFalseClaimAreRefused) {
    const std::string bytes = scenefiles::encodeImport(sampleImport());
    std::uint64_t announced = 0;
    std::memcpy(&announced, bytes.data(), sizeof announced);
    ASSERT_EQ(announced, bytes.size() - sizeof announced);
    // The one member's flag follows its set's and its mesh's names, the last name in the form.
    const std::size_t flag = bytes.rfind("partShape") + std::strlen("partShape");
    ASSERT_EQ(bytes.at(flag), '\0');

    const auto withSize = [&](std::uint64_t size) {
        std::string changed = bytes;
        std::memcpy(&changed[0], &size, sizeof size);
        return changed;
    };
    const auto withFlag = [&](char value) {
        std::string changed = bytes;
        changed[flag] = value;
        return changed;
    };
    const struct {
        const char* name;
        std::string form;
        const char* problem;
    } cases[] = {
        {"a size one byte larger than the form", withSize(announced + 1),
         "the form is shorter than its announced size"},
        {"a size far larger than the form", withSize(announced + 4096),
         "the form is shorter than its announced size"},
        {"a member flag of 2", withFlag(2), "a member is neither whole nor faces"},
        {"a member flag of 255", withFlag('\xff'), "a member is neither whole nor faces"},
    };
    for (const auto& c : cases) {
        const scenefiles::ImportResult back = scenefiles::decodeImport(c.form, "f");
        EXPECT_EQ(problemOf(back), c.problem) << c.name;
        EXPECT_FALSE(back.scene()) << c.name;
    }
    // The flag's two meanings both read back.
    const scenefiles::ImportResult whole = scenefiles::decodeImport(withFlag(1), "f");
    ASSERT_EQ(problemOf(whole), "");
    ASSERT_TRUE(whole.scene());
    EXPECT_TRUE(whole.scene()->members.at(0).whole);
}

// Arrays that disagree with each other, as a faulty child could send them: each is an error for
// the mesh, never a read outside an array.
TEST(ImportChild, MeshArraysThatDisagreeAreRefused) {
    using Mesh = scenefiles::FlatMesh;
    const std::vector<std::pair<const char*, std::function<void(Mesh&)>>> cases = {
        {"sizes beyond the corners",
         [](Mesh& m) {
             m.sizes = {4, 4};
         }},
        {"a size that wraps around",
         [](Mesh& m) {
             m.sizes = {4, 0xffffffffu, 4};
         }},
        {"fewer corners than sizes", [](Mesh& m) { m.vertices.pop_back(); }},
        {"normal indices short", [](Mesh& m) { m.normalIndices.pop_back(); }},
        {"a polygon missing in a UV set", [](Mesh& m) { m.uvSets[0].mapped.pop_back(); }},
        {"UV indices short", [](Mesh& m) { m.uvSets[0].corners.pop_back(); }},
        {"a point index outside", [](Mesh& m) { m.vertices[2] = 4; }},
        {"a UV index outside", [](Mesh& m) { m.uvSets[0].corners[0] = 3; }},
        {"a polygon of two corners",
         [](Mesh& m) {
             m.sizes = {2, 5};
         }},
    };
    for (const auto& [name, change] : cases) {
        scenefiles::ImportResult sample = sampleImport();
        change(sample.scene()->nodes[1].mesh);
        const scenefiles::SceneRead built =
            scenefiles::buildImportedScene(std::move(*sample.scene()), "in.obj");
        EXPECT_EQ(built.scene(), nullptr) << name;
        ASSERT_NE(built.error(), nullptr) << name;
        EXPECT_EQ(built.error()->file, "in.obj") << name;
        EXPECT_EQ(built.error()->node, "partShape") << name;
    }
}

}  // namespace
