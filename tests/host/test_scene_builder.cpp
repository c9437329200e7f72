// What the scene builder refuses, how its errors read, and the normals it makes up.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <string>
#include <vector>

#include "host/MDagPath.h"
#include "host/MFnMesh.h"
#include "host/app/HostApp.h"
#include "host/scene/SceneBuilder.h"
#include "support/TestSupport.h"

namespace {

using Kind = host::SceneError::Kind;

// A polygon's lists, as a case changes them before they go into the mesh.
struct Lists {
    // One point index per corner, in the order the corners go round.
    std::vector<int> vertices;
    // One normal index per corner, or empty for a polygon without normals.
    std::vector<int> normals;
    // One list per UV set, each with an index per corner; -1 leaves a corner unmapped.
    std::vector<std::vector<int>> uvs;
};

// The quad, after the change to its mesh and its polygons.
host::MeshData changed(const std::function<void(host::MeshData&, std::vector<Lists>&)>& change) {
    host::MeshData mesh;
    mesh.points = {MPoint(0, 0, 0), MPoint(1, 0, 0), MPoint(1, 1, 0), MPoint(0, 1, 0)};
    // A single normal, so 0 is the one valid index and 1 is already out of range.
    mesh.normals = {MFloatVector(0, 0, 1)};
    // Three UVs, (0,0), (1,0) and (1,1), so a UV index of 3 is the first past the end.
    mesh.uvSets = {host::UVSet{"map1", {0, 1, 1}, {0, 0, 1}}};
    // Two triangles that share the edge from point 0 to point 2. Face lists can therefore name 0
    // and 1, and 2 is out of range.
    std::vector<Lists> polygons = {{{0, 1, 2}, {0, 0, 0}, {}}, {{0, 2, 3}, {0, 0, 0}, {}}};
    // Runs before the polygons are added, because addPolygon packs the lists into the mesh's flat
    // arrays, where a change to one polygon would be awkward to make.
    change(mesh, polygons);
    for (const Lists& p : polygons) {
        host::addPolygon(mesh, p.vertices, p.normals, p.uvs);
    }
    return mesh;
}

host::MeshData quad() {
    return changed([](host::MeshData&, std::vector<Lists>&) {});
}

TEST(SceneBuilder, RefusesInconsistentScenes) {
    struct Case {
        const char* what;
        std::function<void(host::SceneBuilder&)> add;
        Kind kind;
        // The node the error must name, which is the one that holds the bad reference and not the
        // one it points to: a transform "t" under the shape "m" is reported as "t".
        const char* node;
    };
    // Each scene holds one fault, so the kind and node do not depend on the order of the checks.
    // In the cycle case "top" is sound and lies outside the loop, so the error has to name "a".
    const Case cases[] = {
        {"two nodes of one name", [](auto& b) { b.transform("a").node("lambert", "a"); },
         Kind::DuplicateName, "a"},
        {"a name with a path separator", [](auto& b) { b.transform("a|b"); }, Kind::Schema, "a|b"},
        {"an empty name", [](auto& b) { b.node("lambert", ""); }, Kind::Schema, ""},
        {"a parent not defined", [](auto& b) { b.transform("a", {"ghost"}); }, Kind::UnknownNode,
         "a"},
        {"a shape as a parent", [](auto& b) { b.mesh("m", {}, quad()).transform("t", {"m"}); },
         Kind::Schema, "t"},
        {"a cycle of transforms",
         [](auto& b) { b.transform("top").transform("a", {"b"}).transform("b", {"a"}); },
         Kind::Cycle, "a"},
        {"a two-corner polygon",
         [](auto& b) {
             b.mesh("m", {}, changed([](auto&, auto& p) {
                        p[1].vertices = {0, 1};
                        // The normals shrink with the corners, or their count would be a second
                        // fault.
                        p[1].normals = {0, 0};
                    }));
         },
         Kind::Schema, "m"},
        {"a point index past the end",
         [](auto& b) { b.mesh("m", {}, changed([](auto&, auto& p) { p[1].vertices[2] = 4; })); },
         Kind::IndexRange, "m"},
        {"a negative point index",
         [](auto& b) { b.mesh("m", {}, changed([](auto&, auto& p) { p[0].vertices[0] = -1; })); },
         Kind::IndexRange, "m"},
        {"normals for some corners only",
         [](auto& b) { b.mesh("m", {}, changed([](auto&, auto& p) { p[1].normals.clear(); })); },
         Kind::Schema, "m"},
        {"normal indices without normals",
         [](auto& b) { b.mesh("m", {}, changed([](auto& m, auto&) { m.normals.clear(); })); },
         Kind::IndexRange, "m"},
        {"a normal index past the end",
         [](auto& b) { b.mesh("m", {}, changed([](auto&, auto& p) { p[0].normals[1] = 1; })); },
         Kind::IndexRange, "m"},
        {"u and v lists of different lengths",
         [](auto& b) {
             // Leaves three u values against two v values.
             b.mesh("m", {}, changed([](auto& m, auto&) { m.uvSets[0].vs.pop_back(); }));
         },
         Kind::Schema, "m"},
        {"a current UV set that does not exist",
         [](auto& b) { b.mesh("m", {}, changed([](auto& m, auto&) { m.currentUVSet = 1; })); },
         Kind::IndexRange, "m"},
        {"two UV sets of one name",
         [](auto& b) {
             // The copy is valid in itself, so the shared name is the one fault.
             b.mesh("m", {}, changed([](auto& m, auto&) { m.uvSets.push_back(m.uvSets[0]); }));
         },
         Kind::Schema, "m"},
        {"UV indices for fewer corners than the polygon has",
         [](auto& b) { b.mesh("m", {}, changed([](auto&, auto& p) {
                                  // Two indices for a polygon of three corners.
                                  p[0].uvs = {{0, 1}};
                              })); },
         Kind::Schema, "m"},
        {"a UV index past the end",
         [](auto& b) { b.mesh("m", {}, changed([](auto&, auto& p) {
                                  p[0].uvs = {{0, 1, 3}};
                              })); },
         Kind::IndexRange, "m"},
        {"UV indices for a set the mesh lacks",
         [](auto& b) {
             // Both lists are sound, but the mesh has one UV set and the second list has nowhere
             // to go.
             b.mesh("m", {}, changed([](auto&, auto& p) { p[0].uvs = {{0, 1, 2}, {0, 1, 2}}; }));
         },
         Kind::Schema, "m"},
        {"an attribute on a node not defined",
         [](auto& b) { b.attribute("ghost", "fileTextureName", "a.png"); }, Kind::UnknownNode,
         "ghost"},
        {"a plug without an attribute",
         [](auto& b) { b.node("lambert", "mat").connect("mat", "mat.color"); }, Kind::Schema, ""},
        {"a connection from a node not defined",
         [](auto& b) { b.node("lambert", "mat").connect("ghost.outColor", "mat.color"); },
         Kind::UnknownNode, "ghost"},
        {"a surface shader has no colour",
         [](auto& b) {
             b.node("file", "f").node("surfaceShader", "s").connect("f.outColor", "s.color");
         },
         Kind::Schema, "s"},
        {"a second connection into one plug",
         [](auto& b) {
             b.node("file", "f").node("file", "g").node("lambert", "mat");
             // Either connection would do alone; it is the second source for mat.color that is
             // refused.
             b.connect("f.outColor", "mat.color").connect("g.outColor", "mat.color");
         },
         Kind::Schema, "mat"},
        {"a member set not defined", [](auto& b) { b.mesh("m", {}, quad()).member("sg", "m"); },
         Kind::UnknownNode, "sg"},
        {"a member that is not a mesh",
         [](auto& b) { b.transform("t").node("shadingEngine", "sg").member("sg", "t"); },
         Kind::Schema, "sg"},
        {"members on a node that is not a set",
         [](auto& b) { b.mesh("m", {}, quad()).node("lambert", "mat").member("mat", "m"); },
         Kind::Schema, "mat"},
        {"an instance the mesh does not have",
         [](auto& b) { b.mesh("m", {}, quad()).node("shadingEngine", "sg").member("sg", "m", 1); },
         Kind::IndexRange, "sg"},
        {"a face past the polygon count",
         [](auto& b) {
             b.mesh("m", {}, quad()).node("shadingEngine", "sg");
             // Face 0 exists, so the list is refused for its second entry.
             b.member("sg", "m", 0, std::vector<unsigned int>{0, 2});
         },
         Kind::IndexRange, "sg"},
        {"an empty face list",
         [](auto& b) {
             b.mesh("m", {}, quad()).node("shadingEngine", "sg");
             // An empty list is not the same as no list: leaving the argument out is accepted, as
             // the instance count test below shows.
             b.member("sg", "m", 0, std::vector<unsigned int>{});
         },
         Kind::Schema, "sg"},
    };
    for (const Case& c : cases) {
        host::SceneBuilder b;
        c.add(b);
        // The calls that add nodes return the builder and report nothing; the fault comes out
        // here.
        const host::SceneResult result = b.build();
        EXPECT_FALSE(result.scene()) << c.what;
        // Stops the test at once, because the lines below dereference the error.
        ASSERT_TRUE(result.error()) << c.what;
        EXPECT_EQ(result.error()->kind, c.kind)
            << c.what << ": " << host::describe(*result.error());
        EXPECT_EQ(result.error()->node, c.node)
            << c.what << ": " << host::describe(*result.error());
        EXPECT_FALSE(result.error()->what.empty()) << c.what;
    }
}

// Lists that the flat arrays cannot hold are reported as they were given, when the checks reach
// their polygon, so an earlier fault, or an earlier check of the same polygon, comes first.
TEST(SceneBuilder, ListsThatDoNotFitTheirPolygon) {
    struct Case {
        const char* what;
        std::vector<host::PolygonLists> polygons;
        // How many UV sets to make, named s0, s1 and so on as they appear in the messages.
        std::size_t sets;
        const char* error;
    };
    // The mesh's own normal list stays empty in these cases. Polygons are checked in turn, and the
    // corners of one polygon in turn. In the first case the list on polygon 1 is enough for the
    // mesh to count as having normals, so polygon 0, which gives none, is reported before the
    // miscount is reached.
    const Case cases[] = {
        {"normals given only as a miscounted list, after a polygon without",
         {{{0, 1, 2}, {}, {}}, {{0, 1, 2}, {0, 0}, {}}},
         0,
         "polygon 0 has no normal indices but the mesh has normals"},
        {"a miscounted normal list before a polygon without",
         {{{0, 1, 2}, {0, 0}, {}}, {{0, 1, 2}, {}, {}}},
         0,
         "polygon 0 has 2 normal indices for 3 corners"},
        {"a polygon without normals between two with them (the first is checked before)",
         {{{0, 1, 2}, {1, 1, 1}, {}}, {{0, 1, 3}, {}, {}}, {{0, 1, 2}, {0, 0, 0}, {}}},
         0,
         "polygon 0 corner 0: normal index 1 is out of range (0 normals)"},
        {"an empty list for a set the mesh lacks",
         {{{0, 1, 2}, {}, {{0, 1, 2}, {}}}},
         1,
         "polygon 0 has UV indices for 2 sets; the mesh has 1"},
        {"an empty list in a mesh without UV sets, on a later polygon",
         {{{0, 1, 2}, {}, {}}, {{0, 1, 2}, {}, {{}}}},
         0,
         "polygon 1 has UV indices but the mesh has no UV set"},
        {"a UV index out of range before a miscounted list of the next set",
         {{{0, 1, 2}, {}, {{0, 1, 5}, {0}}}},
         2,
         "polygon 0 corner 2: UV index 5 is out of range (3 UVs in \"s0\")"},
        {"a UV index below -1",
         {{{0, 1, 2}, {}, {{0, -2, 1}}}},
         1,
         "polygon 0 corner 1: UV index -2 is out of range (3 UVs in \"s0\")"},
        {"a miscounted list of the second set",
         {{{0, 1, 2}, {}, {{0, 1, 2}, {0}}}},
         2,
         "polygon 0 has 1 UV indices for 3 corners in UV set \"s1\""},
        {"a point out of range before a miscounted list",
         {{{0, 9, 2}, {}, {}}, {{0, 1, 2}, {}, {{0}}}},
         1,
         "polygon 0 corner 1: point index 9 is out of range (4 points)"},
    };
    for (const Case& c : cases) {
        host::MeshData mesh;
        mesh.points = {MPoint(0, 0, 0), MPoint(1, 0, 0), MPoint(1, 1, 0), MPoint(0, 1, 0)};
        for (std::size_t s = 0; s < c.sets; ++s) {
            // Each set has three UVs, so the indices 0 to 2 are good and 5 is reported against "3
            // UVs".
            mesh.uvSets.push_back(host::UVSet{"s" + std::to_string(s), {0, 1, 1}, {0, 0, 1}});
        }
        for (const host::PolygonLists& p : c.polygons) {
            // Takes a miscounted list without complaint; the error is kept for the build.
            host::addPolygon(mesh, p.vertices, p.normals, p.uvs);
        }
        host::SceneBuilder b;
        b.mesh("m", {}, std::move(mesh));
        const host::SceneResult result = std::move(b).build();
        ASSERT_TRUE(result.error()) << c.what;
        EXPECT_EQ(result.error()->what, c.error) << c.what;
    }

    // Arrays filled by hand that disagree in length are refused before any is read.
    host::MeshData bad = quad();
    // Two triangles have six corners, and now five point indices are left for them.
    bad.vertices.pop_back();
    host::SceneBuilder b;
    b.mesh("m", {}, std::move(bad));
    const host::SceneResult result = std::move(b).build();
    ASSERT_TRUE(result.error());
    EXPECT_EQ(result.error()->what, "the mesh's polygon arrays do not fit together");
}

TEST(SceneBuilder, AcceptsWhatTheModelAllows) {
    host::SceneBuilder b;
    // Out of order references, a shape under two parents, a generic node growing attributes
    // as they are connected, an attribute added to a known type, a corner and a face unmapped.
    b.connect("tex.outColor", "ramp.colorEntryList")
        .connect("ramp.outColor", "mat.color")
        .member("sg", "m", 1, std::vector<unsigned int>{1})
        .mesh("m", {"a", "b"}, changed([](auto&, auto& p) {
                  // The middle corner of the first triangle is unmapped by its -1, and the second
                  // triangle has no UV list at all.
                  p[0].uvs = {{0, -1, 2}};
              }))
        .transform("a")
        .transform("b", {"a"})
        .node("shadingEngine", "sg")
        .node("lambert", "mat")
        .node("ramp", "ramp")
        .node("file", "tex")
        .attribute("mat", "note", "kept")
        .connect("mat.note", "sg.surfaceShader");
    // The mesh sits under a and under b, and b sits under a, so its paths are a|m and a|b|m. That
    // makes instance 1, named before any of these nodes was defined, a valid one.
    const host::SceneResult result = b.build();
    ASSERT_TRUE(result.scene()) << host::describe(*result.error());
    EXPECT_FALSE(result.error());
    EXPECT_EQ(result.scene()->connections.size(), 3u);
}

// Levels of two transforms, each under both of the level above: the paths double per level.
// A mesh under the last level has 2^(levels + 1) instances.
host::SceneBuilder doubling(unsigned int levels) {
    host::SceneBuilder b;
    b.transform("x0").transform("y0");
    for (unsigned int k = 1; k <= levels; ++k) {
        // Each transform of level k has 2^k paths. With x1 and y1 both under x0 and y0, level 1
        // has 4 paths, level 2 has 8, and the mesh under both transforms of level 2 has 8 too.
        const std::vector<std::string> above = {"x" + std::to_string(k - 1),
                                                "y" + std::to_string(k - 1)};
        b.transform("x" + std::to_string(k), above).transform("y" + std::to_string(k), above);
    }
    const std::string last = std::to_string(levels);
    b.mesh("m", {"x" + last, "y" + last}, quad()).node("shadingEngine", "sg");
    return b;
}

TEST(SceneBuilder, CountsInstancesAndRefusesADagOverThePathLimit) {
    host::SceneBuilder small = doubling(2);
    // Eight instances are numbered 0 to 7, so 7 is the last good one and 8 the first refused.
    small.member("sg", "m", 7);
    EXPECT_TRUE(small.build().scene());
    // The builder is still usable after a build, and this adds to what it already holds.
    small.member("sg", "m", 8);
    const host::SceneResult refused = small.build();
    ASSERT_TRUE(refused.error());
    EXPECT_EQ(refused.error()->what, "member \"m\" instance 8 is out of range (8 instances)");

    // 19 levels: 2^21 - 2 transform paths and 2^20 mesh paths, just under the limit. The walk
    // meets every one of the mesh's paths, in instance order.
    host::SceneResult under = doubling(19).build();
    ASSERT_TRUE(under.scene()) << host::describe(*under.error());
    // The iterators below walk the opened scene, so it has to be opened before they are made.
    host::openScene(std::move(*under.scene()));
    unsigned int meshPaths = 0;
    MDagPath last;
    for (MItDag it(MItDag::kDepthFirst, MFn::kMesh); !it.isDone(); it.next()) {
        // Overwritten on each step, so after the loop it holds the final path, whose instance
        // number must be the highest.
        it.getPath(last);
        ++meshPaths;
    }
    EXPECT_EQ(meshPaths, 1u << 20);
    EXPECT_EQ(last.instanceNumber(), (1u << 20) - 1);
    // Twenty transforms, levels 0 to 19, and the mesh itself.
    EXPECT_EQ(last.length(), 21u);
    EXPECT_EQ(MFnMesh(last).numPolygons(), 2);

    // One level more crosses it; so does any number of levels more, without counting them out.
    for (const unsigned int levels : {20u, 40u, 200u}) {
        // At 20 levels the transforms make 4194302 paths, two short of the limit, and the mesh
        // goes past it. At 200 levels the full count would not fit a 64-bit integer, so the count
        // has to stop once the limit is passed.
        const host::SceneResult over = doubling(levels).build();
        ASSERT_TRUE(over.error()) << levels;
        EXPECT_EQ(over.error()->kind, Kind::Unsupported);
        EXPECT_NE(over.error()->what.find("passes 4194304 paths"), std::string::npos)
            << over.error()->what;
    }
}

// A flat scene is refused by the node that passes the path limit, and nothing after it is kept
// or reported, not even a name given twice.
TEST(SceneBuilder, AFlatSceneOverThePathLimitIsRefusedByTheNodeThatPassesIt) {
#ifdef TESSARY_SANITIZED_RUN
    GTEST_SKIP() << testsupport::skipReason(
        "four million nodes take too long under the sanitizers");
#endif
    host::SceneBuilder builder;
    // Runs up to and including the limit, so it adds one node too many. Each root transform is one
    // path, and the last, t4194304, is the one that passes.
    for (unsigned long long i = 0; i <= host::kMaxDagPaths; ++i) {
        host::Origin origin;
        // Gives each node its own line number, so the line in the error shows which node was
        // blamed: 4194304 + 2 is 4194306.
        origin.line = static_cast<int>(i) + 2;
        builder.transform("t" + std::to_string(i), {}, {}, std::move(origin));
    }
    // Repeats the first name after the limit is passed; a builder that still looked at it could
    // report a duplicate instead.
    builder.transform("t0");
    const host::SceneResult over = builder.build();
    ASSERT_TRUE(over.error());
    EXPECT_EQ(over.error()->kind, Kind::Unsupported);
    EXPECT_EQ(over.error()->node, "t4194304");
    EXPECT_EQ(over.error()->line, 4194306);
}

TEST(SceneBuilder, DepthIsLimitedAndDeepCyclesAreFound) {
    // A chain of transforms with the mesh at the given depth.
    const auto chain = [](unsigned int depth) {
        host::SceneBuilder b;
        b.transform("t0");
        for (unsigned int i = 1; i + 1 < depth; ++i) {
            b.transform("t" + std::to_string(i), {"t" + std::to_string(i - 1)});
        }
        b.mesh("m", {"t" + std::to_string(depth - 2)}, quad());
        return b;
    };
    // Exactly at the limit is still allowed.
    host::SceneResult deepest = chain(host::kMaxDagDepth).build();
    ASSERT_TRUE(deepest.scene()) << host::describe(*deepest.error());
    host::openScene(std::move(*deepest.scene()));
    MItDag it(MItDag::kDepthFirst, MFn::kMesh);
    MDagPath path;
    ASSERT_TRUE(it.getPath(path));
    EXPECT_EQ(path.length(), host::kMaxDagDepth);
    // One node has this name, so the partial path needs no parent in front.
    EXPECT_EQ(path.partialPathName(), "m");

    const host::SceneResult tooDeep = chain(host::kMaxDagDepth + 1).build();
    ASSERT_TRUE(tooDeep.error());
    EXPECT_EQ(tooDeep.error()->kind, Kind::Unsupported);
    // The transforms reach just the allowed depth, so it is the mesh, one step further down, that
    // is refused.
    EXPECT_EQ(tooDeep.error()->node, "m");

    // Deeper than a call per level could go on a thread's stack.
    const unsigned int depth = 100000;
    host::SceneBuilder loop;
    // The first transform hangs under the last, which closes the chain into a ring without a root.
    loop.transform("t0", {"t" + std::to_string(depth - 1)});
    for (unsigned int i = 1; i < depth; ++i) {
        loop.transform("t" + std::to_string(i), {"t" + std::to_string(i - 1)});
    }
    const host::SceneResult looped = loop.build();
    ASSERT_TRUE(looped.error());
    EXPECT_EQ(looped.error()->kind, Kind::Cycle);
    // The ring has no natural start, so the error names the node that was added first.
    EXPECT_EQ(looped.error()->node, "t0");
}

TEST(SceneBuilder, FlatNormalsForAMeshWithoutNormals) {
    host::MeshData mesh;
    mesh.points = {MPoint(0, 0, 0), MPoint(2, 0, 0), MPoint(2, 2, 0), MPoint(0, 2, 0),
                   MPoint(1, 0, 0), MPoint(0, 1, 1), MPoint(3, 0, 0)};
    host::addPolygon(mesh, {0, 1, 2, 3});  // a counter-clockwise quad facing +z
    host::addPolygon(mesh, {0, 4, 5});     // tilted: (0, -1, 1) before normalising
    host::addPolygon(mesh, {0, 4, 6});     // collinear: no direction to give
    host::addPolygon(mesh, {0, 3, 2, 1});  // the quad the other way round
    host::SceneBuilder b;
    // Under a scale, so that object space shows the normals are made from the stored points.
    host::Transform stretch;
    // World-space normals would show a difference: stretched five times in z, the tilted triangle
    // gives (0, -5, 1) before normalising instead of (0, -1, 1).
    stretch.scale = {1, 1, 5};
    b.transform("t", {}, stretch).mesh("m", {"t"}, mesh);
    host::SceneResult result = b.build();
    ASSERT_TRUE(result.scene()) << host::describe(*result.error());
    host::openScene(std::move(*result.scene()));

    MItDag dag(MItDag::kDepthFirst, MFn::kMesh);
    MDagPath path;
    dag.getPath(path);
    MFnMesh fn(path);
    // One normal for each polygon, the collinear one included.
    ASSERT_EQ(fn.numNormals(), 4);
    MFloatVectorArray normals;
    // Object space leaves out the scale of the transform above the mesh.
    ASSERT_TRUE(fn.getNormals(normals, MSpace::kObject));
    // Worked out in double and rounded once to float, because the components are compared exactly
    // below.
    const float r2 = static_cast<float>(1.0 / std::sqrt(2.0));
    // The collinear polygon keeps its place with a zero vector, so that later normals do not slide
    // down, and the quad wound the other way round points to -z.
    const MFloatVector expected[] = {MFloatVector(0, 0, 1), MFloatVector(0, -r2, r2),
                                     MFloatVector(0, 0, 0), MFloatVector(0, 0, -1)};
    for (unsigned int i = 0; i < 4; ++i) {
        EXPECT_EQ(normals[i].x, expected[i].x) << i;
        EXPECT_EQ(normals[i].y, expected[i].y) << i;
        EXPECT_EQ(normals[i].z, expected[i].z) << i;
    }
    for (MItMeshPolygon it(path); !it.isDone(); it.next()) {
        for (unsigned int k = 0; k < it.polygonVertexCount(); ++k) {
            // Normals are stored in polygon order, so the corners of polygon 2 use normal 2.
            EXPECT_EQ(it.normalIndex(static_cast<int>(k)), it.index());
        }
    }
}

TEST(SceneBuilder, ErrorsReadAsOneLine) {
    struct Case {
        host::SceneError error;
        const char* text;
    };
    const Case cases[] = {
        {{Kind::Schema, "boat.json", 12, "hull", "bad point"},
         "boat.json:12: node \"hull\": bad point"},
        {{Kind::Io, "boat.json", 0, "", "cannot be opened"}, "boat.json: cannot be opened"},
        {{Kind::Cycle, "", 0, "a", "the node is its own ancestor"},
         "node \"a\": the node is its own ancestor"},
        {{Kind::Syntax, "", 3, "", "unexpected end"}, "line 3: unexpected end"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(host::describe(c.error), c.text);
    }
    // Names are checked before the references between nodes, so the duplicate is reported.
    host::SceneBuilder b;
    // Holds two faults, a parent that does not exist and a repeated name.
    b.transform("x", {"nowhere"}).transform("x");
    // The result is a temporary that lives to the end of this statement, long enough for describe
    // to read the error inside it.
    EXPECT_EQ(host::describe(*b.build().error()), "node \"x\": the name is used twice");
}

}  // namespace
