// Other applications' scene files through the importer, mapped onto the scene model.
#include <gtest/gtest.h>

#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "PolygonCases.h"
#include "SceneLookup.h"
#include "host/scene/SceneError.h"
#include "scenefiles/ImportConversion.h"
#include "scenefiles/JsonSceneWriter.h"
#include "scenefiles/SceneFile.h"
#include "support/TestSupport.h"

namespace {

using host::SceneError;

std::vector<std::string> names(const host::Scene& scene, const std::vector<unsigned int>& nodes) {
    std::vector<std::string> out;
    for (const unsigned int n : nodes) {
        out.push_back(scene.nodes[n].name);
    }
    return out;
}

// "source.attribute -> destination.attribute" for each connection.
std::vector<std::string> connections(const host::Scene& scene) {
    std::vector<std::string> out;
    for (const host::Connection& c : scene.connections) {
        out.push_back(scene.nodes[c.sourceNode].name + "." + c.sourceAttribute + " -> " +
                      scene.nodes[c.destinationNode].name + "." + c.destinationAttribute);
    }
    return out;
}

std::string attributeText(const host::Node& node, const std::string& name) {
    for (const host::Attribute& a : node.attributes) {
        if (a.name == name) {
            return a.text;
        }
    }
    return "<none>";
}

std::vector<std::vector<int>> corners(const host::MeshData& mesh) {
    std::vector<std::vector<int>> out;
    for (std::size_t p = 0; p < mesh.polygonCount(); ++p) {
        out.push_back(host::polygonLists(mesh, p).vertices);
    }
    return out;
}

host::Scene imported(const std::string& path) {
    auto result = scenefiles::readScene(path);
    if (!result.scene()) {
        ADD_FAILURE() << host::describe(*result.error());
        return {};
    }
    return std::move(*result.scene());
}

// Quads and a triangle over two materials (wood, metal, wood again), a line, and an object
// without normals that takes the current material along.
const char* const kBoxObj = R"(mtllib box.mtl
o lid
v 0 0 0
v 1 0 0
v 1 1 0
v 0 1 0
v 0 0 1
v 1 0 1
vt 0 0
vt 1 0
vt 1 1
vt 0 1
vn 0 0 1
vn 0 -1 0
usemtl wood
f 1/1/1 2/2/1 3/3/1 4/4/1
usemtl metal
f 1/1/2 2/2/2 6/3/2 5/4/2
usemtl wood
f 1/1/1 3/3/1 4/4/1
l 1 2
o plain
v 0 0 5
v 2 0 5
v 0 2 5
f 7 8 9
)";
const char* const kBoxMtl = R"(newmtl wood
Kd 0.8 0.6 0.4
map_Kd maps/wood grain.png

newmtl metal
Kd 0.5 0.5 0.5
)";

