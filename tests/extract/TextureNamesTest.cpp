// Texture discovery, each case a small scene reached through the host.
#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "extract/TextureNames.h"
#include "host/MDagPath.h"
#include "host/MFnMesh.h"
#include "support/TestSupport.h"

namespace {

// A mesh of four triangles, so that sets can hold some of its faces.
host::MeshData fourTriangles() {
    // The points serve only to make the mesh valid; what the cases use is the face numbering, 0 to
    // 3.
    host::MeshData data;
    data.points = {MPoint(0, 0, 0), MPoint(1, 0, 0), MPoint(0, 1, 0), MPoint(1, 1, 0)};
    // The four faces share the same three corners and point 3 stays unused. Sets name faces by
    // index, so the overlap does no harm.
    for (int p = 0; p < 4; ++p) {
        host::addPolygon(data, {0, 1, 2});
    }
    return data;
}

// The names are fixed here: the cases put faces of "m" into sets, so renaming the mesh means
// changing each member call. A scene from here has no shading at all until a case adds it.
host::SceneBuilder meshScene() {
    host::SceneBuilder builder;
    builder.transform("t").mesh("m", {"t"}, fourTriangles());
    return builder;
}

// set <- material.outColor, material.color <- file.outColor, file named fileName.
void shade(host::SceneBuilder& b, const std::string& set, const std::string& material,
           const std::string& file, const std::string& fileName) {
    b.node("shadingEngine", set).node("lambert", material).node("file", file);
    // An empty fileName is still written to the attribute. A node whose attribute was never
    // written is a different state, so the case for it builds its nodes by hand instead of calling
    // shade.
    b.attribute(file, "fileTextureName", fileName);
    b.connect(file + ".outColor", material + ".color");
    b.connect(material + ".outColor", set + ".surfaceShader");
}

// The results in standard types, taken out of the host's array so that they can be compared with
// ==. The count is kept apart from names because discovery reports it on its own and the two could
// disagree.
struct Found {
    std::vector<std::string> names;
    std::uint32_t count = 0;
};

// Runs discovery on the scene's last mesh, starting from tables that hold stale entries.
Found discover(const host::SceneBuilder& builder) {
    // The scene has to be open first: lastMeshPath takes no scene and looks in the one that is
    // open.
    host::openScene(testsupport::build(builder));
    const MDagPath path = testsupport::lastMeshPath();
    MFnMesh mesh(path);
    MStringArray texNames;
    // With one stale name and a count of 5, a discovery that appended to its tables, or left them
    // alone when it found nothing, would fail even the cases that expect no names.
    texNames.append("stale.tga");
    std::uint32_t texCount = 5;
    collectTextureNames(mesh, texNames, texCount);

    Found found;
    found.count = texCount;
    for (unsigned int i = 0; i < texNames.length(); ++i) {
        found.names.push_back(texNames[i].asChar());
    }
    return found;
}

// One row of the table: scene adds shading to a fresh meshScene, and expected holds the names in
// the order the sets are visited, repeats included.
struct TextureCase {
    const char* name;
    std::function<void(host::SceneBuilder&)> scene;
    std::vector<std::string> expected;
};

// Functions, not finished scenes, so that each row states only what it adds to the common mesh.
std::vector<TextureCase> textureCases() {
    using B = host::SceneBuilder;
    return {
        {"no set", [](B&) {}, {}},
        {"one set with a file",
         [](B& b) {
             shade(b, "sg", "mat", "file", "a.tga");
             b.member("sg", "m");
         },
         {"a.tga"}},
        {"two sets: only the first is visited",
         [](B& b) {
             shade(b, "sg1", "mat1", "file1", "one.tga");
             shade(b, "sg2", "mat2", "file2", "two.tga");
             // The sets split the faces between them, 0 and 1 here, 2 and 3 in the other. Both
             // have a file, so the missing two.tga comes from the visiting rule and not from a gap
             // in the network.
             b.member("sg1", "m", 0, std::vector<unsigned int>{0, 1});
             b.member("sg2", "m", 0, std::vector<unsigned int>{2, 3});
         },
         {"one.tga"}},
        {"three sets: two names",
         [](B& b) {
             shade(b, "sg1", "mat1", "file1", "one.tga");
             shade(b, "sg2", "mat2", "file2", "two.tga");
             shade(b, "sg3", "mat3", "file3", "three.tga");
             b.member("sg1", "m", 0, std::vector<unsigned int>{0});
             b.member("sg2", "m", 0, std::vector<unsigned int>{1});
             // This set is shaded just like the other two, yet three.tga is not expected: of
             // several sets the last is not visited. A set that holds the whole mesh alone, as in
             // the case with one file, is visited.
             b.member("sg3", "m", 0, std::vector<unsigned int>{2, 3});
         },
         {"one.tga", "two.tga"}},
        {"no file texture in the network",
         [](B& b) {
             // The network is complete from the colour to the set, but its source is not a file
             // node, so the search runs to its end and finds nothing.
             b.node("shadingEngine", "sg").node("lambert", "mat").node("tint", "n");
             b.connect("n.outColor", "mat.color");
             b.connect("mat.outColor", "sg.surfaceShader");
             b.member("sg", "m");
         },
         {}},
        {"nothing connected into the set's surfaceShader; later sets still visited",
         [](B& b) {
             b.node("shadingEngine", "bare");
             shade(b, "sg2", "mat2", "file2", "two.tga");
             // Closes the list so that sg2 is not the last set. Without it sg2 would be skipped by
             // the visiting rule and the case could not show that discovery goes on past "bare".
             b.node("shadingEngine", "last");
             b.member("bare", "m", 0, std::vector<unsigned int>{0});
             b.member("sg2", "m", 0, std::vector<unsigned int>{1});
             b.member("last", "m", 0, std::vector<unsigned int>{2, 3});
         },
         {"two.tga"}},
        {"a shader without color; later sets still visited",
         [](B& b) {
             b.node("shadingEngine", "sg1").node("surfaceShader", "flat").node("file", "file1");
             b.attribute("file1", "fileTextureName", "unseen.tga");
             // The file feeds outColor, since this shader has no color to follow. A search that
             // started from the shader node and not from its color would list unseen.tga.
             b.connect("file1.outColor", "flat.outColor");
             b.connect("flat.outColor", "sg1.surfaceShader");
             shade(b, "sg2", "mat2", "file2", "two.tga");
             b.node("shadingEngine", "last");
             b.member("sg1", "m", 0, std::vector<unsigned int>{0});
             b.member("sg2", "m", 0, std::vector<unsigned int>{1});
             b.member("last", "m", 0, std::vector<unsigned int>{2, 3});
         },
         {"two.tga"}},
        {"a utility node between the file and the shader",
         [](B& b) {
             b.node("shadingEngine", "sg").node("lambert", "mat").node("file", "file");
             b.node("mixer", "util");
             b.attribute("file", "fileTextureName", "behind.tga");
             // The file reaches the colour only through util, so looking at the direct source of
             // mat.color alone would find no file.
             b.connect("file.outColor", "util.input1");
             b.connect("util.output", "mat.color");
             b.connect("mat.outColor", "sg.surfaceShader");
             b.member("sg", "m");
         },
         {"behind.tga"}},
        // Breadth-first: the file one step from the colour comes before the one two steps away,
        // though the deeper one is reached through the connection made first.
        {"two files in the network: the first breadth-first",
         [](B& b) {
             b.node("shadingEngine", "sg").node("lambert", "mat");
             b.node("stack", "layer").node("mix", "blend");
             b.node("file", "deep").node("file", "near");
             b.attribute("deep", "fileTextureName", "deep.tga");
             b.attribute("near", "fileTextureName", "near.tga");
             // Made before the link from "near", so a depth-first walk would go layer, blend, deep
             // and answer deep.tga. Breadth-first sees both inputs of layer first and meets "near"
             // there.
             b.connect("blend.output", "layer.input1");
             b.connect("deep.outColor", "blend.color1");
             b.connect("near.outColor", "layer.input2");
             b.connect("layer.outColor", "mat.color");
             b.connect("mat.outColor", "sg.surfaceShader");
             b.member("sg", "m");
         },
         {"near.tga"}},
        {"an empty file name",
         [](B& b) {
             // The file node is found, but an empty name adds no entry and does not raise the
             // count.
             shade(b, "sg", "mat", "file", "");
             b.member("sg", "m");
         },
         {}},
        {"a file whose name was never set",
         [](B& b) {
             // Built without shade, which would write the name attribute. The outcome must match
             // that of an empty name.
             b.node("shadingEngine", "sg").node("lambert", "mat").node("file", "file");
             b.connect("file.outColor", "mat.color");
             b.connect("mat.outColor", "sg.surfaceShader");
             b.member("sg", "m");
         },
         {}},
        {"the same file through two sets is listed twice",
         [](B& b) {
             shade(b, "sg1", "mat1", "file", "same.tga");
             // One file and one material serve two sets, so a list that dropped repeats would hold
             // a single name. The unshaded sg3 is there to be the last set.
             b.node("shadingEngine", "sg2").node("shadingEngine", "sg3");
             b.connect("mat1.outColor", "sg2.surfaceShader");
             b.member("sg1", "m", 0, std::vector<unsigned int>{0});
             b.member("sg2", "m", 0, std::vector<unsigned int>{1});
             b.member("sg3", "m", 0, std::vector<unsigned int>{2, 3});
         },
         {"same.tga", "same.tga"}},
    };
}

TEST(CollectTextureNames, Cases) {
    // The mesh scene is built anew for each row, so no shading carries over from the row before.
    for (const TextureCase& c : textureCases()) {
        SCOPED_TRACE(c.name);
        host::SceneBuilder builder = meshScene();
        c.scene(builder);
        const Found found = discover(builder);
        EXPECT_EQ(found.names, c.expected);
        // Checked beside the names because the count is a separate output: five, the stale value,
        // would pass unseen if only the names were compared.
        EXPECT_EQ(found.count, c.expected.size());
    }
}

// Each instance is shaded by its own set: discovery follows the instance the function set
// stands on, so both paths of the walk give their own texture.
TEST(CollectTextureNames, InstancedMeshUsesTheInstanceOfItsPath) {
    host::SceneBuilder b;
    // One shape under two parents gives two paths, with instance 0 under "first" and instance 1
    // under "second".
    b.transform("first").transform("second").mesh("m", {"first", "second"}, fourTriangles());
    // The second instance's set is made and filled first. Discovery that took sets in order of
    // creation, or always used instance 0, would give at least one path the wrong texture.
    shade(b, "sgSecond", "matSecond", "fileSecond", "second.tga");
    shade(b, "sgFirst", "matFirst", "fileFirst", "first.tga");
    b.member("sgSecond", "m", 1);
    b.member("sgFirst", "m", 0);
    host::openScene(testsupport::build(b));
    std::vector<std::pair<std::string, std::vector<std::string>>> found;
    // The walk meets the shape once for each path, so each MFnMesh below stands on one instance.
    for (MItDag dag(MItDag::kDepthFirst, MFn::kMesh); !dag.isDone(); dag.next()) {
        MDagPath path;
        dag.getPath(path);
        MFnMesh mesh(path);
        MStringArray texNames;
        std::uint32_t texCount = 0;
        collectTextureNames(mesh, texNames, texCount);
        std::vector<std::string> names;
        for (unsigned int i = 0; i < texNames.length(); ++i) {
            names.push_back(texNames[i].asChar());
        }
        // The count must agree with the list for each instance, not just in total.
        EXPECT_EQ(texCount, names.size());
        found.emplace_back(path.fullPathName().asChar(), names);
    }
    using Row = std::pair<std::string, std::vector<std::string>>;
    // The order of rows is part of the check: the walk reaches "first" before "second".
    EXPECT_EQ(found,
              (std::vector<Row>{{"|first|m", {"first.tga"}}, {"|second|m", {"second.tga"}}}));
}

}  // namespace
