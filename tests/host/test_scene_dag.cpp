// The DAG as a plug-in sees it: walk order, instancing, path names and stale handles.
#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "host/MDagPath.h"
#include "host/MFnMesh.h"
#include "host/app/HostApp.h"
#include "host/scene/SceneBuilder.h"
#include "test_scene_support.h"

namespace {

using scenetest::open;
using scenetest::triangle;

// Names are out of alphabetical order and children are parented across definitions, so only
// parenting order explains the walk. "keel" is instanced under "stern" and under "bow".
host::SceneBuilder instancedScene() {
    // Creation order also fixes the node indices: stern 0, mast 1, bow 2, keel 3, deckSG 4, deck
    // 5, anchor 6. AMadeUpPathIsInvalid builds paths from these numbers, so adding or moving a
    // definition here means updating it too.
    host::SceneBuilder b;
    b.transform("stern")
        .transform("mast", {"stern"})
        .transform("bow")
        .mesh("keel", {"mast", "bow"}, triangle())
        .node("shadingEngine", "deckSG")
        .mesh("deck", {"stern"}, triangle())
        .transform("anchor", {"bow"})
        .attribute("stern", "label", "aft");
    return b;
}

// Renders each visited path as its full name, "#" and its instance number, so a whole walk can be
// compared as one list of strings and the two paths to "keel" also show which instance they are.
std::vector<std::string> walk(MItDag::TraversalType type, MFn::Type filter) {
    std::vector<std::string> names;
    MStatus status;
    MItDag it(type, filter, &status);
    // A non-fatal check, since gtest's ASSERT macros only work in functions returning void.
    EXPECT_TRUE(status);
    for (; !it.isDone(); it.next()) {
        MDagPath path;
        EXPECT_TRUE(it.getPath(path));
        names.push_back(path.fullPathName().asChar() + std::string("#") +
                        std::to_string(path.instanceNumber()));
    }
    return names;
}

TEST(SceneDag, WalkOrderWithInstancingAndFilter) {
    open(instancedScene());
    struct Case {
        MItDag::TraversalType type;
        MFn::Type filter;
        std::vector<std::string> expected;
    };
    // With kInvalid as filter nothing in the DAG is left out, yet "deckSG" is in no row because it
    // has no place in the DAG. Under "bow", "keel" precedes "anchor" because it was parented there
    // first. Breadth first reaches "|bow|keel" at depth 2 before "|stern|mast|keel" at depth 3,
    // yet they remain #1 and #0: the number belongs to the path, not to the order of the visit.
    const Case cases[] = {
        {MItDag::kDepthFirst,
         MFn::kInvalid,
         {"|stern#0", "|stern|mast#0", "|stern|mast|keel#0", "|stern|deck#0", "|bow#0",
          "|bow|keel#1", "|bow|anchor#0"}},
        {MItDag::kDepthFirst, MFn::kMesh, {"|stern|mast|keel#0", "|stern|deck#0", "|bow|keel#1"}},
        {MItDag::kDepthFirst, MFn::kShape, {"|stern|mast|keel#0", "|stern|deck#0", "|bow|keel#1"}},
        {MItDag::kDepthFirst,
         MFn::kTransform,
         {"|stern#0", "|stern|mast#0", "|bow#0", "|bow|anchor#0"}},
        {MItDag::kDepthFirst, MFn::kFileTexture, {}},
        {MItDag::kBreadthFirst,
         MFn::kInvalid,
         {"|stern#0", "|bow#0", "|stern|mast#0", "|stern|deck#0", "|bow|keel#1", "|bow|anchor#0",
          "|stern|mast|keel#0"}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(walk(c.type, c.filter), c.expected)
            << "type " << c.type << " filter " << c.filter;
    }
}

TEST(SceneDag, PathsOfAnInstancedShape) {
    open(instancedScene());
    std::vector<MDagPath> keels;
    for (MItDag it(MItDag::kDepthFirst, MFn::kMesh); !it.isDone(); it.next()) {
        MDagPath path;
        it.getPath(path);
        // "deck" passes the mesh filter as well, so the name picks out the two paths to "keel".
        if (MFnDependencyNode(path.node()).name() == "keel") {
            keels.push_back(path);
        }
    }
    // Fatal, because the lines below index both elements.
    ASSERT_EQ(keels.size(), 2u);
    // Length counts the nodes on the path: stern, mast, keel make 3, and bow, keel make 2.
    EXPECT_EQ(keels[0].length(), 3u);
    EXPECT_EQ(keels[1].length(), 2u);
    // "keel" alone would fit both paths, so the partial name takes in the parent to tell them
    // apart.
    EXPECT_EQ(keels[0].partialPathName(), "mast|keel");
    EXPECT_EQ(keels[1].partialPathName(), "bow|keel");
    EXPECT_TRUE(keels[0].node() == keels[1].node());
    EXPECT_FALSE(keels[0] == keels[1]);

    // Built on the shape alone, a function set takes the first path.
    MStatus status;
    MFnDagNode shape(keels[1].node(), &status);
    ASSERT_TRUE(status);
    EXPECT_EQ(shape.dagPath().fullPathName(), "|stern|mast|keel");
    // Built on a path, the function set keeps that instance, here the second, although the node is
    // the same.
    MFnMesh mesh(keels[1], &status);
    ASSERT_TRUE(status);
    EXPECT_EQ(mesh.dagPath().fullPathName(), "|bow|keel");
    EXPECT_EQ(mesh.name(), "keel");
    EXPECT_EQ(mesh.typeName(), "mesh");
}

TEST(SceneDag, MeshFunctionSetRefusesWhatIsNotAMesh) {
    open(instancedScene());
    MItDag it(MItDag::kDepthFirst, MFn::kTransform);
    MDagPath transformPath;
    it.getPath(transformPath);
    const MDagPath paths[] = {MDagPath(), transformPath};
    for (const MDagPath& path : paths) {
        MStatus status;
        MFnMesh mesh(path, &status);
        EXPECT_FALSE(status) << path.fullPathName();
        EXPECT_EQ(mesh.numVertices(), 0);
        // Filled with two points beforehand to show that a refused getPoints leaves the caller's
        // array at its length.
        MPointArray points(2, MPoint::origin);
        EXPECT_FALSE(mesh.getPoints(points, MSpace::kWorld));
        EXPECT_EQ(points.length(), 2u);
    }
}

// Only a mesh marked so is an intermediate object; an unattached function set says no and fails.
TEST(SceneDag, IntermediateObjectsAreMeshesMarkedSo) {
    // Both shapes get the same triangle, so the flag is the only difference in their mesh data.
    host::MeshData history = triangle();
    history.intermediateObject = true;
    host::SceneBuilder b;
    b.transform("t").mesh("shape", {"t"}, triangle()).mesh("shapeOrig", {"t"}, history);
    open(b);
    std::vector<std::pair<std::string, bool>> seen;
    for (MItDag it; !it.isDone(); it.next()) {
        MDagPath path;
        it.getPath(path);
        MStatus status;
        const bool intermediate = MFnDagNode(path).isIntermediateObject(&status);
        // For a transform, "false" must come as a successful answer, unlike the failure from the
        // unattached function set below.
        EXPECT_TRUE(status);
        seen.emplace_back(path.fullPathName().asChar(), intermediate);
    }
    EXPECT_EQ(seen, (std::vector<std::pair<std::string, bool>>{
                        {"|t", false}, {"|t|shape", false}, {"|t|shapeOrig", true}}));
    MStatus status;
    EXPECT_FALSE(MFnDagNode().isIntermediateObject(&status));
    EXPECT_FALSE(status);
}

TEST(SceneDag, HandlesToAClosedSceneActAsNull) {
    open(instancedScene());
    MItDag it(MItDag::kDepthFirst, MFn::kMesh);
    MDagPath path;
    it.getPath(path);
    const MObject node = path.node();
    MFnMesh mesh(path);
    MItMeshPolygon polygons(path);
    // The default walk starts at "stern", the node on which instancedScene sets "label".
    const MPlug plug = MFnDependencyNode(MItDag().currentItem()).findPlug("label");
    // These show that the handles work while their scene is open; without them, the null checks
    // below could pass on handles that were never good.
    ASSERT_TRUE(path.isValid());
    ASSERT_FALSE(node.isNull());
    ASSERT_EQ(mesh.numPolygons(), 1);
    ASSERT_FALSE(plug.isNull());

    // The same scene opened again is a new scene: old handles must not reach into it.
    open(instancedScene());
    EXPECT_FALSE(path.isValid());
    EXPECT_EQ(path.fullPathName(), "");
    EXPECT_TRUE(node.isNull());
    EXPECT_EQ(node.apiType(), MFn::kInvalid);
    EXPECT_FALSE(node.hasFn(MFn::kMesh));
    EXPECT_TRUE(node == MObject::kNullObj);
    EXPECT_EQ(mesh.numPolygons(), 0);
    EXPECT_FALSE(mesh.dagPath().isValid());
    EXPECT_TRUE(polygons.isDone());
    EXPECT_EQ(polygons.index(), -1);
    EXPECT_TRUE(plug.isNull());
    // Holds if getPath fails or if it succeeds with an invalid path; either result is accepted.
    EXPECT_FALSE(it.getPath(path) && path.isValid());
    MStatus status;
    MFnDependencyNode stale(node, &status);
    EXPECT_FALSE(status);
    EXPECT_EQ(stale.name(), "");

    host::newScene();
    EXPECT_TRUE(MItDag().isDone());
}

TEST(SceneDag, AMadeUpPathIsInvalid) {
    open(instancedScene());
    // keel (index 3) under anchor (6) is not a path of the scene, nor is an index past its end.
    const unsigned long long scene = MItDag().currentItem().sceneId();
    // Index 5 is "deck", which is neither a root nor a parent of "keel". The scene id comes from a
    // live node, so only the index list can make these paths invalid.
    EXPECT_FALSE(MDagPath::make(scene, {5, 3}).isValid());
    EXPECT_FALSE(MDagPath::make(scene, {2, 6, 3}).isValid());
    EXPECT_FALSE(MDagPath::make(scene, {99}).isValid());
    // The counterpart that must pass: 2 then 3 is "|bow|keel", a real path, so make does not
    // simply reject everything.
    EXPECT_TRUE(MDagPath::make(scene, {2, 3}).isValid());
}

}  // namespace