TEST(ImportedScene, ObjQuadsAndMaterials) {
    testsupport::TempDir dir;
    testsupport::writeFile(dir.file("box.obj"), kBoxObj);
    testsupport::writeFile(dir.file("box.mtl"), kBoxMtl);
    const host::Scene scene = imported(dir.file("box.obj"));

    // The importer's root stands for the file: the objects sit at the world.
    EXPECT_EQ(names(scene, scene.worldChildren), (std::vector<std::string>{"lid", "plain"}));
    EXPECT_EQ(names(scene, nodeNamed(scene, "lid").children),
              (std::vector<std::string>{"lidShape"}));

    // The importer splits the object per material run and gives every corner its own vertex;
    // the runs come back together in order, polygons kept as polygons, the line left out.
    const host::MeshData& lid = *nodeNamed(scene, "lidShape").mesh;
    EXPECT_EQ(corners(lid),
              (std::vector<std::vector<int>>{{0, 1, 2, 3}, {4, 5, 6, 7}, {8, 9, 10}}));
    ASSERT_EQ(lid.points.size(), 13u);
    EXPECT_EQ(lid.points[6].x, 1.0);  // v 6 of the metal quad
    EXPECT_EQ(lid.points[6].z, 1.0);
    EXPECT_EQ(lid.points[6].w, 1.0);
    ASSERT_EQ(lid.normals.size(), 13u);
    EXPECT_EQ(lid.normals[5].y, -1.0f);
    EXPECT_EQ(host::polygonLists(lid, 1).normals, (std::vector<int>{4, 5, 6, 7}));
    ASSERT_EQ(lid.uvSets.size(), 1u);
    EXPECT_EQ(lid.uvSets[0].name, "map1");
    EXPECT_EQ(host::polygonLists(lid, 2).uvs[0], (std::vector<int>{8, 9, 10}));
    EXPECT_EQ(lid.uvSets[0].us[9], 1.0f);  // vt 3 of the triangle
    EXPECT_EQ(lid.uvSets[0].vs[9], 1.0f);

    // No normals in the file: the host's flat normal, one per polygon.
    const host::MeshData& plain = *nodeNamed(scene, "plainShape").mesh;
    ASSERT_EQ(plain.normals.size(), 1u);
    EXPECT_EQ(plain.normals[0].z, 1.0f);

    // One shading engine per material, in order of first use, holding that material's faces.
    const host::Node& woodSG = nodeNamed(scene, "woodSG");
    const host::Node& metalSG = nodeNamed(scene, "metalSG");
    EXPECT_LT(*scene.find("woodSG"), *scene.find("metalSG"));
    ASSERT_EQ(woodSG.members.size(), 2u);
    EXPECT_EQ(scene.nodes[woodSG.members[0].mesh].name, "lidShape");
    EXPECT_EQ(woodSG.members[0].faces, (std::optional<std::vector<unsigned int>>{{0, 2}}));
    EXPECT_EQ(scene.nodes[woodSG.members[1].mesh].name, "plainShape");
    EXPECT_FALSE(woodSG.members[1].faces.has_value());  // the whole shape
    ASSERT_EQ(metalSG.members.size(), 1u);
    EXPECT_EQ(metalSG.members[0].faces, (std::optional<std::vector<unsigned int>>{{1}}));

    EXPECT_EQ(nodeNamed(scene, "wood").typeName, "lambert");
    EXPECT_EQ(attributeText(nodeNamed(scene, "woodFile"), "fileTextureName"),
              "maps/wood grain.png");
    EXPECT_FALSE(scene.find("metalFile").has_value());
    EXPECT_FALSE(scene.find("DefaultMaterial").has_value());  // unused materials are left out
    EXPECT_EQ(connections(scene), (std::vector<std::string>{
                                      "wood.outColor -> woodSG.surfaceShader",
                                      "woodFile.outColor -> wood.color",
                                      "metal.outColor -> metalSG.surfaceShader",
                                  }));
}

TEST(ImportedScene, GltfHierarchyBecomesTransforms) {
    const host::Scene scene = imported(testsupport::sourcePath("tests/data/fleet.gltf"));

    // Two root nodes: the importer gathers them under a root of its own, which is left out.
    EXPECT_EQ(names(scene, scene.worldChildren), (std::vector<std::string>{"ship", "buoy"}));
    EXPECT_EQ(names(scene, nodeNamed(scene, "ship").children),
              (std::vector<std::string>{"hull", "mast"}));
    EXPECT_EQ(names(scene, nodeNamed(scene, "hull").children),
              (std::vector<std::string>{"hullShape"}));

    // glTF's column-major matrix array is, read row by row, the row-vector matrix.
    const std::array<double, 16> hull = {2, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 5, 1};
    EXPECT_EQ(nodeNamed(scene, "hull").transform->matrix, hull);
    const std::array<double, 16> ship = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 10, 0, 0, 1};
    EXPECT_EQ(nodeNamed(scene, "ship").transform->matrix, ship);
    const auto& buoy = *nodeNamed(scene, "buoy").transform->matrix;  // a quarter turn about y
    EXPECT_NEAR(buoy[2], -1.0, 1e-6);
    EXPECT_NEAR(buoy[8], 1.0, 1e-6);
    EXPECT_EQ(buoy[14], 4.0);

    // Both primitives of the hull's mesh make one shape, one polygon each, over two materials.
    const host::MeshData& hullShape = *nodeNamed(scene, "hullShape").mesh;
    EXPECT_EQ(corners(hullShape), (std::vector<std::vector<int>>{{0, 1, 2}, {3, 4, 5}}));
    EXPECT_EQ(hullShape.points[1].x, 2.0);
    EXPECT_EQ(hullShape.normals[3].x, 1.0f);
    ASSERT_EQ(hullShape.uvSets.size(), 1u);
    EXPECT_EQ(host::polygonLists(hullShape, 0).uvs[0], (std::vector<int>{0, 1, 2}));
    EXPECT_TRUE(
        host::polygonLists(hullShape, 1).uvs[0].empty());  // the second primitive has no UVs
    // The importer moves glTF's top-left UV origin to the bottom left: v becomes 1 - v.
    EXPECT_EQ(hullShape.uvSets[0].vs[0], 1.0f);
    EXPECT_EQ(hullShape.uvSets[0].vs[2], 0.0f);

    const host::Node& paintSG = nodeNamed(scene, "paintSG");
    const host::Node& steelSG = nodeNamed(scene, "steelSG");
    ASSERT_EQ(paintSG.members.size(), 1u);
    EXPECT_EQ(paintSG.members[0].faces, (std::optional<std::vector<unsigned int>>{{0}}));
    ASSERT_EQ(steelSG.members.size(), 2u);
    EXPECT_EQ(steelSG.members[0].faces, (std::optional<std::vector<unsigned int>>{{1}}));
    EXPECT_EQ(scene.nodes[steelSG.members[1].mesh].name, "mastShape");
    EXPECT_FALSE(steelSG.members[1].faces.has_value());
    EXPECT_EQ(attributeText(nodeNamed(scene, "paintFile"), "fileTextureName"),
              "textures/paint.png");
}

