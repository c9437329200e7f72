// The JSON scene writer against the reader: what is written reads back to the same scene, every
// number bit for bit.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <sstream>
#include <string>
#include <vector>

#include "scenefiles/JsonScene.h"
#include "scenefiles/JsonSceneWriter.h"
#include "scenefiles/SceneFile.h"
#include "support/TestSupport.h"

namespace {

using testsupport::bitsOf;

// The first difference between two scenes, in words; empty when they are the same.
class Differ {
  public:
    // Walks both scenes in step and keeps only the first difference, since same() ignores
    // everything after it. diff_ and where_ are not reset here, so each comparison needs a fresh
    // Differ. Unequal node or connection counts are recorded first, and the loops over them stop
    // at the shorter side, so neither list is indexed past its end.
    std::string compare(const host::Scene& a, const host::Scene& b) {
        same(a.nodes.size(), b.nodes.size(), "node count");
        for (std::size_t i = 0; i < a.nodes.size() && i < b.nodes.size() && diff_.empty(); ++i) {
            node(a.nodes[i], b.nodes[i]);
        }
        same(a.worldChildren, b.worldChildren, "world children");
        same(a.connections.size(), b.connections.size(), "connection count");
        for (std::size_t i = 0; i < a.connections.size() && i < b.connections.size(); ++i) {
            const host::Connection& x = a.connections[i];
            const host::Connection& y = b.connections[i];
            same(x.sourceNode, y.sourceNode, "connection source");
            same(x.sourceAttribute, y.sourceAttribute, "connection source attribute");
            same(x.destinationNode, y.destinationNode, "connection destination");
            same(x.destinationAttribute, y.destinationAttribute, "connection destination plug");
        }
        return diff_;
    }

  private:
    // The first difference wins: once diff_ is set, later calls leave it alone, so callers need
    // not stop early. Writing !(x == y) asks only for operator== of the compared type.
    template <typename T>
    void same(const T& x, const T& y, const std::string& what) {
        if (diff_.empty() && !(x == y)) {
            diff_ = where_ + what;
        }
    }
    // Numbers are compared by their bits, because == would call a NaN different from itself and -0
    // equal to 0. The float overload keeps a float from being widened to double first.
    void real(double x, double y, const std::string& what) { same(bitsOf(x), bitsOf(y), what); }
    void real(float x, float y, const std::string& what) { same(bitsOf(x), bitsOf(y), what); }

    // Sets the prefix from the first scene's name, and it covers mesh() too, so a message reads
    // "node shape: normal y". transform and mesh are dereferenced for every node whatever its
    // type, so both must be present even on a lambert or a file node.
    void node(const host::Node& a, const host::Node& b) {
        where_ = "node " + a.name + ": ";
        same(a.name, b.name, "name");
        same(a.typeName, b.typeName, "type name");
        same(a.type, b.type, "type");
        same(a.parents, b.parents, "parents");
        same(a.children, b.children, "children");
        same(a.isDag, b.isDag, "isDag");
        same(a.attributes.size(), b.attributes.size(), "attribute count");
        for (std::size_t i = 0; i < a.attributes.size() && i < b.attributes.size(); ++i) {
            same(a.attributes[i].name, b.attributes[i].name, "attribute name");
            same(a.attributes[i].kind, b.attributes[i].kind, "attribute kind");
            same(a.attributes[i].text, b.attributes[i].text, "attribute text");
            real(a.attributes[i].number, b.attributes[i].number, "attribute number");
        }
        // A matrix on one side only is a difference of its own; the elements are compared only
        // when both sides have one.
        same(a.transform->matrix.has_value(), b.transform->matrix.has_value(), "matrix given");
        for (std::size_t i = 0; i < 16 && a.transform->matrix && b.transform->matrix; ++i) {
            real((*a.transform->matrix)[i], (*b.transform->matrix)[i], "matrix");
        }
        // The parts are compared even when a matrix is given, so they too must come back
        // unchanged.
        for (std::size_t i = 0; i < 3; ++i) {
            real(a.transform->translate[i], b.transform->translate[i], "translate");
            real(a.transform->rotate[i], b.transform->rotate[i], "rotate");
            real(a.transform->scale[i], b.transform->scale[i], "scale");
        }
        mesh(*a.mesh, *b.mesh);
        same(a.members.size(), b.members.size(), "member count");
        for (std::size_t i = 0; i < a.members.size() && i < b.members.size(); ++i) {
            same(a.members[i].mesh, b.members[i].mesh, "member mesh");
            same(a.members[i].instance, b.members[i].instance, "member instance");
            // An absent face list is not equal to an empty one, so losing that distinction counts
            // as a difference.
            same(a.members[i].faces, b.members[i].faces, "member faces");
        }
    }

