// Splitting polygons into triangles as a scene is read.
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <optional>
#include <string>
#include <vector>

#include "PolygonCases.h"
#include "SceneLookup.h"
#include "host/scene/SceneError.h"
#include "host/scene/Triangulate.h"
#include "scenefiles/JsonScene.h"

namespace {

using Triangles = std::vector<std::array<std::size_t, 3>>;

std::vector<MPoint> toPoints(const std::vector<polygoncases::Corner>& corners) {
    std::vector<MPoint> points;
    for (const auto& c : corners) {
        points.emplace_back(c[0], c[1], c[2]);
    }
    return points;
}

std::vector<int> firstCorners(std::size_t n) {
    std::vector<int> v;
    for (std::size_t k = 0; k < n; ++k) {
        v.push_back(static_cast<int>(k));
    }
    return v;
}

std::array<double, 3> cross(const MPoint& a, const MPoint& b, const MPoint& c) {
    const double ux = b.x - a.x, uy = b.y - a.y, uz = b.z - a.z;
    const double vx = c.x - a.x, vy = c.y - a.y, vz = c.z - a.z;
    return {uy * vz - uz * vy, uz * vx - ux * vz, ux * vy - uy * vx};
}

// Every corner used, every triangle turning the polygon's way, and their areas adding up to the
// polygon's: a cover without a triangle outside the polygon or a flipped one.
void expectCover(const std::vector<MPoint>& points, const Triangles& triangles) {
    const std::size_t n = points.size();
    ASSERT_EQ(triangles.size(), n - 2);
    std::array<double, 3> normal{0, 0, 0};
    for (std::size_t k = 1; k + 1 < n; ++k) {
        const auto c = cross(points[0], points[k], points[k + 1]);
        for (int i = 0; i < 3; ++i) {
            normal[i] += c[i];
        }
    }
    const double area =
        std::sqrt(normal[0] * normal[0] + normal[1] * normal[1] + normal[2] * normal[2]);
    double sum = 0.0;
    std::vector<bool> used(n, false);
    for (const auto& t : triangles) {
        const auto c = cross(points[t[0]], points[t[1]], points[t[2]]);
        const double along = (c[0] * normal[0] + c[1] * normal[1] + c[2] * normal[2]) / area;
        EXPECT_GT(along, 0.0) << t[0] << " " << t[1] << " " << t[2];
        sum += along;
        for (const std::size_t k : t) {
            used[k] = true;
        }
    }
    EXPECT_DOUBLE_EQ(sum, area);
    EXPECT_EQ(used, std::vector<bool>(n, true));
}

TEST(Triangulate, ConvexGivesTheFanConcaveIsCoveredByEars) {
    const auto& polygons = polygoncases::polygons();
    const std::optional<Triangles> expected[] = {
        Triangles{{0, 1, 2}, {0, 2, 3}, {0, 3, 4}},
        Triangles{{1, 2, 3}, {3, 4, 0}, {0, 1, 3}},
        std::nullopt,
        std::nullopt,
        Triangles{{0, 1, 2}},
    };
    ASSERT_EQ(std::size(expected), polygons.size());
    for (std::size_t i = 0; i < polygons.size(); ++i) {
        SCOPED_TRACE("polygon " + std::to_string(i));
        const std::vector<MPoint> points = toPoints(polygons[i]);
        const Triangles triangles = host::triangulatePolygon(points, firstCorners(points.size()));
        expectCover(points, triangles);
        if (expected[i]) {
            EXPECT_EQ(triangles, *expected[i]);
        }
    }
}

// Where a polygon in the plane z = 0 lies, by sampling: each point of a fine grid (off every
// corner and edge of the cases below) inside the polygon must be covered by exactly one
// triangle, and each point outside it by none.
bool insidePolygon(const std::vector<MPoint>& points, double x, double y) {
    bool inside = false;
    for (std::size_t i = 0, j = points.size() - 1; i < points.size(); j = i++) {
        const MPoint& a = points[i];
        const MPoint& b = points[j];
        if ((a.y > y) != (b.y > y) && x < (b.x - a.x) * (y - a.y) / (b.y - a.y) + a.x) {
            inside = !inside;
        }
    }
    return inside;
}

bool insideTriangle(const MPoint& a, const MPoint& b, const MPoint& c, double x, double y) {
    const auto side = [x, y](const MPoint& p, const MPoint& q) {
        return (q.x - p.x) * (y - p.y) - (q.y - p.y) * (x - p.x);
    };
    const double s1 = side(a, b);
    const double s2 = side(b, c);
    const double s3 = side(c, a);
    return (s1 > 0 && s2 > 0 && s3 > 0) || (s1 < 0 && s2 < 0 && s3 < 0);
}

void expectExactCover(const std::vector<MPoint>& points, const Triangles& triangles) {
    int wrong = 0;
    for (int i = 0; i < 200; ++i) {
        for (int j = 0; j < 200; ++j) {
            const double x = -0.5 + 0.03131 * i;
            const double y = -0.5 + 0.02917 * j;
            int covered = 0;
            for (const auto& t : triangles) {
                covered += insideTriangle(points[t[0]], points[t[1]], points[t[2]], x, y) ? 1 : 0;
            }
            if (covered != (insidePolygon(points, x, y) ? 1 : 0)) {
                ++wrong;
            }
        }
    }
    EXPECT_EQ(wrong, 0) << "grid points covered wrongly";
}

// A corner that touches an edge it does not end (a pinch) lies on the border of the ear that
// edge belongs to: cutting that ear would cover the notch beside the corner.
TEST(Triangulate, PinchedPolygonsAreCoveredWithoutLeavingThem) {
    const std::vector<std::vector<MPoint>> pinched = {
        // Two lobes meeting where the fourth corner touches the first edge.
        {MPoint(0, 0, 0), MPoint(4, 0, 0), MPoint(4, 3, 0), MPoint(2, 0, 0), MPoint(0, 3, 0)},
        // The same pinch reached from the other side of the ring.
        {MPoint(2, 0, 0), MPoint(0, 3, 0), MPoint(0, 0, 0), MPoint(4, 0, 0), MPoint(4, 3, 0)},
        // A notch from the top whose tip touches the bottom edge, in a wider outline.
        {MPoint(0, 0, 0), MPoint(5, 0, 0), MPoint(5, 4, 0), MPoint(3, 4, 0), MPoint(2.5, 0, 0),
         MPoint(2, 4, 0), MPoint(0, 4, 0)},
    };
    for (std::size_t i = 0; i < pinched.size(); ++i) {
        SCOPED_TRACE("pinched polygon " + std::to_string(i));
        const Triangles triangles =
            host::triangulatePolygon(pinched[i], firstCorners(pinched[i].size()));
        // The pinch itself may give a triangle of no area, which covers nothing.
        EXPECT_EQ(triangles.size(), pinched[i].size() - 2);
        expectExactCover(pinched[i], triangles);
    }
}

TEST(Triangulate, PolygonsWithoutAnAreaStillGiveEveryCorner) {
    // All corners on one line: the fan from the first corner.
    const std::vector<MPoint> line = {MPoint(0, 0, 0), MPoint(1, 0, 0), MPoint(2, 0, 0),
                                      MPoint(3, 0, 0)};
    EXPECT_EQ(host::triangulatePolygon(line, firstCorners(4)), (Triangles{{0, 1, 2}, {0, 2, 3}}));
    // A bow tie crosses itself: no ear is left at the end, but it still ends in n - 2 triangles.
    const std::vector<MPoint> bowTie = {MPoint(0, 0, 0), MPoint(2, 2, 0), MPoint(2, 0, 0),
                                        MPoint(0, 2, 0), MPoint(1, 3, 0)};
    EXPECT_EQ(host::triangulatePolygon(bowTie, firstCorners(5)).size(), 3u);
}

// Corner normals and UVs follow their corners, face lists follow their polygons, and without the
// option nothing changes.
TEST(Triangulate, JsonSceneCornersAndFaceLists) {
    const std::string text = polygoncases::jsonScene();
    const auto whole = scenefiles::parseJsonScene(text, "cut.json");
    ASSERT_NE(whole.scene(), nullptr) << host::describe(*whole.error());
    EXPECT_EQ(nodeNamed(*whole.scene(), "cutShape").mesh->polygonCount(), 5u);

    const auto cut = scenefiles::parseJsonScene(text, "cut.json", true);
    ASSERT_NE(cut.scene(), nullptr) << host::describe(*cut.error());
    const host::MeshData& mesh = *nodeNamed(*cut.scene(), "cutShape").mesh;
    ASSERT_EQ(mesh.polygonCount(), 3u + 3u + 3u + 7u + 1u);
    EXPECT_EQ(nodeNamed(*cut.scene(), "aSG").members[0].faces,
              (std::optional<std::vector<unsigned int>>{{0, 1, 2}}));
    EXPECT_EQ(nodeNamed(*cut.scene(), "bSG").members[0].faces,
              (std::optional<std::vector<unsigned int>>{
                  {3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16}}));
    // The arrow, points 5 to 9, as its ears.
    EXPECT_EQ(host::polygonLists(mesh, 3).vertices, (std::vector<int>{6, 7, 8}));
    EXPECT_EQ(host::polygonLists(mesh, 5).vertices, (std::vector<int>{5, 6, 8}));

    // A quad with a normal and a UV per corner, each index its corner's number plus 10 or 20.
    const auto quad = scenefiles::parseJsonScene(
        R"({ "nodes": [ { "type": "mesh", "name": "q",
            "points": [[0, 0, 0], [1, 0, 0], [1, 1, 0], [0.5, 0.2, 0]],
            "normals": [[0, 0, 1], [0, 0, 1], [0, 0, 1], [0, 0, 1]],
            "uvSets": [ { "name": "map1", "uvs": [[0, 0], [1, 0], [1, 1], [0, 1]] },
                        { "name": "other", "uvs": [[0, 0], [1, 0], [1, 1], [0, 1]] } ],
            "polygons": [ { "vertices": [0, 1, 2, 3], "normals": [1, 2, 3, 0],
                            "uvs": [2, 3, 0, 1], "uvSets": { "other": [3, 0, null, 2] } } ] } ] })",
        "q.json", true);
    ASSERT_NE(quad.scene(), nullptr) << host::describe(*quad.error());
    const host::MeshData& q = *nodeNamed(*quad.scene(), "q").mesh;
    ASSERT_EQ(q.polygonCount(), 2u);
    const int normalOf[] = {1, 2, 3, 0};
    const int uvOf[] = {2, 3, 0, 1};
    const int otherOf[] = {3, 0, -1, 2};
    for (std::size_t p = 0; p < q.polygonCount(); ++p) {
        const host::PolygonLists t = host::polygonLists(q, p);
        ASSERT_EQ(t.vertices.size(), 3u);
        ASSERT_EQ(t.uvs.size(), 2u);
        for (std::size_t k = 0; k < 3; ++k) {
            const int v = t.vertices[k];
            EXPECT_EQ(t.normals[k], normalOf[v]);
            EXPECT_EQ(t.uvs[0][k], uvOf[v]);
            EXPECT_EQ(t.uvs[1][k], otherOf[v]);
        }
    }
}