TEST(ImportedScene, NamesAreMadeSafeAndUnique) {
    testsupport::TempDir dir;
    // An object named like another's shape, a name with a dot, one starting with a digit, and
    // a material named like an object.
    testsupport::writeFile(dir.file("names.mtl"), "newmtl part\nKd 1 1 1\n");
    testsupport::writeFile(
        dir.file("names.obj"),
        "mtllib names.mtl\nv 0 0 0\nv 1 0 0\nv 0 1 0\nusemtl part\n"
        "o part\nf 1 2 3\no partShape\nf 1 2 3\no a.b\nf 1 2 3\no 2x\nf 1 2 3\n");
    const host::Scene scene = imported(dir.file("names.obj"));
    EXPECT_EQ(names(scene, scene.worldChildren),
              (std::vector<std::string>{"part", "partShape1", "a_b", "_2x"}));
    EXPECT_EQ(names(scene, nodeNamed(scene, "part").children),
              (std::vector<std::string>{"partShape"}));
    EXPECT_EQ(names(scene, nodeNamed(scene, "partShape1").children),
              (std::vector<std::string>{"partShape1Shape"}));
    EXPECT_EQ(nodeNamed(scene, "part1").typeName, "lambert");
    EXPECT_EQ(nodeNamed(scene, "partSG").typeName, "shadingEngine");
}

// A glTF file of root nodes with these names and nothing else.
std::string gltfOfNodes(const std::vector<std::string>& nodeNames) {
    std::string nodes;
    std::string roots;
    for (std::size_t i = 0; i < nodeNames.size(); ++i) {
        nodes += std::string(i == 0 ? "" : ",") + "{\"name\":\"" + nodeNames[i] + "\"}";
        roots += (i == 0 ? "" : ",") + std::to_string(i);
    }
    return "{\"asset\":{\"version\":\"2.0\"},\"scene\":0,\"scenes\":[{\"nodes\":[" + roots +
           "]}],\"nodes\":[" + nodes + "]}";
}

// The first free number of a base, also when the file itself holds a numbered name, and for
// thousands of nodes of one name.
TEST(ImportedScene, DuplicateNamesTakeTheFirstFreeNumber) {
    testsupport::TempDir dir;
    testsupport::writeFile(dir.file("dup.gltf"),
                           gltfOfNodes({"dup", "dup", "dup2", "dup", "dup1", "dup1"}));
    const host::Scene scene = imported(dir.file("dup.gltf"));
    EXPECT_EQ(names(scene, scene.worldChildren),
              (std::vector<std::string>{"dup", "dup1", "dup2", "dup3", "dup11", "dup12"}));

    const std::size_t count = 16000;
    testsupport::writeFile(dir.file("many.gltf"),
                           gltfOfNodes(std::vector<std::string>(count, "n")));
    const host::Scene many = imported(dir.file("many.gltf"));
    ASSERT_EQ(many.worldChildren.size(), count);
    EXPECT_EQ(many.nodes[many.worldChildren[1]].name, "n1");
    EXPECT_EQ(many.nodes[many.worldChildren[count - 1]].name, "n" + std::to_string(count - 1));
}

// Each polygon's triangles, as the positions of their corners.
std::vector<std::vector<std::array<double, 3>>> trianglePositions(const host::MeshData& mesh) {
    std::vector<std::vector<std::array<double, 3>>> out;
    for (std::size_t p = 0; p < mesh.polygonCount(); ++p) {
        std::vector<std::array<double, 3>> corners;
        for (const int v : host::polygonLists(mesh, p).vertices) {
            const MPoint& point = mesh.points[static_cast<std::size_t>(v)];
            corners.push_back({point.x, point.y, point.z});
        }
        out.push_back(corners);
    }
    return out;
}