    void mesh(const host::MeshData& a, const host::MeshData& b) {
        same(a.points.size(), b.points.size(), "point count");
        for (std::size_t i = 0; i < a.points.size() && i < b.points.size(); ++i) {
            real(a.points[i].x, b.points[i].x, "point x");
            real(a.points[i].y, b.points[i].y, "point y");
            real(a.points[i].z, b.points[i].z, "point z");
            real(a.points[i].w, b.points[i].w, "point w");
        }
        same(a.normals.size(), b.normals.size(), "normal count");
        for (std::size_t i = 0; i < a.normals.size() && i < b.normals.size(); ++i) {
            real(a.normals[i].x, b.normals[i].x, "normal x");
            real(a.normals[i].y, b.normals[i].y, "normal y");
            real(a.normals[i].z, b.normals[i].z, "normal z");
        }
        same(a.uvSets.size(), b.uvSets.size(), "UV set count");
        for (std::size_t s = 0; s < a.uvSets.size() && s < b.uvSets.size(); ++s) {
            same(a.uvSets[s].name, b.uvSets[s].name, "UV set name");
            same(a.uvSets[s].us.size(), b.uvSets[s].us.size(), "UV count");
            // The length of us bounds the reading of both arrays, so each set must hold as many vs
            // as us.
            for (std::size_t i = 0; i < a.uvSets[s].us.size() && i < b.uvSets[s].us.size(); ++i) {
                real(a.uvSets[s].us[i], b.uvSets[s].us[i], "u");
                real(a.uvSets[s].vs[i], b.uvSets[s].vs[i], "v");
            }
        }
        same(a.currentUVSet, b.currentUVSet, "current UV set");
        same(a.intermediateObject, b.intermediateObject, "intermediate object");
        // Indices are integers, so whole lists go through == and a difference names the list, not
        // the position in it.
        same(a.polygonStarts, b.polygonStarts, "polygon starts");
        same(a.vertices, b.vertices, "polygon vertices");
        same(a.normalIndices, b.normalIndices, "polygon normals");
        same(a.uvIndices.size(), b.uvIndices.size(), "UV index sets");
        for (std::size_t s = 0; s < a.uvIndices.size() && s < b.uvIndices.size(); ++s) {
            same(a.uvIndices[s].mapped, b.uvIndices[s].mapped, "mapped polygons");
            same(a.uvIndices[s].corners, b.uvIndices[s].corners, "polygon UVs");
        }
    }

