// Plugs, connections, attribute values and the dependency-graph walk, reached from a mesh's
// shading sets as texture discovery reaches them.
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "host/MDagPath.h"
#include "host/MFnMesh.h"
#include "host/MPlug.h"
#include "host/app/HostApp.h"
#include "host/scene/SceneBuilder.h"
#include "test_scene_support.h"

namespace {

using scenetest::open;
using scenetest::triangle;

// The shading engines of the scene's one mesh, by name.
std::map<std::string, MObject> shadingSets() {
    MItDag it(MItDag::kDepthFirst, MFn::kMesh);
    MDagPath path;
    it.getPath(path);
    MObjectArray sets;
    MObjectArray comps;
    // Asks for the sets of instance 0, renderable ones only. The components come back in step with
    // the sets but are not needed here.
    MFnMesh(path).getConnectedSetsAndMembers(0, sets, comps, true);
    std::map<std::string, MObject> named;
    for (unsigned int i = 0; i < sets.length(); ++i) {
        // Keyed by name so that tests do not depend on the order of the sets. Callers use at(),
        // which throws if a set is missing.
        named[MFnDependencyNode(sets[i]).name().asChar()] = sets[i];
    }
    return named;
}

// The node whose plug feeds the set's surface shader.
MObject shaderOf(const MObject& set) {
    MPlugArray sources;
    // True and false ask for the plug as a destination, which gives what feeds it, and not as a
    // source.
    MFnDependencyNode(set).findPlug("surfaceShader").connectedTo(sources, true, false);
    EXPECT_EQ(sources.length(), 1u);
    // Without exactly one source a null object comes back, so the array is not read out of bounds
    // and the failure above stays the first one reported.
    return sources.length() == 1 ? sources[0].node() : MObject();
}

// Uses the iterator up: it is done when this returns.
std::vector<std::string> names(MItDependencyGraph& it) {
    std::vector<std::string> found;
    for (; !it.isDone(); it.next()) {
        found.push_back(MFnDependencyNode(it.thisNode()).name().asChar());
    }
    return found;
}

std::vector<std::string> walk(
    const MObject& node, const char* attribute, MFn::Type filter, bool prune,
    MItDependencyGraph::Traversal traversal = MItDependencyGraph::kBreadthFirst,
    MItDependencyGraph::Direction direction = MItDependencyGraph::kUpstream) {
    // The walk starts from one plug, not from the node, so what feeds the node's other attributes
    // stays out of it.
    MPlug root = MFnDependencyNode(node).findPlug(attribute);
    MStatus status;
    MItDependencyGraph it(root, filter, direction, traversal, MItDependencyGraph::kNodeLevel,
                          &status);
    EXPECT_TRUE(status);
    // Pruning is on unless switched off, and this has to happen before the first step. With
    // pruning, a node that fails the filter also blocks everything behind it.
    if (!prune) {
        it.disablePruningOnFilter();
    }
    return names(it);
}

// hullSG <- hullMat.color <- tint (a utility) <- woodFile: the file is two steps away.
// deckSG <- deckMat.color <- mix <- {blend <- knotFile, grainFile}: breadth and depth differ.
// mastSG <- mastMat.color <- loopA <-> loopB <- {sailFile, mastMat}: a cycle through the root.
host::SceneBuilder networks() {
    host::SceneBuilder b;
    // All three networks end in a set that has hull as a member, so shadingSets() finds each of
    // them from the one mesh.
    b.mesh("hull", {}, triangle())
        .node("shadingEngine", "hullSG")
        .node("lambert", "hullMat")
        .node("colorCorrect", "tint")
        .node("file", "woodFile")
        .attribute("woodFile", "fileTextureName", "wood.png")
        .connect("hullMat.outColor", "hullSG.surfaceShader")
        .connect("tint.outColor", "hullMat.color")
        .connect("woodFile.outColor", "tint.inColor")
        .member("hullSG", "hull");

    // The order of the connect calls is part of the test: blend goes into mix before grainFile
    // does, and the walks follow that order.
    b.node("shadingEngine", "deckSG")
        .node("phong", "deckMat")
        .node("layeredTexture", "mix")
        .node("blendColors", "blend")
        .node("file", "knotFile")
        .node("file", "grainFile")
        .connect("deckMat.outColor", "deckSG.surfaceShader")
        .connect("mix.outColor", "deckMat.color")
        .connect("knotFile.outColor", "blend.color1")
        .connect("blend.output", "mix.inputA")
        .connect("grainFile.outColor", "mix.inputB")
        .member("deckSG", "hull");

    // The material's own output feeds loopB, so an upstream walk from mastMat.color comes back to
    // the node it started from as well as going round loopA and loopB.
    b.node("shadingEngine", "mastSG")
        .node("blinn", "mastMat")
        .node("remapColor", "loopA")
        .node("remapColor", "loopB")
        .node("file", "sailFile")
        .connect("mastMat.outColor", "mastSG.surfaceShader")
        .connect("loopA.outColor", "mastMat.color")
        .connect("loopB.outColor", "loopA.color")
        .connect("loopA.outValue", "loopB.color")
        .connect("sailFile.outColor", "loopB.inputA")
        .connect("mastMat.outColor", "loopB.inputB")
        .member("mastSG", "hull");
    return b;
}

TEST(SceneGraph, UpstreamWalkOverAUtilityNodeWithAndWithoutPruning) {
    open(networks());
    const MObject hullMat = shaderOf(shadingSets().at("hullSG"));
    using V = std::vector<std::string>;
    // The utility tint is not a file, so with pruning the walk ends there and never reaches
    // woodFile.
    EXPECT_EQ(walk(hullMat, "color", MFn::kFileTexture, true), V{});
    EXPECT_EQ(walk(hullMat, "color", MFn::kFileTexture, false), V{"woodFile"});
    EXPECT_EQ(walk(hullMat, "color", MFn::kInvalid, true), (V{"tint", "woodFile"}));
    // A filter the utility passes lets the walk through it even with pruning on.
    EXPECT_EQ(walk(hullMat, "color", MFn::kDependencyNode, true), (V{"tint", "woodFile"}));
    // From a plug nothing feeds, nothing is met, even though the node has other inputs.
    EXPECT_EQ(walk(hullMat, "transparency", MFn::kInvalid, false), V{});
}

TEST(SceneGraph, BreadthAndDepthFollowConnectionOrder) {
    open(networks());
    const MObject deckMat = shaderOf(shadingSets().at("deckSG"));
    using V = std::vector<std::string>;
    // From mix, the next level holds blend and grainFile, and knotFile lies one step further, so
    // grainFile comes first. Blend is walked through but not listed, as it fails the filter.
    EXPECT_EQ(walk(deckMat, "color", MFn::kFileTexture, false), (V{"grainFile", "knotFile"}));
    // Depth first follows blend down to knotFile before turning to mix's second input, so the
    // order is reversed.
    EXPECT_EQ(walk(deckMat, "color", MFn::kFileTexture, false, MItDependencyGraph::kDepthFirst),
              (V{"knotFile", "grainFile"}));
    EXPECT_EQ(walk(deckMat, "color", MFn::kInvalid, true),
              (V{"mix", "blend", "grainFile", "knotFile"}));
}

TEST(SceneGraph, CyclesEndAndTheRootIsNotYielded) {
    open(networks());
    const MObject mastMat = shaderOf(shadingSets().at("mastSG"));
    using V = std::vector<std::string>;
    // The order is the same for both traversals, because loopA has a single source and sailFile is
    // the only new node behind loopB.
    for (auto traversal : {MItDependencyGraph::kBreadthFirst, MItDependencyGraph::kDepthFirst}) {
        EXPECT_EQ(walk(mastMat, "color", MFn::kInvalid, true, traversal),
                  (V{"loopA", "loopB", "sailFile"}));
        // The blinn upstream of itself is the only lambert in reach.
        EXPECT_EQ(walk(mastMat, "color", MFn::kLambert, false, traversal), V{});
    }
}

TEST(SceneGraph, DownstreamAndFailedConstruction) {
    open(networks());
    const MObject hullMat = shaderOf(shadingSets().at("hullSG"));
    MPlug color = MFnDependencyNode(hullMat).findPlug("color");
    MItDependencyGraph up(color, MFn::kFileTexture, MItDependencyGraph::kUpstream,
                          MItDependencyGraph::kBreadthFirst, MItDependencyGraph::kNodeLevel);
    up.disablePruningOnFilter();
    ASSERT_FALSE(up.isDone());
    const MObject wood = up.thisNode();
    EXPECT_EQ(wood.apiType(), MFn::kFileTexture);
    // Pins the number behind the name as well, for code that compares or stores the plain value.
    EXPECT_EQ(static_cast<int>(wood.apiType()), 483);
    up.next();
    EXPECT_TRUE(up.isDone());
    // Past the end the iterator gives a null object, not the last node again.
    EXPECT_TRUE(up.thisNode().isNull());

    // The walk ends at hullSG: membership is not a connection, so hull is not met.
    EXPECT_EQ(walk(wood, "outColor", MFn::kInvalid, true, MItDependencyGraph::kBreadthFirst,
                   MItDependencyGraph::kDownstream),
              (std::vector<std::string>{"tint", "hullMat", "hullSG"}));

    MPlug null;
    MStatus status;
    // A null root is reported through the status, and the iterator is already done, so a loop over
    // it runs zero times.
    MItDependencyGraph none(null, MFn::kFileTexture, MItDependencyGraph::kUpstream,
                            MItDependencyGraph::kBreadthFirst, MItDependencyGraph::kNodeLevel,
                            &status);
    EXPECT_FALSE(status);
    EXPECT_TRUE(none.isDone());
}

TEST(SceneGraph, ConnectedToGivesTheOtherEndsInConnectionOrder) {
    host::SceneBuilder b = networks();
    // Gives hullMat.outColor a second destination. The new set has no members, so shadingSets()
    // does not find it, and it is reached only through the connection.
    b.node("shadingEngine", "spareSG").connect("hullMat.outColor", "spareSG.surfaceShader");
    open(b);
    const MObject hullSG = shadingSets().at("hullSG");
    MStatus status;
    const MPlug shader = MFnDependencyNode(hullSG).findPlug("surfaceShader", &status);
    ASSERT_TRUE(status);
    EXPECT_EQ(shader.name(), "hullSG.surfaceShader");

    MPlugArray plugs;
    // The return value says whether anything was connected; the status says whether the question
    // could be answered.
    EXPECT_TRUE(shader.connectedTo(plugs, true, false, &status));
    EXPECT_TRUE(status);
    ASSERT_EQ(plugs.length(), 1u);
    EXPECT_EQ(plugs[0].name(), "hullMat.outColor");
    const MObject hullMat = plugs[0].node();
    EXPECT_TRUE(hullMat.hasFn(MFn::kLambert));

    // As a source nothing feeds the set's plug; the material's output feeds two sets.
    EXPECT_FALSE(shader.connectedTo(plugs, false, true));
    EXPECT_EQ(plugs.length(), 0u);
    const MPlug out = MFnDependencyNode(hullMat).findPlug("outColor");
    EXPECT_FALSE(out.connectedTo(plugs, true, false));
    EXPECT_TRUE(out.connectedTo(plugs, false, true));
    ASSERT_EQ(plugs.length(), 2u);
    // The connection to hullSG was made in networks() and the one to spareSG after it, so they
    // come in that order.
    EXPECT_EQ(plugs[0].name(), "hullSG.surfaceShader");
    EXPECT_EQ(plugs[1].name(), "spareSG.surfaceShader");

    MPlug null;
    // Here the status fails too, because a null plug cannot be asked at all.
    EXPECT_FALSE(null.connectedTo(plugs, true, false, &status));
    EXPECT_FALSE(status);
}

// One node of each type, all feeding a hub that feeds the mesh's shader, so that a walk
// from the shader's colour reaches every one of them.
TEST(SceneGraph, AttributesByNodeType) {
    host::SceneBuilder b;
    b.mesh("hull", {}, triangle())
        .node("shadingEngine", "sg")
        .node("lambert", "mat")
        .node("plusMinusAverage", "hub")
        .connect("mat.outColor", "sg.surfaceShader")
        .connect("hub.output", "mat.color")
        .member("sg", "hull");
    // Pairs of node type and node name. The three file nodes differ only in their file name: never
    // set, set, and set to an empty text.
    const char* types[][2] = {
        {"lambert", "aLambert"},       {"phong", "aPhong"},        {"blinn", "aBlinn"},
        {"surfaceShader", "aSurface"}, {"file", "unnamedFile"},    {"file", "namedFile"},
        {"file", "blankFile"},         {"remapValue", "aUtility"}, {"shadingEngine", "aSet"}};
    for (const auto& t : types) {
        b.node(t[0], t[1]);
        // A shading engine has no outColor, so its surfaceShader plug serves as the source
        // instead.
        const std::string out =
            std::string(t[0]) == "shadingEngine" ? ".surfaceShader" : ".outColor";
        // Each node gets its own plug on hub, named after the node, because a second connection
        // into one plug would be refused. The hub is a utility and takes these names as they are
        // connected.
        b.connect(t[1] + out, std::string("hub.") + t[1]);
    }
    b.attribute("namedFile", "fileTextureName", "C:\\maps\\Wood Grain.PNG")
        .attribute("blankFile", "fileTextureName", "")
        .attribute("aUtility", "gain", 2.5)
        .attribute("aLambert", "label", "hull paint");
    open(b);
    std::map<std::string, MObject> nodes;
    const MObject mat = shaderOf(shadingSets().at("sg"));
    MPlug color = MFnDependencyNode(mat).findPlug("color");
    // Relies on the iterator's defaults to go upstream without a filter, since all the nodes lie
    // behind the colour.
    for (MItDependencyGraph it(color); !it.isDone(); it.next()) {
        nodes[MFnDependencyNode(it.thisNode()).name().asChar()] = it.thisNode();
    }
    // The nine listed nodes and hub. The root, mat, is not yielded.
    ASSERT_EQ(nodes.size(), 10u);

    struct Case {
        const char* node;
        const char* attribute;
        bool found;
    };
    // Known types have only their own attributes and those added to them, such as label on
    // aLambert. A utility accepts any name but the empty one, even one that was never set.
    const Case cases[] = {
        {"aSet", "surfaceShader", true},
        {"aSet", "color", false},
        {"aLambert", "color", true},
        {"aLambert", "transparency", true},
        {"aLambert", "label", true},
        {"aLambert", "fileTextureName", false},
        {"aPhong", "color", true},
        {"aBlinn", "color", true},
        {"aSurface", "outColor", true},
        {"aSurface", "color", false},
        {"namedFile", "fileTextureName", true},
        {"namedFile", "color", false},
        {"aUtility", "anything at all", true},
        {"aUtility", "", false},
    };
    for (const Case& c : cases) {
        MStatus status;
        const MPlug plug = MFnDependencyNode(nodes.at(c.node)).findPlug(c.attribute, &status);
        EXPECT_EQ(static_cast<bool>(status), c.found) << c.node << "." << c.attribute;
        EXPECT_EQ(plug.isNull(), !c.found) << c.node << "." << c.attribute;
        if (!c.found) {
            EXPECT_EQ(status, MStatus::kNotFound) << c.node << "." << c.attribute;
        }
    }

    struct Value {
        const char* node;
        const char* attribute;
        const char* text;  // null: the read fails and leaves the text alone
    };
    // An attribute that exists need not have a value: unnamedFile's plug is found but cannot be
    // read, while blankFile reads as an empty text. The gain is a number, and it is not turned
    // into text.
    const Value values[] = {
        {"namedFile", "fileTextureName", "C:\\maps\\Wood Grain.PNG"},
        {"blankFile", "fileTextureName", ""},
        {"unnamedFile", "fileTextureName", nullptr},
        {"aUtility", "gain", nullptr},
        {"aUtility", "neverSet", nullptr},
        {"aLambert", "label", "hull paint"},
    };
    for (const Value& v : values) {
        // A marker that shows whether a failed read touched the caller's string.
        MString text("before");
        const MStatus status =
            MFnDependencyNode(nodes.at(v.node)).findPlug(v.attribute).getValue(text);
        EXPECT_EQ(static_cast<bool>(status), v.text != nullptr) << v.node << "." << v.attribute;
        EXPECT_EQ(text, v.text != nullptr ? v.text : "before") << v.node << "." << v.attribute;
    }
    double gain = 0.0;
    // The gain that could not be read as text does have a value when read as a double.
    EXPECT_TRUE(MFnDependencyNode(nodes.at("aUtility")).findPlug("gain").getValue(gain));
    EXPECT_EQ(gain, 2.5);
    MString text;
    EXPECT_FALSE(MPlug().getValue(text));
}

}  // namespace