// The same convex and concave polygons from a JSON scene and from an OBJ file: the same
// triangles in the same order, and the same faces in each shading engine.
TEST(ImportedScene, TriangulatedLikeTheJsonScene) {
    testsupport::TempDir dir;
    testsupport::writeFile(dir.file("cut.json"), polygoncases::jsonScene());
    testsupport::writeFile(dir.file("cut.obj"), polygoncases::objFile());
    testsupport::writeFile(dir.file("cut.mtl"), polygoncases::mtlFile());
    scenefiles::ReadOptions triangulate;
    triangulate.triangulate = true;
    const auto json = scenefiles::readScene(dir.file("cut.json"), triangulate);
    const auto obj = scenefiles::readScene(dir.file("cut.obj"), triangulate);
    ASSERT_NE(json.scene(), nullptr) << host::describe(*json.error());
    ASSERT_NE(obj.scene(), nullptr) << host::describe(*obj.error());
    const auto fromJson = trianglePositions(*nodeNamed(*json.scene(), "cutShape").mesh);
    EXPECT_EQ(fromJson.size(), 17u);
    EXPECT_EQ(trianglePositions(*nodeNamed(*obj.scene(), "cutShape").mesh), fromJson);
    for (const char* set : {"aSG", "bSG"}) {
        EXPECT_EQ(nodeNamed(*obj.scene(), set).members[0].faces,
                  nodeNamed(*json.scene(), set).members[0].faces)
            << set;
    }
    // Without the option the importer keeps the polygons.
    const host::Scene whole = imported(dir.file("cut.obj"));
    EXPECT_EQ(nodeNamed(whole, "cutShape").mesh->polygonCount(), 5u);
}

// Two primitives of one triangle, each with its own material whose colour texture is an image
// held in the file, and a third material whose texture is a file beside it.
std::string embeddedTexturesGltf() {
    const std::string triangle =
        "data:application/octet-stream;base64,AAAAAAAAAAAAAAAAAACAPwAAAAAAAAAAAAAAAAAAgD8AAAAA";
    const std::string image = "data:image/png;base64,iVBORw0KGgoAAAAAAAAAAAAAAAAAAAAA";
    std::string primitives;
    for (int m = 0; m < 3; ++m) {
        primitives += std::string(m == 0 ? "" : ",") + R"({"attributes": {"POSITION": 0}, )" +
                      R"("material": )" + std::to_string(m) + "}";
    }
    std::string materials;
    for (int m = 0; m < 3; ++m) {
        materials += std::string(m == 0 ? "" : ",") + R"({"name": "skin)" + std::to_string(m) +
                     R"(", "pbrMetallicRoughness": {"baseColorTexture": {"index": )" +
                     std::to_string(m) + "}}}";
    }
    return R"({"asset": {"version": "2.0"}, "scene": 0, "scenes": [{"nodes": [0]}],
        "nodes": [{"name": "tri", "mesh": 0}],
        "meshes": [{"primitives": [)" +
           primitives + R"(]}],
        "materials": [)" +
           materials + R"(],
        "textures": [{"source": 0}, {"source": 1}, {"source": 2}],
        "images": [{"uri": ")" +
           image + R"("}, {"uri": ")" + image + R"("}, {"uri": "paint.png"}],
        "buffers": [{"byteLength": 36, "uri": ")" +
           triangle + R"("}],
        "bufferViews": [{"buffer": 0, "byteLength": 36}],
        "accessors": [{"bufferView": 0, "componentType": 5126, "count": 3, "type": "VEC3",
                       "min": [0, 0, 0], "max": [1, 1, 0]}]})";
}