    std::string where_;
    // Empty as long as nothing differs; same() also reads it to know whether a difference is
    // already recorded.
    std::string diff_;
};

std::string written(const host::Scene& scene) {
    std::ostringstream out;
    scenefiles::writeJsonScene(scene, out);
    return out.str();
}

// Writes scene, reads it back and compares; a second write gives the same text.
void expectRoundTrip(const host::Scene& scene, const std::string& label) {
    const std::string text = written(scene);
    const host::SceneResult back = scenefiles::parseJsonScene(text, label + ".json");
    // The message is evaluated only when the assertion fails, so error() is dereferenced only when
    // there is no scene. A failure leaves just this function, and a loop that called it goes on to
    // its next file.
    ASSERT_NE(back.scene(), nullptr) << label << ": " << host::describe(*back.error()) << "\n"
                                     << text;
    EXPECT_EQ(Differ().compare(scene, *back.scene()), "") << label;
    // Differ sees only the fields it names; equal text also shows that anything else the writer
    // puts out came back from the reader.
    EXPECT_EQ(written(*back.scene()), text) << label;
}

TEST(JsonSceneWriter, FilesReadBackToTheSameScene) {
    // The OBJ and glTF files are read in their own format, written as JSON and parsed back, so the
    // writer also meets scenes that did not start as JSON.
    const std::vector<std::string> files = {"examples/hull.json", "examples/ship.json",
                                            "examples/crate.obj", "tests/data/fleet.gltf"};
    for (const std::string& file : files) {
        const scenefiles::SceneRead read = scenefiles::readScene(testsupport::sourcePath(file));
        ASSERT_NE(read.scene(), nullptr) << file << ": " << host::describe(*read.error());
        expectRoundTrip(*read.scene(), file);
    }
}

// What a file rarely holds: numbers at the edges of their precision, NaNs of either sign,
// infinities, -0, w other than 1, a transform by parts, instances, unmapped corners, a second
// UV set as the current one, an intermediate object, a number attribute, a generic node that grows
// an attribute through a connection, and names that need escaping.
TEST(JsonSceneWriter, EdgeNumbersAndStructuresReadBack) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const float fnan = std::numeric_limits<float>::quiet_NaN();
    const float finf = std::numeric_limits<float>::infinity();
    host::MeshData mesh;
    // 1e-310 lies below the smallest normal double, about 2.2e-308, and nextafter(1.0, 2.0) is 1 +
    // 2^-52, which needs 17 significant digits (1.0000000000000002) to read back as itself.
    mesh.points = {MPoint(0.1, -0.0, 1e-310, 2.5), MPoint(std::nextafter(1.0, 2.0), 1e300, 0),
                   MPoint(-std::copysign(nan, 1.0), std::numeric_limits<double>::infinity(), 3),
                   MPoint(1.0 / 3.0, -1.0 / 3.0, 0)};
    // 1e-45f becomes the smallest float above zero, 2^-149. 16777217 is 2^24 + 1, which a float
    // cannot hold, so the value stored and expected back is 16777216.
    mesh.normals = {MFloatVector(std::copysign(fnan, -1.0f), -finf, 1e-45f),
                    MFloatVector(0.1f, -0.0f, 16777217.0f)};
    mesh.uvSets = {host::UVSet{"map1", {0.5f, 0.25f}, {1.0f / 3.0f, 0.0f}},
                   host::UVSet{"paint", {0.125f}, {-0.0f}}};
    mesh.currentUVSet = 1;
    // One index list per UV set, in the order of uvSets; -1 marks a corner without a UV. The set
    // "paint" has a single UV, so 0 is its only valid index.
    host::addPolygon(mesh, {0, 1, 2, 3}, {0, 1, 0, 1}, {{0, -1, 1, -1}, {0, 0, 0, 0}});
    // The empty list leaves the whole triangle out of "map1", while the -1 in the second list
    // leaves out one corner of a mapped polygon. The two cases must stay distinct after reading.
    host::addPolygon(mesh, {3, 2, 1}, {1, 1, 1}, {{}, {0, -1, 0}});
    // Copied once the polygons are in, so the two meshes differ in nothing but the flag.
    host::MeshData history = mesh;
    history.intermediateObject = true;

    host::Transform byParts;
    byParts.translate = {1, -0.0, 1e-7};
    byParts.rotate = {90, 0, 45.5};
    byParts.scale = {1, 2, 0.1};
    host::Transform matrix;
    // The identity with 0.1, 0.2 and 0.3 in elements 12 to 14, none of which is exact in binary.
    matrix.matrix = std::array<double, 16>{1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0.1, 0.2, 0.3, 1};
    host::SceneBuilder builder;
    // "shape" has two parents and so two instances: instance 1 gives only face 1, the triangle, to
    // paintSG, while instance 0 is a member without a face list. In the texture name the dot ends
    // the \x01 escape, as it is no hex digit, so a single control character follows "name".
    builder.transform("left", {}, byParts)
        .transform("right", {}, matrix)
        .mesh("shape", {"left", "right"}, mesh)
        .mesh("shapeOrig", {"left"}, history)
        .node("lambert", "paint")
        .node("shadingEngine", "paintSG")
        .node("file", "paintFile")
        .node("remap", "helper")
        .attribute("paintFile", "fileTextureName", "C:\\maps\\\"odd\"\tname\x01.png")
        .attribute("helper", "gain", 0.1)
        .attribute("helper", "note", "text")
        .connect("paint.outColor", "paintSG.surfaceShader")
        .connect("paintFile.outColor", "paint.color")
        .connect("helper.output", "paintFile.fileTextureName")
        .member("paintSG", "shape", 1, std::vector<unsigned int>{1})
        .member("paintSG", "shape", 0);
    const host::Scene scene = testsupport::build(builder);
    expectRoundTrip(scene, "edges");

    // The comparison itself sees a zero's sign.
    host::Scene changed = scene;
    // The value was -0.0f, which == would call equal to 0.0f. The check also needs a copied Scene
    // to have meshes of its own: with a shared mesh both sides would change together.
    changed.nodes[*changed.find("shape")].mesh->normals[1].y = 0.0f;
    EXPECT_EQ(Differ().compare(scene, changed), "node shape: normal y");
    // Starting again from scene undoes the normal's change, so the flag is the only difference
    // left to report.
    changed = scene;
    changed.nodes[*changed.find("shapeOrig")].mesh->intermediateObject = false;
    EXPECT_EQ(Differ().compare(scene, changed), "node shapeOrig: intermediate object");
}

}  // namespace
