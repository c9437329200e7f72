// Choosing what Tessary exports: objects on its command line and -a, checked against exports of
// scenes made to hold the same mesh alone or combined, so that the choice and the combination
// are held to the one-mesh export the golden files pin down.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "host/MFnMesh.h"
#include "host/MGlobal.h"
#include "support/TestSupport.h"

namespace {

using testsupport::MessageCapture;
using testsupport::TempDir;

// The two false arguments turn off echoing the command and recording it for undo. A failed command
// comes back as the returned status, which callers test.
MStatus run(const std::string& line) {
    return MGlobal::executeCommand(line.c_str(), false, false);
}

// Only adds the quotes and escapes nothing, so text holding a double quote of its own would end
// the argument early.
std::string quoted(const std::string& text) {
    return "\"" + text + "\"";
}

// --- Generated scenes --------------------------------------------------------------------------

struct Shape {
    std::string name;
    std::vector<std::string> parents;
    host::MeshData data;
};
struct Shading {
    std::string set;
    std::string texture;
    std::vector<std::pair<std::string, unsigned int>> members;  // mesh, instance
};
// A scene as it is described, so that a part of it can be left out: transforms have one parent
// each ("" the world); meshes may be instanced.
struct Description {
    std::vector<std::pair<std::string, std::string>> transforms;  // name, parent
    // Parallel to transforms: placements[i] belongs to transforms[i], so whatever adds or removes
    // an entry in one must do the same in the other.
    std::vector<host::Transform> placements;
    std::vector<Shape> shapes;
    std::vector<Shading> shadings;
};

// Adds transforms in list order; the descriptions made here list a parent before its children.
// Opens nothing: the caller passes the scene to host::openScene, and until then walk() still sees
// the previous one.
host::Scene build(const Description& d) {
    host::SceneBuilder builder;
    for (std::size_t i = 0; i < d.transforms.size(); ++i) {
        const auto& [name, parent] = d.transforms[i];
        builder.transform(
            name, parent.empty() ? std::vector<std::string>{} : std::vector<std::string>{parent},
            d.placements[i]);
    }
    for (const Shape& shape : d.shapes) {
        builder.mesh(shape.name, shape.parents, shape.data);
    }
    // Each set gets its own chain, file to lambert to shadingEngine, since the texture name is
    // found through these connections and not on the set. Set "sgA" makes sgAFile, sgAMat and sgA,
    // so a set name must not collide with another node once these suffixes are added.
    for (const Shading& s : d.shadings) {
        builder.node("file", s.set + "File")
            .attribute(s.set + "File", "fileTextureName", s.texture)
            .node("lambert", s.set + "Mat")
            .node("shadingEngine", s.set)
            .connect(s.set + "File.outColor", s.set + "Mat.color")
            .connect(s.set + "Mat.outColor", s.set + ".surfaceShader");
        for (const auto& [mesh, instance] : s.members) {
            builder.member(s.set, mesh, instance);
        }
    }
    return testsupport::build(builder);
}

// Points on a small grid, so that meshes under unplaced transforms share vertices.
host::MeshData randomMesh(std::mt19937& random) {
    host::MeshData data;
    for (int i = 0; i < 6; ++i) {
        // Only six positions are possible for six points, so coincident points within one mesh are
        // likely as well.
        data.points.push_back(MPoint(random() % 3, random() % 2, 0));
    }
    data.normals = {MFloatVector(0.0f, 0.0f, 1.0f), MFloatVector(0.6f, 0.0f, 0.8f)};
    data.uvSets = {host::UVSet{"map1", {0.0f, 1.0f, 0.5f}, {0.0f, 0.5f, 1.0f}},
                   host::UVSet{"other", {0.25f, 0.75f}, {0.75f, 0.25f}}};
    // Either set may be current, so an export that read the first set instead of the current one
    // would give different UVs.
    data.currentUVSet = random() % 2;
    const int polygons = 1 + static_cast<int>(random() % 4);
    for (int p = 0; p < polygons; ++p) {
        const int corners = 3 + static_cast<int>(random() % 2);
        std::vector<int> vertices;
        std::vector<int> normals;
        std::vector<int> uvs;
        std::vector<int> others;
        for (int k = 0; k < corners; ++k) {
            // Corners are drawn independently, so a polygon may use one vertex twice. The index
            // ranges must follow the arrays above: six points, two normals, three UVs in "map1"
            // and two in "other".
            vertices.push_back(static_cast<int>(random() % 6));
            normals.push_back(static_cast<int>(random() % 2));
            uvs.push_back(static_cast<int>(random() % 3));
            others.push_back(static_cast<int>(random() % 2));
        }
        std::vector<std::vector<int>> lists = {uvs, others};
        // About one polygon in four loses its UVs in one of the two sets. If that set is the
        // current one, the polygon is exported unmapped; if not, the gap must make no difference.
        if (random() % 4 == 0) {
            lists[random() % 2].clear();  // unmapped in one set
        }
        host::addPolygon(data, vertices, normals, lists);
    }
    return data;
}

// The same seed draws the same sequence, so a failing seed can be run again by itself. Adding,
// removing or reordering a draw changes everything generated after it.
Description randomScene(unsigned seed) {
    std::mt19937 random(seed);
    Description d;
    const int transforms = 3 + static_cast<int>(random() % 4);
    for (int t = 0; t < transforms; ++t) {
        // Gives -1 (the world) up to t - 1, so a parent is always an earlier transform and no
        // cycle can form. For t = 0 only -1 is possible; for t = 2 the choices are the world, t0
        // and t1.
        const int parent = static_cast<int>(random() % static_cast<unsigned>(t + 1)) - 1;
        d.transforms.emplace_back("t" + std::to_string(t),
                                  parent < 0 ? std::string() : "t" + std::to_string(parent));
        host::Transform placement;
        if (random() % 2 == 0) {
            placement.translate = {static_cast<double>(random() % 3), 0.5, 0.0};
            placement.rotate = {0.0, 0.0, 90.0 * (random() % 4)};
            placement.scale = {1.0, 2.0, 1.0};
        }
        d.placements.push_back(placement);
    }
    const int shapes = 2 + static_cast<int>(random() % 4);
    for (int m = 0; m < shapes; ++m) {
        Shape shape{"m" + std::to_string(m) + "Shape", {}, randomMesh(random)};
        const int parents = 1 + static_cast<int>(random() % 2);
        for (int p = 0; p < parents; ++p) {
            const std::string parent = "t" + std::to_string(random() % transforms);
            // A parent drawn twice is kept once, so a shape with two draws may still have a single
            // path. cutAfter relies on this: it erases one parent entry for each path it removes.
            if (std::find(shape.parents.begin(), shape.parents.end(), parent) ==
                shape.parents.end()) {
                shape.parents.push_back(parent);
            }
        }
        d.shapes.push_back(std::move(shape));
    }
    for (int s = 0; s < 3; ++s) {
        Shading shading{"sg" + std::to_string(s), "tex" + std::to_string(s) + ".png", {}};
        for (const Shape& shape : d.shapes) {
            for (unsigned int i = 0; i < shape.parents.size(); ++i) {
                // Each instance joins each set independently with a chance of one in three, so it
                // may end up in several sets or in none, and two instances of one mesh may be
                // shaded differently.
                if (random() % 3 == 0) {
                    shading.members.emplace_back(shape.name, i);
                }
            }
        }
        d.shadings.push_back(std::move(shading));
    }
    return d;
}

// The open scene's paths in walk order, by full path name, with whether each is a mesh.
std::vector<std::pair<std::string, bool>> walk() {
    std::vector<std::pair<std::string, bool>> paths;
    MStatus status;
    // The kInvalid filter lets nodes of every type through, so transforms are listed along with
    // meshes; cutAfter needs both.
    for (MItDag dag(MItDag::kDepthFirst, MFn::kInvalid, &status); !dag.isDone(); dag.next()) {
        MDagPath path;
        dag.getPath(path);
        paths.emplace_back(path.fullPathName().asChar(), path.node().hasFn(MFn::kMesh));
    }
    return paths;
}

// The description without every path the walk meets after `last`: what is left has `last` as
// the last path of its walk, and every path before it as it was (instance numbers included).
Description cutAfter(Description d, const std::string& last) {
    const std::vector<std::pair<std::string, bool>> paths = walk();
    std::size_t at = 0;
    // There is no end check: `last` must be a path of the open scene.
    while (paths[at].first != last) {
        ++at;
    }
    // A path names its node last and its parent before it.
    const auto split = [](const std::string& path) {
        const std::size_t bar = path.rfind('|');
        const std::size_t above = path.rfind('|', bar - 1);
        return std::make_pair(bar == 0 ? std::string() : path.substr(above + 1, bar - above - 1),
                              path.substr(bar + 1));
    };
    // A depth-first walk meets everything below a transform after the transform itself, so when a
    // transform is removed its whole subtree is removed by later turns of this loop. Matching by
    // bare name is enough because names are unique in a description.
    for (std::size_t i = at + 1; i < paths.size(); ++i) {
        const auto [parent, node] = split(paths[i].first);
        auto& transforms = d.transforms;
        for (std::size_t t = 0; t < transforms.size(); ++t) {
            if (transforms[t].first == node) {
                transforms.erase(transforms.begin() + static_cast<std::ptrdiff_t>(t));
                d.placements.erase(d.placements.begin() + static_cast<std::ptrdiff_t>(t));
                break;
            }
        }
        for (Shape& shape : d.shapes) {
            if (shape.name == node) {
                // Takes away one instance and leaves the shape's other paths alone. The parent is
                // always found, as each pair of shape and parent gives exactly one path while
                // transforms have one parent each.
                shape.parents.erase(std::find(shape.parents.begin(), shape.parents.end(), parent));
            }
        }
    }
    // A shape whose last parent was erased has no path left and must go before the memberships are
    // filtered, which look shapes up in this list.
    std::vector<Shape> kept;
    for (Shape& shape : d.shapes) {
        if (!shape.parents.empty()) {
            kept.push_back(std::move(shape));
        }
    }
    d.shapes = std::move(kept);
    for (Shading& s : d.shadings) {
        std::vector<std::pair<std::string, unsigned int>> members;
        for (const auto& member : s.members) {
            for (const Shape& shape : d.shapes) {
                // Instance numbers start at 0, so a shape left with one parent keeps its
                // memberships for instance 0 and loses those for instance 1. Memberships of a
                // dropped shape match nothing and vanish too.
                if (shape.name == member.first && member.second < shape.parents.size()) {
                    members.push_back(member);
                }
            }
        }
        s.members = std::move(members);
    }
    return d;
}

struct Files {
    MStatus status;
    std::string xml;
    std::string binary;
    std::vector<std::string> errors;
};

// Exports the open scene both ways with the given arguments.
Files exportBoth(const std::string& arguments) {
    TempDir dir;
    Files files;
    MessageCapture messages;
    files.status = run("Tessary -t 0 -f " + quoted(dir.file("out.xml")) + " " + arguments);
    if (files.status) {
        files.status = run("Tessary -t 1 -f " + quoted(dir.file("out.mrf")) + " " + arguments);
    }
    files.errors = messages.errors();
    files.xml = testsupport::readFile(dir.file("out.xml"));
    files.binary = testsupport::readFile(dir.file("out.mrf"));
    // A failure must leave the directory empty. This also catches arguments accepted for XML but
    // refused for binary, since out.xml would then still be there.
    if (!files.status) {
        EXPECT_TRUE(dir.entries().empty());
    }
    return files;
}

// Every mesh path of generated scenes, named alone, is written exactly as the export of the
// scene cut after that path writes it.
TEST(TessaryObjects, OneMeshIsTheExportWhereItIsLastOfTheWalk) {
    int checked = 0;
    for (unsigned seed = 1; seed <= 12; ++seed) {
        const Description d = randomScene(seed);
        host::openScene(build(d));
        std::vector<std::string> meshPaths;
        for (const auto& [path, mesh] : walk()) {
            if (mesh) {
                meshPaths.push_back(path);
            }
        }
        for (const std::string& path : meshPaths) {
            SCOPED_TRACE("seed " + std::to_string(seed) + ", " + path);
            // The previous turn left its cut scene open, so the full scene has to be opened again.
            host::openScene(build(d));
            const Files named = exportBoth(quoted(path));
            ASSERT_TRUE(named.status);
            // A mesh with one path is also chosen by its name alone.
            const std::string name = path.substr(path.rfind('|') + 1);
            // The name of an instanced mesh stands for all its paths, so its export would be a
            // combination and not comparable with this one.
            if (std::count(meshPaths.begin(), meshPaths.end(), path) == 1 &&
                std::count_if(meshPaths.begin(), meshPaths.end(), [&](const std::string& p) {
                    return p.substr(p.rfind('|') + 1) == name;
                }) == 1) {
                const Files byName = exportBoth(name);
                EXPECT_EQ(byName.xml, named.xml);
                EXPECT_EQ(byName.binary, named.binary);
            }

            // The argument is evaluated first, so cutAfter still walks the full scene before
            // openScene replaces it.
            host::openScene(build(cutAfter(d, path)));
            // Guards the comparison: without arguments the last mesh is exported, so if the cut
            // left another mesh last, the two exports would not describe the same path.
            ASSERT_EQ(std::string(testsupport::lastMeshPath().fullPathName().asChar()), path);
            const Files last = exportBoth("");
            ASSERT_TRUE(last.status);
            EXPECT_EQ(named.xml, last.xml);
            EXPECT_EQ(named.binary, last.binary);
            ++checked;
        }
    }
    // Twelve seeds with at least two shapes of at least one parent each give 24 paths or more, so
    // this fails if generation or the walk stops yielding meshes and the loops above have little
    // to check.
    EXPECT_GT(checked, 20);
}

// --- Combined exports --------------------------------------------------------------------------

std::vector<std::string> texturesOf(const std::string& xml) {
    std::vector<std::string> names;
    const std::string open = "<texture>";
    for (std::size_t at = xml.find(open); at != std::string::npos; at = xml.find(open, at)) {
        at += open.size();
        names.push_back(xml.substr(at, xml.find("</texture>", at) - at));
    }
    return names;
}

// The plain combination: one mesh under unplaced transforms named as the first path's, holding
// each path's polygons with world-space points and normals and current-set UVs as the host
// gives them, shaded so that its texture names are those given.
host::Scene plainCombination(const std::vector<std::string>& paths,
                             const std::vector<std::string>& textures) {
    host::MeshData data;
    data.uvSets = {host::UVSet{"map1", {}, {}}};
    for (const std::string& name : paths) {
        MDagPath path;
        // Leaves `path` at the match. Each name must be a mesh path of the open scene, for
        // otherwise `path` would stay at the last mesh walked. Intermediate meshes are visited
        // too, as "|d|dOrig" requires.
        for (MItDag dag(MItDag::kDepthFirst, MFn::kMesh); !dag.isDone(); dag.next()) {
            dag.getPath(path);
            if (name == path.fullPathName().asChar()) {
                break;
            }
        }
        const MFnMesh mesh(path);
        MPointArray points;
        mesh.getPoints(points, MSpace::kWorld);
        MFloatVectorArray normals;
        mesh.getNormals(normals, MSpace::kWorld);
        MFloatArray us;
        MFloatArray vs;
        mesh.getUVs(us, vs);
        // Taken before this path's data is appended, so they are the offsets its indices must be
        // shifted by. Generated meshes have six points and two normals, so in the second path
        // vertex 2 becomes 8 and normal 1 becomes 3.
        const int pointBase = static_cast<int>(data.points.size());
        const int normalBase = static_cast<int>(data.normals.size());
        const int uvBase = static_cast<int>(data.uvSets[0].us.size());
        for (unsigned int i = 0; i < points.length(); ++i) {
            data.points.push_back(points[i]);
        }
        for (unsigned int i = 0; i < normals.length(); ++i) {
            data.normals.push_back(normals[i]);
        }
        for (unsigned int i = 0; i < us.length(); ++i) {
            data.uvSets[0].us.push_back(us[i]);
            data.uvSets[0].vs.push_back(vs[i]);
        }
        for (MItMeshPolygon polygon(path); !polygon.isDone(); polygon.next()) {
            std::vector<int> corners;
            std::vector<int> cornerNormals;
            std::vector<int> uvs;
            bool mapped = true;
            for (int k = 0; k < static_cast<int>(polygon.polygonVertexCount()); ++k) {
                corners.push_back(pointBase + polygon.vertexIndex(k));
                cornerNormals.push_back(normalBase + polygon.normalIndex(k));
                int uv = 0;
                // One corner without a UV makes the whole polygon unmapped: the indices gathered
                // so far are dropped below and an empty list is passed instead.
                mapped = mapped && polygon.getUVIndex(k, uv);
                uvs.push_back(uvBase + uv);
            }
            host::addPolygon(data, corners, cornerNormals, {mapped ? uvs : std::vector<int>{}});
        }
    }
    // The first path's names, from the top.
    std::vector<std::string> names;
    // Starts at 1 to skip the leading bar. "|a|b|bShape" gives a, b, bShape; after the last name
    // no bar is found, so `at` ends past the size and the loop stops.
    for (std::size_t at = 1; at <= paths[0].size();) {
        const std::size_t bar = std::min(paths[0].find('|', at), paths[0].size());
        names.push_back(paths[0].substr(at, bar - at));
        at = bar + 1;
    }
    host::SceneBuilder builder;
    for (std::size_t i = 0; i + 1 < names.size(); ++i) {
        builder.transform(
            names[i], i == 0 ? std::vector<std::string>{} : std::vector<std::string>{names[i - 1]});
    }
    // The last name is the mesh and the one before it its parent, so the first path must have at
    // least one transform above the mesh.
    builder.mesh(names.back(), {names[names.size() - 2]}, data);
    // Every set but the last is visited when there are several.
    std::vector<std::string> sets = textures;
    // The extra set takes the last place, so that none of the given textures falls there: two
    // textures make three sets. A single texture needs no extra set, and no textures make no sets
    // at all.
    if (sets.size() > 1) {
        sets.push_back("never visited");
    }
    for (std::size_t s = 0; s < sets.size(); ++s) {
        const std::string set = "plainSG" + std::to_string(s);
        builder.node("file", set + "File")
            .attribute(set + "File", "fileTextureName", sets[s])
            .node("lambert", set + "Mat")
            .node("shadingEngine", set)
            .connect(set + "File.outColor", set + "Mat.color")
            .connect(set + "Mat.outColor", set + ".surfaceShader")
            .member(set, names.back());
    }
    return testsupport::build(builder);
}

// A fixed scene. Its walk: |a, |a|b, |a|b|bShape, |a|aShape, |c (placed away), |c|aShape,
// |c|cShape, |d, |d|dOrig (an intermediate object), |d|dShape, |empty.
Description fixedScene() {
    std::mt19937 random(7);
    Description d;
    host::Transform away;
    away.translate = {4.0, 0.0, 0.0};
    away.rotate = {0.0, 90.0, 0.0};
    d.transforms = {{"a", ""}, {"b", "a"}, {"c", ""}, {"d", ""}, {"empty", ""}};
    d.placements = {{}, {}, away, {}, {}};
    d.shapes = {{"aShape", {"a", "c"}, randomMesh(random)},
                {"bShape", {"b"}, randomMesh(random)},
                {"cShape", {"c"}, randomMesh(random)},
                {"dOrig", {"d"}, randomMesh(random)},
                {"dShape", {"d"}, randomMesh(random)}};
    // Index 3 is dOrig. Tests below also count on this order: one drops dShape with pop_back and
    // then takes shapes[3] as dOrig.
    d.shapes[3].data.intermediateObject = true;
    // The two instances of aShape are in different sets, bShape and cShape are in two sets each,
    // and dShape is in none, so combinations cover shading per instance, several textures and no
    // texture.
    d.shadings = {{"sgA", "a.png", {{"aShape", 0}}},
                  {"sgC", "c.png", {{"aShape", 1}, {"cShape", 0}}},
                  {"sgB", "b.png", {{"bShape", 0}, {"dOrig", 0}}},
                  {"sgLast", "last.png", {{"cShape", 0}, {"bShape", 0}}}};
    return d;
}

struct CombinedCase {
    const char* objects;
    std::vector<std::string> paths;  // the mesh paths the export must take, in order
};

TEST(TessaryObjects, CombinedAsThePlainCombinationOfTheSameMeshes) {
    // Paths follow the order of the objects and, within one object, the walk; a path already taken
    // is not repeated. So "|a|b a" gives bShape from the first object and only aShape from the
    // second, and "a c aShape" adds nothing for its last word. An intermediate mesh is taken only
    // when named itself.
    const CombinedCase cases[] = {
        {"bShape cShape", {"|a|b|bShape", "|c|cShape"}},
        {"cShape bShape", {"|c|cShape", "|a|b|bShape"}},
        {"aShape", {"|a|aShape", "|c|aShape"}},
        {"c|aShape", {"|c|aShape"}},
        {"|c|aShape |a|aShape", {"|c|aShape", "|a|aShape"}},
        {"a", {"|a|b|bShape", "|a|aShape"}},
        {"c", {"|c|aShape", "|c|cShape"}},
        {"|a|b a", {"|a|b|bShape", "|a|aShape"}},
        {"bShape bShape |a|b b", {"|a|b|bShape"}},
        {"a c aShape", {"|a|b|bShape", "|a|aShape", "|c|aShape", "|c|cShape"}},
        {"d", {"|d|dShape"}},
        {"dOrig", {"|d|dOrig"}},
        {"d dOrig", {"|d|dShape", "|d|dOrig"}},
        {"-a", {"|a|b|bShape", "|a|aShape", "|c|aShape", "|c|cShape", "|d|dShape"}},
        {"-all", {"|a|b|bShape", "|a|aShape", "|c|aShape", "|c|cShape", "|d|dShape"}},
    };
    const Description d = fixedScene();
    for (const CombinedCase& c : cases) {
        SCOPED_TRACE(c.objects);
        host::openScene(build(d));
        const Files combined = exportBoth(c.objects);
        ASSERT_TRUE(combined.status);

        // Each path's own textures, as its export alone finds them.
        std::vector<std::string> textures;
        // Must run while the source scene is open. Textures are joined path by path with repeats
        // kept, since the combined export is expected to list them that way.
        for (const std::string& path : c.paths) {
            const std::vector<std::string> own = texturesOf(exportBoth(quoted(path)).xml);
            textures.insert(textures.end(), own.begin(), own.end());
        }
        // Built before openScene is called, because it still reads the meshes of the scene about
        // to be replaced.
        host::Scene plain = plainCombination(c.paths, textures);
        host::openScene(std::move(plain));
        const Files reference = exportBoth("");
        ASSERT_TRUE(reference.status);
        EXPECT_EQ(combined.xml, reference.xml);
        EXPECT_EQ(combined.binary, reference.binary);
    }
}

TEST(TessaryObjects, WhatChoosesNothingIsAnErrorAndWritesNothing) {
    // A leading bar anchors the name at the world, so "|b" fails because b lies under a.
    // "b|aShape" fails because aShape has no parent b, and sgA is a shading set, not an object of
    // the walk. One bad object refuses the whole command, even next to a good one.
    const std::pair<const char*, const char*> cases[] = {
        {"nothing", "Tessary: no object matches \"nothing\""},
        {"aShape nothing", "Tessary: no object matches \"nothing\""},
        {"b|aShape", "Tessary: no object matches \"b|aShape\""},
        {"|b", "Tessary: no object matches \"|b\""},
        {"a||aShape", "Tessary: no object matches \"a||aShape\""},
        {"sgA", "Tessary: no object matches \"sgA\""},
        {"empty", "Tessary: \"empty\" has no mesh to export"},
        {"-a aShape", "Tessary: -a exports every mesh and takes no objects"},
    };
    const Description d = fixedScene();
    for (const auto& [objects, error] : cases) {
        SCOPED_TRACE(objects);
        host::openScene(build(d));
        const Files files = exportBoth(objects);
        EXPECT_FALSE(files.status);
        // Compares the whole list, so a second error fails the test as much as a wrong text.
        EXPECT_EQ(files.errors, std::vector<std::string>{error});
    }
    // A transform over intermediate objects only has nothing to export.
    Description onlyHistory = d;
    // Removes dShape, leaving dOrig alone under d. No shading set has dShape as a member, so
    // nothing still refers to it.
    onlyHistory.shapes.pop_back();
    host::openScene(build(onlyHistory));
    EXPECT_EQ(exportBoth("d").errors,
              std::vector<std::string>{"Tessary: \"d\" has no mesh to export"});
    EXPECT_TRUE(exportBoth("dOrig").status);
    // -a leaves them out, and says how to take one.
    Description history;
    history.transforms = {{"d", ""}};
    history.placements = {{}};
    history.shapes = {onlyHistory.shapes[3]};
    host::openScene(build(history));
    EXPECT_EQ(exportBoth("-a").errors,
              std::vector<std::string>{"Tessary: every mesh of the scene is an intermediate "
                                       "object, which -a leaves out; name one to export it "
                                       "(Tessary -f FILE dOrig)"});
}

// With objects or -a the many-meshes warning is not shown; the cut-polygons warning counts over
// every polygon exported.
TEST(TessaryObjects, WarningsCountWhatIsExported) {
    host::MeshData quad;
    quad.points = {MPoint(0, 0, 0), MPoint(1, 0, 0), MPoint(1, 1, 0), MPoint(0, 1, 0)};
    // One polygon with four corners and one with three: each mesh adds one cut polygon to a total
    // of two, hence "1 of 2" for one mesh and "2 of 4" for both.
    host::addPolygon(quad, {0, 1, 2, 3});
    host::addPolygon(quad, {0, 1, 2});
    host::SceneBuilder builder;
    builder.transform("p").transform("q").mesh("pShape", {"p"}, quad).mesh("qShape", {"q"}, quad);
    host::openScene(testsupport::build(builder));
    const std::pair<const char*, std::string> cases[] = {
        {"pShape", "Tessary: 1 of 2 polygons"},
        {"pShape qShape", "Tessary: 2 of 4 polygons"},
        {"-a", "Tessary: 2 of 4 polygons"},
    };
    for (const auto& [objects, cut] : cases) {
        SCOPED_TRACE(objects);
        TempDir dir;
        MessageCapture messages;
        ASSERT_TRUE(run("Tessary -f " + quoted(dir.file("out.mrf")) + " " + objects));
        std::vector<std::string> warnings;
        for (const auto& [kind, text] : messages.messages()) {
            if (kind == host::MessageKind::Warning) {
                warnings.push_back(text);
            }
        }
        // The scene holds two meshes even when only pShape is named, so a many-meshes warning
        // would make this count 2.
        ASSERT_EQ(warnings.size(), 1u);
        // rfind with position 0 can match only at the start, so this tests a prefix and leaves the
        // rest of the message free.
        EXPECT_EQ(warnings[0].rfind(cut + " have more than three corners", 0), 0u) << warnings[0];
    }
}

}  // namespace