// One warning for the textures that have no file name, none for a file without them.
TEST(ImportedScene, EmbeddedTexturesAreNamedAsTheImporterNamesThem) {
    testsupport::TempDir dir;
    testsupport::writeFile(dir.file("skin.gltf"), embeddedTexturesGltf());
    testsupport::writeFile(dir.file("box.obj"), kBoxObj);
    testsupport::writeFile(dir.file("box.mtl"), kBoxMtl);
    // The warnings come with the scene read, for the program to show; the reader shows nothing.
    testsupport::MessageCapture messages;
    {
        scenefiles::SceneRead read = scenefiles::readScene(dir.file("skin.gltf"));
        ASSERT_TRUE(read.scene()) << host::describe(*read.error());
        const host::Scene& scene = *read.scene();
        EXPECT_EQ(attributeText(nodeNamed(scene, "skin0File"), "fileTextureName"), "*0");
        EXPECT_EQ(attributeText(nodeNamed(scene, "skin1File"), "fileTextureName"), "*1");
        EXPECT_EQ(attributeText(nodeNamed(scene, "skin2File"), "fileTextureName"), "paint.png");
        const std::vector<std::string> expected = {
            "\"" + dir.file("skin.gltf") +
            "\": 2 textures are embedded in the file and exported under the importer's "
            "names for them, not file names: \"*0\", \"*1\""};
        EXPECT_EQ(read.warnings, expected);
    }
    // No texture of the box is embedded: the one warning is for its line.
    const scenefiles::SceneRead box = scenefiles::readScene(dir.file("box.obj"));
    const std::vector<std::string> expected = {"\"" + dir.file("box.obj") +
                                               "\": 1 line is left out: the host's meshes hold "
                                               "polygons only"};
    EXPECT_EQ(box.warnings, expected);
    EXPECT_TRUE(messages.messages().empty());
}

// The scene as text, every number bit for bit.
std::string sceneText(const scenefiles::SceneRead& result) {
    if (!result.scene()) {
        ADD_FAILURE() << host::describe(*result.error());
        return {};
    }
    std::ostringstream text;
    scenefiles::writeJsonScene(*result.scene(), text);
    return text.str();
}

// An object whose material runs have normals and one that has none: the host's flat normal is
// made for the latter's polygons only.
const char* const kMixedNormalsObj = R"(mtllib box.mtl
o mix
v 0 0 0
v 1 0 0
v 1 1 0
v 0 1 1
vn 0 0 1
usemtl wood
f 1//1 2//1 3//1
usemtl metal
f 1 3 4
usemtl wood
f 2//1 3//1 4//1
)";

// The child sends the importer's own arrays where this process copies them: the scenes are the
// same, for shapes made of several meshes with normals, without, and of both kinds.
TEST(ImportedScene, TheChildImportsWhatThisProcessImports) {
    testsupport::TempDir dir;
    testsupport::writeFile(dir.file("box.obj"), kBoxObj);
    testsupport::writeFile(dir.file("mix.obj"), kMixedNormalsObj);
    testsupport::writeFile(dir.file("box.mtl"), kBoxMtl);
    testsupport::writeFile(dir.file("cut.obj"), polygoncases::objFile());
    testsupport::writeFile(dir.file("cut.mtl"), polygoncases::mtlFile());
    testsupport::writeFile(dir.file("skin.gltf"), embeddedTexturesGltf());
    for (const char* file : {"box.obj", "mix.obj", "cut.obj", "skin.gltf"}) {
        testsupport::MessageCapture messages;
        const scenefiles::SceneRead inChild = scenefiles::readScene(dir.file(file));
        const scenefiles::SceneRead inProcess = scenefiles::importScene(dir.file(file));
        EXPECT_NE(sceneText(inChild), "") << file;
        EXPECT_EQ(sceneText(inChild), sceneText(inProcess)) << file;
        EXPECT_EQ(inChild.warnings, inProcess.warnings) << file;
    }
    const host::Scene mix = imported(dir.file("mix.obj"));
    const host::MeshData& mesh = *nodeNamed(mix, "mixShape").mesh;
    EXPECT_EQ(mesh.normals.size(), 7u);  // 3 + 1 flat + 3
    EXPECT_EQ(host::polygonLists(mesh, 1).normals, (std::vector<int>{3, 3, 3}));
}

TEST(ImportedScene, ErrorsNameTheFile) {
    testsupport::TempDir dir;
    const auto missing = scenefiles::readScene(dir.file("gone.obj"));
    ASSERT_TRUE(missing.error());
    EXPECT_EQ(missing.error()->kind, SceneError::Kind::Io);
    EXPECT_EQ(missing.error()->file, dir.file("gone.obj"));

    testsupport::writeFile(dir.file("broken.gltf"), "{ \"asset\": ");
    const auto broken = scenefiles::readScene(dir.file("broken.gltf"));
    ASSERT_TRUE(broken.error());
    EXPECT_FALSE(broken.scene());
    EXPECT_EQ(broken.error()->kind, SceneError::Kind::Syntax);
    EXPECT_EQ(host::describe(*broken.error()).rfind(dir.file("broken.gltf") + ": ", 0), 0u);
}

}  // namespace