// A quad bent along its diagonal and given no normals: each triangle gets the flat normal of
// its own plane, not one averaged over the quad.
TEST(Triangulate, MadeUpNormalsAreThoseOfTheTriangles) {
    const auto bent = scenefiles::parseJsonScene(
        R"({ "nodes": [ { "type": "mesh", "name": "b",
            "points": [[0, 0, 0], [1, 0, 0], [1, 1, 1], [0, 1, 0]],
            "polygons": [ { "vertices": [0, 1, 2, 3] } ] } ] })",
        "b.json", true);
    ASSERT_NE(bent.scene(), nullptr) << host::describe(*bent.error());
    const host::MeshData& b = *nodeNamed(*bent.scene(), "b").mesh;
    ASSERT_EQ(b.polygonCount(), 2u);
    ASSERT_EQ(b.normals.size(), 2u);
    for (std::size_t p = 0; p < 2; ++p) {
        EXPECT_EQ(host::polygonLists(b, p).normals, std::vector<int>(3, static_cast<int>(p)));
    }
    // (0,0,0) (1,0,0) (1,1,1) lies in y = z; (0,0,0) (1,1,1) (0,1,0) in x = z.
    const float r = 0.70710677f;
    EXPECT_NEAR(b.normals[0].x, 0.0f, 1e-6f);
    EXPECT_NEAR(b.normals[0].y, -r, 1e-6f);
    EXPECT_NEAR(b.normals[0].z, r, 1e-6f);
    EXPECT_NEAR(b.normals[1].x, -r, 1e-6f);
    EXPECT_NEAR(b.normals[1].y, 0.0f, 1e-6f);
    EXPECT_NEAR(b.normals[1].z, r, 1e-6f);
}

TEST(Triangulate, FaceIndicesBeyondThePolygonsStayBeyond) {
    host::FaceMap map;
    map.first = {0, 3, 4};  // two polygons: three triangles, then one
    EXPECT_EQ(host::remapFaces(map, {1, 0, 2, 4294967295u}),
              (std::vector<unsigned int>{3, 0, 1, 2, 4, 4294967295u}));
}

}  // namespace
