// Shading sets, face components, the polygon iterator and UV sets, reached as a plug-in would.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "host/MDagPath.h"
#include "host/MFnMesh.h"
#include "host/app/HostApp.h"
#include "host/scene/SceneBuilder.h"
#include "test_scene_support.h"

namespace {

using scenetest::open;

// Four polygons (a quad and three triangles) over five points, normals given per corner, with
// the UV lists given.
host::MeshData strip(const std::vector<std::vector<std::vector<int>>>& uvs = {{}, {}, {}, {}}) {
    host::MeshData mesh;
    mesh.points = {MPoint(0, 0, 0), MPoint(1, 0, 0), MPoint(1, 1, 0), MPoint(0, 1, 0),
                   MPoint(2, 0, 0)};
    mesh.normals = {MFloatVector(0, 0, 1), MFloatVector(0, 1, 0)};
    host::addPolygon(mesh, {0, 1, 2, 3}, {0, 0, 1, 1}, uvs[0]);
    host::addPolygon(mesh, {1, 4, 2}, {1, 0, 1}, uvs[1]);
    host::addPolygon(mesh, {2, 4, 3}, {0, 0, 0}, uvs[2]);
    host::addPolygon(mesh, {3, 4, 0}, {1, 1, 1}, uvs[3]);
    return mesh;
}

MDagPath pathOf(const std::string& fullName) {
    for (MItDag it; !it.isDone(); it.next()) {
        MDagPath path;
        it.getPath(path);
        if (path.fullPathName() == fullName.c_str()) {
            return path;
        }
    }
    ADD_FAILURE() << "no path " << fullName;
    return MDagPath();
}

std::vector<int> visit(MItMeshPolygon& it) {
    std::vector<int> indices;
    for (; !it.isDone(); it.next()) {
        indices.push_back(it.index());
    }
    return indices;
}

// "hull" is instanced under "port" and "starboard"; sets are created in an order that is
// neither alphabetical nor the order members were added.
host::SceneBuilder shadedScene() {
    host::SceneBuilder b;
    b.transform("port")
        .transform("starboard")
        .mesh("hull", {"port", "starboard"}, strip())
        .mesh("raft", {}, strip())
        .node("shadingEngine", "rustSG")
        .node("shadingEngine", "paintSG")
        .node("shadingEngine", "emptySG")
        .node("shadingEngine", "raftSG")
        .member("paintSG", "hull", 0, std::vector<unsigned int>{0})
        .member("rustSG", "hull", 0, std::vector<unsigned int>{3, 1})
        .member("rustSG", "hull", 0, std::vector<unsigned int>{1, 2})
        .member("paintSG", "hull", 1)
        .member("raftSG", "raft");
    return b;
}

TEST(SceneMesh, SetsOfEachInstanceInCreationOrder) {
    open(shadedScene());
    MFnMesh hull(pathOf("|port|hull"));
    MObjectArray sets;
    MObjectArray comps;
    ASSERT_TRUE(hull.getConnectedSetsAndMembers(0, sets, comps, true));
    ASSERT_EQ(sets.length(), 2u);
    ASSERT_EQ(comps.length(), 2u);
    EXPECT_EQ(MFnDependencyNode(sets[0]).name(), "rustSG");
    EXPECT_EQ(MFnDependencyNode(sets[1]).name(), "paintSG");
    EXPECT_TRUE(sets[0].hasFn(MFn::kShadingEngine));
    EXPECT_TRUE(sets[0].hasFn(MFn::kSet));
    EXPECT_EQ(comps[0].apiType(), MFn::kMeshPolygonComponent);
    EXPECT_TRUE(comps[0].hasFn(MFn::kComponent));
    EXPECT_EQ(comps[0].faces(), (std::vector<unsigned int>{1, 2, 3}));  // union, ascending
    EXPECT_EQ(comps[1].faces(), (std::vector<unsigned int>{0}));

    ASSERT_TRUE(hull.getConnectedSetsAndMembers(1, sets, comps, true));
    ASSERT_EQ(sets.length(), 1u);
    EXPECT_EQ(MFnDependencyNode(sets[0]).name(), "paintSG");
    EXPECT_TRUE(comps[0].isNull());  // the whole instance

    // No such instance: a failure and nothing listed, whatever the arrays held.
    EXPECT_FALSE(hull.getConnectedSetsAndMembers(2, sets, comps, true));
    EXPECT_EQ(sets.length(), 0u);
    EXPECT_EQ(comps.length(), 0u);
}

TEST(SceneMesh, PolygonIteratorOverComponents) {
    open(shadedScene());
    const MDagPath port = pathOf("|port|hull");
    const MDagPath starboard = pathOf("|starboard|hull");
    const MDagPath raft = pathOf("|raft");
    MObjectArray sets;
    MObjectArray comps;
    MFnMesh(port).getConnectedSetsAndMembers(0, sets, comps, true);
    ASSERT_EQ(comps.length(), 2u);
    const MObject rust = comps[0];

    MStatus status;
    MItMeshPolygon all(port, MObject::kNullObj, &status);
    EXPECT_TRUE(status);
    EXPECT_EQ(all.count(), 4);
    EXPECT_EQ(visit(all), (std::vector<int>{0, 1, 2, 3}));
    all.reset();
    EXPECT_EQ(all.index(), 0);

    MItMeshPolygon faces(port, rust, &status);
    EXPECT_TRUE(status);
    EXPECT_EQ(faces.count(), 3);
    EXPECT_EQ(visit(faces), (std::vector<int>{1, 2, 3}));

    // Faces belong to the shape, so the component serves every instance of it.
    MItMeshPolygon otherInstance(starboard, rust, &status);
    EXPECT_TRUE(status);
    EXPECT_EQ(otherInstance.count(), 3);

    MItDag transforms(MItDag::kDepthFirst, MFn::kTransform);
    MDagPath transform;
    transforms.getPath(transform);
    struct Refused {
        const char* what;
        MDagPath path;
        MObject component;
    };
    const Refused refused[] = {
        {"a component of another mesh", raft, rust},
        {"a path that is not a mesh", transform, MObject::kNullObj},
        {"an empty path", MDagPath(), MObject::kNullObj},
        {"a node that is not a component", port, sets[0]},
    };
    for (const Refused& r : refused) {
        MItMeshPolygon it(r.path, r.component, &status);
        EXPECT_FALSE(status) << r.what;
        EXPECT_TRUE(it.isDone()) << r.what;
        EXPECT_EQ(it.count(), 0) << r.what;
    }

    // The same scene opened again: the old component must not select all faces.
    open(shadedScene());
    MItMeshPolygon stale(pathOf("|port|hull"), rust, &status);
    EXPECT_FALSE(status);
    EXPECT_EQ(stale.count(), 0);
}

TEST(SceneMesh, CornerIndicesAndTheirRange) {
    open(shadedScene());
    MItMeshPolygon it(pathOf("|raft"));
    it.next();  // polygon 1: vertices 1 4 2, normals 1 0 1
    ASSERT_EQ(it.index(), 1);
    EXPECT_EQ(it.polygonVertexCount(), 3u);
    struct Case {
        int k;
        int vertex;
        int normal;
        bool ok;
    };
    const Case cases[] = {
        {0, 1, 1, true}, {2, 2, 1, true}, {3, -1, -1, false}, {-1, -1, -1, false}};
    for (const Case& c : cases) {
        MStatus vs;
        MStatus ns;
        EXPECT_EQ(it.vertexIndex(c.k, &vs), c.vertex) << c.k;
        EXPECT_EQ(it.normalIndex(c.k, &ns), c.normal) << c.k;
        EXPECT_EQ(static_cast<bool>(vs), c.ok) << c.k;
        EXPECT_EQ(static_cast<bool>(ns), c.ok) << c.k;
    }
    // Past the end there is no polygon to ask about.
    while (!it.isDone()) {
        it.next();
    }
    EXPECT_FALSE(it.next());
    EXPECT_EQ(it.vertexIndex(0), -1);
}

// Two UV sets, the second current. In "detail" polygon 1 leaves corner 1 unmapped and
// polygon 2 is unmapped as a whole; "base" maps polygon 2 and nothing else.
host::MeshData mapped() {
    host::MeshData mesh = strip({{{}, {0, 1, 2, 3}},
                                 {{}, {1, -1, 2}},
                                 {{0, 1, 2}, {}},
                                 {}});  // polygon 3 is unmapped in every set
    mesh.uvSets = {
        host::UVSet{"base", {0.5f, 0.25f, 0.125f}, {1.5f, 1.25f, 1.125f}},
        host::UVSet{"detail", {0.0f, 0.1f, 0.2f, 0.3f, 0.4f}, {1.0f, 1.1f, 1.2f, 1.3f, 1.4f}}};
    mesh.currentUVSet = 1;
    return mesh;
}

TEST(SceneMesh, UVsOfTheCurrentAndNamedSets) {
    host::SceneBuilder b;
    b.mesh("sail", {}, mapped()).mesh("bare", {}, strip());
    open(b);
    MFnMesh sail(pathOf("|sail"));
    EXPECT_EQ(sail.numUVSets(), 2);
    EXPECT_EQ(sail.currentUVSetName(), "detail");
    EXPECT_EQ(sail.numUVs(), 5);
    EXPECT_EQ(sail.numUVs("base"), 3);

    MFloatArray us;
    MFloatArray vs;
    ASSERT_TRUE(sail.getUVs(us, vs));
    ASSERT_EQ(us.length(), 5u);
    EXPECT_EQ(us[4], 0.4f);
    EXPECT_EQ(vs[4], 1.4f);
    const MString base("base");
    ASSERT_TRUE(sail.getUVs(us, vs, &base));
    ASSERT_EQ(us.length(), 3u);
    EXPECT_EQ(vs[2], 1.125f);
    const MString missing("nope");
    EXPECT_EQ(sail.getUVs(us, vs, &missing), MStatus::kNotFound);
    EXPECT_EQ(us.length(), 3u);

    MItMeshPolygon it(pathOf("|sail"));
    struct Case {
        int polygon;
        int k;
        const MString* set;
        int expected;  // -1: fails, index left alone
    };
    const Case cases[] = {
        {0, 3, nullptr, 3},  {1, 0, nullptr, 1},  {1, 1, nullptr, -1},  {1, 2, nullptr, 2},
        {1, 3, nullptr, -1}, {2, 0, nullptr, -1}, {2, 2, &base, 2},     {0, 0, &base, -1},
        {3, 0, nullptr, -1}, {3, 0, &base, -1},   {0, 0, &missing, -1}, {0, -1, nullptr, -1},
    };
    for (const Case& c : cases) {
        it.reset();
        for (int i = 0; i < c.polygon; ++i) {
            it.next();
        }
        int index = 77;
        const MStatus status = it.getUVIndex(c.k, index, c.set);
        EXPECT_EQ(static_cast<bool>(status), c.expected >= 0)
            << "polygon " << c.polygon << " corner " << c.k;
        EXPECT_EQ(index, c.expected >= 0 ? c.expected : 77)
            << "polygon " << c.polygon << " corner " << c.k;
    }
    it.reset();
    EXPECT_TRUE(it.hasUVs());
    it.next();
    EXPECT_FALSE(it.hasUVs());

    // A mesh without UV sets: nothing to read, and no corner is mapped.
    MFnMesh bare(pathOf("|bare"));
    EXPECT_EQ(bare.numUVs(), 0);
    us.setLength(2);
    ASSERT_TRUE(bare.getUVs(us, vs));
    EXPECT_EQ(us.length(), 0u);
    MItMeshPolygon bareFaces(pathOf("|bare"));
    int index = 77;
    EXPECT_FALSE(bareFaces.getUVIndex(0, index));
    EXPECT_EQ(index, 77);
}

}  // namespace

// Arrays on either side of the size from which the host maps their memory on its own keep their
// values as they grow, shrink and are copied.
TEST(SceneMesh, LargeArraysKeepTheirValues) {
    for (const unsigned int length : {1000u, 65535u, 65536u, 400000u}) {
        MPointArray points(length, MPoint::origin);
        for (unsigned int i = 0; i < length; ++i) {
            points[i] = MPoint(i, -static_cast<double>(i), 0.5, 1);
        }
        points.setLength(2 * length + 7);
        MPointArray copy = points;
        copy.setLength(length / 2);
        points.append(MPoint(7, 7, 7));
        ASSERT_EQ(points.length(), 2 * length + 8) << length;
        ASSERT_EQ(copy.length(), length / 2) << length;
        for (unsigned int i = 0; i < length; ++i) {
            ASSERT_EQ(points[i].y, -static_cast<double>(i)) << length;
        }
        for (unsigned int i = 0; i < length / 2; ++i) {
            ASSERT_EQ(copy[i].x, static_cast<double>(i)) << length;
        }
        EXPECT_EQ(points[2 * length + 7].z, 7.0) << length;
    }
}
