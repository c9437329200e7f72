// Welding through the host's polygon iterator, against a plain linear-scan reference that reads
// the scene data directly.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <fstream>
#include <functional>
#include <limits>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "extract/ExportTables.h"
#include "extract/PolygonWelder.h"
#include "extract/WeldIndex.h"
#include "host/MDagPath.h"
#include "host/MFnMesh.h"
#include "support/TestSupport.h"

namespace {

// A NaN is unequal to itself, so a corner that holds one can never be welded, not even with its
// own stored copy.
const float kNaNf = std::numeric_limits<float>::quiet_NaN();
const double kNaN = std::numeric_limits<double>::quiet_NaN();

struct Tables {
    std::vector<ExportVertex> verts;
    std::vector<ExportFace> faces;
    bool indexHeld = false;  // the index still held its entries at the end
};

// Each through one PolygonWelder, as the export welds: Hashed with the index reserved as the
// driver reserves it, Scan with none, Ungrown with an index held to the memory of its first
// tables, so that its first growth fails.
enum class Lookup { Hashed, Scan, Ungrown };

// Welds every polygon of the scene's last mesh.
Tables weldThroughHost(const host::MeshData& data, Lookup lookup,
                       const host::Transform& placement = {}) {
    host::SceneBuilder builder;
    builder.transform("t", {}, placement).mesh("m", {"t"}, data);
    host::openScene(testsupport::build(builder));

    const MDagPath path = testsupport::lastMeshPath();
    MFnMesh mesh(path);
    MPointArray points;
    mesh.getPoints(points, MSpace::kWorld);
    MFloatVectorArray normals;
    mesh.getNormals(normals, MSpace::kWorld);
    MFloatArray us;
    MFloatArray vs;
    mesh.getUVs(us, vs);

    MItMeshPolygon polygons(path);
    const auto numFaces = static_cast<std::uint32_t>(polygons.count());
    std::vector<ExportVertex> verts(3 * static_cast<std::size_t>(numFaces));
    std::vector<ExportFace> faces(numFaces, ExportFace{7, 7, 7});
    WeldIndex index;
    if (lookup == Lookup::Hashed) {
        EXPECT_TRUE(index.reserve(3 * numFaces));
    } else if (lookup == Lookup::Ungrown) {
        EXPECT_TRUE(index.reserve(3 * numFaces));
        EXPECT_TRUE(index.reserve(3 * numFaces, index.bytes()));
    }
    PolygonWelder welder(points, normals, us, vs, verts.data(), 0, faces.data(), index);
    for (; !polygons.isDone(); polygons.next()) {
        welder.add(polygons);
    }
    const std::uint32_t vertCounter = welder.finish();
    verts.resize(vertCounter);
    return {verts, faces, index.reserved()};
}

// The plain rule: two linear scans per corner, exact equality of nine fields. The one change is
// the mended NaN corner, whose face field is where it was appended.
bool referenceEqual(const ExportVertex& x, const ExportVertex& y) {
    // Plain == gives both special rules: 0.0 equals -0.0, so they weld, and NaN equals nothing.
    // isUnique is left out since it is a result of the weld, not part of a vertex.
    return x.normal.x == y.normal.x && x.normal.y == y.normal.y && x.normal.z == y.normal.z &&
           x.point.x == y.point.x && x.point.y == y.point.y && x.point.z == y.point.z &&
           x.point.w == y.point.w && x.u == y.u && x.v == y.v;
}

// Gives the lowest equal position, or kNoVertex when there is none. Being a linear scan it is slow
// but has no hash to get wrong, which is what makes it a reference.
std::uint32_t referenceFind(const ExportVertex& corner, const std::vector<ExportVertex>& verts) {
    for (std::uint32_t k = 0; k < verts.size(); ++k) {
        if (referenceEqual(corner, verts[k])) {
            return k;
        }
    }
    return kNoVertex;
}

// Works polygon by polygon in three passes: sample the corners, append the new ones, then look up
// the face fields. It reads untransformed points, so it is a fair reference only for meshes placed
// by the default transform.
Tables referenceWeld(const host::MeshData& data) {
    Tables out;
    out.faces.resize(data.polygonCount());
    for (std::size_t p = 0; p < data.polygonCount(); ++p) {
        const host::PolygonLists polygon = host::polygonLists(data, p);
        ExportVertex vertex[3];
        std::uint32_t appendedAt[3];
        for (int j = 0; j < 3; ++j) {
            vertex[j].point = data.points[polygon.vertices[j]];
            vertex[j].normal = data.normals[polygon.normals[j]];
            // The value of an unmapped corner: no current UV set, no list for that set on this
            // polygon, an empty list, or a negative index all leave 0, 0.
            vertex[j].u = 0.0f;
            vertex[j].v = 0.0f;
            const std::size_t set = data.currentUVSet;
            if (set < data.uvSets.size() && set < polygon.uvs.size() && !polygon.uvs[set].empty() &&
                polygon.uvs[set][j] >= 0) {
                vertex[j].u = data.uvSets[set].us[polygon.uvs[set][j]];
                vertex[j].v = data.uvSets[set].vs[polygon.uvs[set][j]];
            }
        }
        // Each corner is looked up after the ones before it were appended, so two equal corners of
        // one polygon give one vertex. In a polygon with corners A, A, B the second A finds the
        // first.
        for (int j = 0; j < 3; ++j) {
            vertex[j].isUnique = referenceFind(vertex[j], out.verts) == kNoVertex;
            // Stays kNoVertex for a corner that matched an earlier vertex. Such a corner is always
            // found again below, so the value never reaches a face.
            appendedAt[j] = kNoVertex;
            if (vertex[j].isUnique) {
                appendedAt[j] = static_cast<std::uint32_t>(out.verts.size());
                out.verts.push_back(vertex[j]);
            }
        }
        // A second scan, as every corner now has its vertex in the table. Only a corner with a NaN
        // finds nothing, even right after it was appended, and it then takes the position noted in
        // appendedAt.
        std::uint32_t field[3];
        for (int j = 0; j < 3; ++j) {
            field[j] = referenceFind(vertex[j], out.verts);
            if (field[j] == kNoVertex) {
                field[j] = appendedAt[j];
            }
        }
        out.faces[p] = ExportFace{field[0], field[1], field[2]};
    }
    return out;
}

// Bit for bit, so that a kept sign of zero and a kept NaN count.
void expectSameTables(const Tables& actual, const Tables& expected) {
    // Stops this helper before the loop can read past the shorter table. It does not end the
    // calling test, which goes on to its next lookup or case.
    ASSERT_EQ(actual.verts.size(), expected.verts.size());
    for (std::size_t i = 0; i < expected.verts.size(); ++i) {
        const ExportVertex& a = actual.verts[i];
        const ExportVertex& e = expected.verts[i];
        SCOPED_TRACE("vertex " + std::to_string(i));
        // Comparing bits catches what == would hide: a weld that kept the later of two zeros, and
        // a NaN, which would fail against itself under ==.
        EXPECT_EQ(testsupport::bitsOf(a.point.x), testsupport::bitsOf(e.point.x));
        EXPECT_EQ(testsupport::bitsOf(a.point.y), testsupport::bitsOf(e.point.y));
        EXPECT_EQ(testsupport::bitsOf(a.point.z), testsupport::bitsOf(e.point.z));
        EXPECT_EQ(testsupport::bitsOf(a.point.w), testsupport::bitsOf(e.point.w));
        EXPECT_EQ(testsupport::bitsOf(a.normal.x), testsupport::bitsOf(e.normal.x));
        EXPECT_EQ(testsupport::bitsOf(a.normal.y), testsupport::bitsOf(e.normal.y));
        EXPECT_EQ(testsupport::bitsOf(a.normal.z), testsupport::bitsOf(e.normal.z));
        EXPECT_EQ(testsupport::bitsOf(a.u), testsupport::bitsOf(e.u));
        EXPECT_EQ(testsupport::bitsOf(a.v), testsupport::bitsOf(e.v));
        // Each vertex left in the table was new when it was appended, so the flag has to be true
        // for all of them.
        EXPECT_TRUE(a.isUnique);
    }
    ASSERT_EQ(actual.faces.size(), expected.faces.size());
    for (std::size_t j = 0; j < expected.faces.size(); ++j) {
        SCOPED_TRACE("face " + std::to_string(j));
        EXPECT_EQ(actual.faces[j].a, expected.faces[j].a);
        EXPECT_EQ(actual.faces[j].b, expected.faces[j].b);
        EXPECT_EQ(actual.faces[j].c, expected.faces[j].c);
    }
}

// Meshes drawn from small pools, so that corners repeat often: shared corners, hard edges (one
// position with several normals), seams (one position with several UVs), signed zeros, values
// apart only beyond single precision, w other than 1, NaNs, unmapped corners and faces.
host::MeshData generatedMesh(unsigned int seed, int polygonCount) {
    // The seed makes a failing mesh repeatable on one toolchain. The distribution's results are
    // not fixed by the standard, so another library may build other meshes; the tests hold all the
    // same, as the reference is worked out from the same data.
    std::mt19937 random(seed);
    auto pick = [&random](std::size_t n) {
        // The upper bound is inclusive, hence n - 1; n must be at least 1.
        return std::uniform_int_distribution<std::size_t>(0, n - 1)(random);
    };
    // The last coordinate is 1 plus 2 to the power -40, which rounds to 1.0f. It must stay apart
    // from 1.0, so comparing or hashing points as floats would be caught.
    const double coords[] = {0.0, -0.0, 1.0, -1.0, 2.5, 1.0 + std::ldexp(1.0, -40)};
    const float components[] = {0.0f, -0.0f, 1.0f, 0.70710677f, -0.70710677f};

    host::MeshData data;
    for (int i = 0; i < 60; ++i) {
        // About one point in eight gets a w of 2, enough for points that agree in x, y and z to
        // differ in w alone.
        MPoint point(coords[pick(6)], coords[pick(6)], coords[pick(6)], pick(8) == 0 ? 2.0 : 1.0);
        if (pick(40) == 0) {
            point.y = kNaN;
        }
        data.points.push_back(point);
    }
    for (int i = 0; i < 6; ++i) {
        // Six normals for sixty points: a position often comes back with another normal, which
        // gives hard edges.
        data.normals.push_back(MFloatVector(components[pick(5)], components[pick(5)],
                                            pick(30) == 0 ? kNaNf : components[pick(5)]));
    }
    host::UVSet uvs{"map1", {}, {}};
    for (int i = 0; i < 8; ++i) {
        // Drawn from 0, -0 and 1 only, so that different UV indices often hold equal values.
        // Welding has to go by the values and not by the indices.
        uvs.us.push_back(components[pick(3)]);
        uvs.vs.push_back(pick(25) == 0 ? kNaNf : components[pick(3)]);
    }
    data.uvSets = {uvs};
    for (int p = 0; p < polygonCount; ++p) {
        host::PolygonLists polygon;
        // Three to five corners. Those after the third are sampled by no weld, and they check that
        // the larger polygons are cut to their first three.
        const std::size_t corners = 3 + pick(3);
        std::vector<int> uv;
        for (std::size_t k = 0; k < corners; ++k) {
            polygon.vertices.push_back(static_cast<int>(pick(data.points.size())));
            polygon.normals.push_back(static_cast<int>(pick(data.normals.size())));
            // A negative index marks a single corner as unmapped, while the empty list below
            // leaves the whole face unmapped.
            uv.push_back(pick(12) == 0 ? -1 : static_cast<int>(pick(uvs.us.size())));
        }
        polygon.uvs = {pick(15) == 0 ? std::vector<int>{} : uv};
        host::addPolygon(data, polygon.vertices, polygon.normals, polygon.uvs);
    }
    return data;
}

TEST(WeldDifferential, HashedWeldGivesTheLinearScanTables) {
    for (unsigned int seed = 1; seed <= 12; ++seed) {
        SCOPED_TRACE("seed " + std::to_string(seed));
        const host::MeshData data = generatedMesh(seed, seed % 3 == 0 ? 1500 : 200);
        const Tables expected = referenceWeld(data);
        for (const Lookup lookup : {Lookup::Hashed, Lookup::Scan}) {
            SCOPED_TRACE("lookup " + std::to_string(static_cast<int>(lookup)));
            expectSameTables(weldThroughHost(data, lookup), expected);
        }
    }
}

// count distinct vertices that differ in one field only, in every field in turn; point,
// normal and UV k make vertex k. No polygons.
host::MeshData distinctVertices(int count) {
    host::MeshData data;
    data.uvSets = {host::UVSet{"map1", {}, {}}};
    for (int i = 0; i < count; ++i) {
        // Integer division: nine vertices in a row share a step and each puts it in another field.
        // For i = 20 the step is 2 * 0.125 = 0.25 and the field is number 2, point.z. Multiples of
        // an eighth are exact in a float at these sizes, so no two steps collapse when narrowed.
        const double step = static_cast<double>(i / 9) * 0.125;
        MPoint point(0.0, 0.0, 0.0, 1.0);
        MFloatVector normal(0.0f, 0.0f, 1.0f);
        float u = 0.0f;
        // Starts as a negative zero, while the other zero fields start positive. Cases 1, 5 and 8
        // also yield -0.0 when the step is 0, so the first nine vertices differ in zero signs at
        // most and weld into one.
        float v = -0.0f;
        switch (i % 9) {
            case 0:
                point.x = step;
                break;
            case 1:
                point.y = -step;
                break;
            case 2:
                point.z = step;
                break;
            case 3:
                point.w = 1.0 + step;
                break;
            case 4:
                normal.x = static_cast<float>(step);
                break;
            case 5:
                normal.y = static_cast<float>(-step);
                break;
            case 6:
                normal.z = static_cast<float>(1.0 + step);
                break;
            case 7:
                u = static_cast<float>(step);
                break;
            default:
                v = static_cast<float>(-step);
                break;
        }
        data.points.push_back(point);
        data.normals.push_back(normal);
        data.uvSets[0].us.push_back(u);
        data.uvSets[0].vs.push_back(v);
    }
    return data;
}

// A hash that ignored a field, or mixed the sign of zero into the slot, would weld some of them.
TEST(WeldDifferential, DistinctVerticesThatDifferInOneFieldStayApart) {
    host::MeshData data = distinctVertices(3000);
    // Steps by two, so the last corner of each triangle is the first of the next. The index thus
    // has matches to find among thousands of near misses.
    for (int p = 0; p + 2 < 3000; p += 2) {
        host::addPolygon(data, {p, p + 1, p + 2}, {p, p + 1, p + 2}, {{p, p + 1, p + 2}});
    }
    expectSameTables(weldThroughHost(data, Lookup::Hashed), referenceWeld(data));
}

// Nearly no two corners equal (only the first nine, which differ by a step of 0, are one
// vertex): the first polygons fill the capacity, three vertices each, and the index grows past
// its first size on the way; then every corner comes again, in reverse, and must find the vertex
// entered before the table grew.
TEST(WeldDifferential, DistinctCornersFillTheCapacityAndAreFoundAfterGrowing) {
    host::MeshData data = distinctVertices(6000);
    for (int p = 0; p < 6000; p += 3) {
        host::addPolygon(data, {p, p + 1, p + 2}, {p, p + 1, p + 2}, {{p, p + 1, p + 2}});
    }
    for (int p = 5999; p >= 2; p -= 3) {
        host::addPolygon(data, {p, p - 1, p - 2}, {p, p - 1, p - 2}, {{p, p - 1, p - 2}});
    }
    const Tables expected = referenceWeld(data);
    const Tables welded = weldThroughHost(data, Lookup::Hashed);
    EXPECT_EQ(welded.verts.size(), 6000u - 8u);
    expectSameTables(welded, expected);
    EXPECT_TRUE(welded.indexHeld);
    // An index that cannot grow gives out at its first growth, about halfway through the first
    // pass: the scan takes the rest, and the corners met again still find the vertices entered
    // before and after that.
    const Tables scanned = weldThroughHost(data, Lookup::Ungrown);
    EXPECT_FALSE(scanned.indexHeld);
    expectSameTables(scanned, expected);
}

// --- The welding cases, each a small mesh -------------------------------------------------------

MPoint P(double x, double y, double z, double w = 1.0) {
    return MPoint(x, y, z, w);
}

// A triangle with one list per kind of index and a single UV set, to go with the one set that mesh
// makes.
host::PolygonLists tri(std::vector<int> v, std::vector<int> n, std::vector<int> uv) {
    return host::PolygonLists{std::move(v), std::move(n), {std::move(uv)}};
}

// Expected values are written by hand: vertCounter is the number of vertices, and faces holds
// three positions per polygon. check may be null when these say enough.
struct WeldCase {
    const char* name;
    host::MeshData data;
    std::uint32_t vertCounter;
    std::vector<std::vector<std::uint32_t>> faces;
    std::function<void(const Tables&)> check;
};

// Indices in the polygons refer to the lists given here. The lists may be shorter than the points,
// since positions, normals and UVs are indexed separately.
host::MeshData mesh(std::vector<MPoint> points, std::vector<MFloatVector> normals,
                    std::vector<float> us, std::vector<float> vs,
                    std::vector<host::PolygonLists> polygons) {
    host::MeshData data;
    data.points = std::move(points);
    data.normals = std::move(normals);
    data.uvSets = {host::UVSet{"map1", std::move(us), std::move(vs)}};
    for (const host::PolygonLists& polygon : polygons) {
        host::addPolygon(data, polygon.vertices, polygon.normals, polygon.uvs);
    }
    return data;
}

const MFloatVector kUp(0.0f, 0.0f, 1.0f);
const MFloatVector kSide(1.0f, 0.0f, 0.0f);

std::vector<WeldCase> weldCases() {
    // The corners of a unit square. The first four UVs lie on the same corners, and the fifth,
    // 0.5, 0.5, is spare for the seam case.
    const std::vector<MPoint> square = {P(0, 0, 0), P(1, 0, 0), P(0, 1, 0), P(1, 1, 0)};
    const std::vector<float> squareU = {0.0f, 1.0f, 0.0f, 1.0f, 0.5f};
    const std::vector<float> squareV = {0.0f, 0.0f, 1.0f, 1.0f, 0.5f};
    std::vector<WeldCase> cases;

    // The second triangle meets corners 2 and 1 again with the same normal and UV, so only point 3
    // is new and goes to position 3.
    cases.push_back(
        {"shared edge",
         mesh(square, {kUp}, squareU, squareV,
              {tri({0, 1, 2}, {0, 0, 0}, {0, 1, 2}), tri({2, 1, 3}, {0, 0, 0}, {2, 1, 3})}),
         4,
         {{0, 1, 2}, {2, 1, 3}},
         [](const Tables& t) {
             EXPECT_EQ(t.verts[3].point.x, 1.0);
             EXPECT_EQ(t.verts[3].point.y, 1.0);
         }});
    // Same positions and UVs as before, but the second triangle uses the other normal, so the
    // shared edge is stored twice.
    cases.push_back(
        {"hard edge",
         mesh(square, {kUp, kSide}, squareU, squareV,
              {tri({0, 1, 2}, {0, 0, 0}, {0, 1, 2}), tri({2, 1, 3}, {1, 1, 1}, {2, 1, 3})}),
         6,
         {{0, 1, 2}, {3, 4, 5}},
         nullptr});
    // Points 2 and 1 return with UV 4, so they do not match their first copies. Point 3 is new in
    // any case, which makes three more.
    cases.push_back(
        {"uv seam",
         mesh(square, {kUp}, squareU, squareV,
              {tri({0, 1, 2}, {0, 0, 0}, {0, 1, 2}), tri({2, 1, 3}, {0, 0, 0}, {4, 4, 3})}),
         6,
         {{0, 1, 2}, {3, 4, 5}},
         nullptr});
    // The quad lists points 0, 1, 3, 2 and its first three corners take positions 0, 1 and 2.
    // Point 2 is its fourth corner, so it enters only with the triangle, at position 3.
    cases.push_back({"quad: first three corners; corner 3 only through another polygon",
                     mesh(square, {kUp}, squareU, squareV,
                          {host::PolygonLists{{0, 1, 3, 2}, {0, 0, 0, 0}, {{0, 1, 3, 2}}},
                           tri({2, 0, 1}, {0, 0, 0}, {2, 0, 1})}),
                     4,
                     {{0, 1, 2}, {3, 0, 1}},
                     [](const Tables& t) {
                         EXPECT_EQ(t.verts[2].point.x, 1.0);  // quad corner 2 is square[3]
                         EXPECT_EQ(t.verts[3].point.y, 1.0);  // square[2], from the triangle
                         EXPECT_EQ(t.verts[3].point.x, 0.0);
                     }});
    // Points 0 and 1 are two entries with the same values. The second corner welds to the first
    // within its own polygon, and corner 2 gets position 1.
    cases.push_back({"corners 0 and 1 equal",
                     mesh({P(1, 2, 3), P(1, 2, 3), P(0, 0, 0)}, {kUp}, {0.0f}, {0.0f},
                          {tri({0, 1, 2}, {0, 0, 0}, {0, 0, 0})}),
                     2,
                     {{0, 0, 1}},
                     nullptr});
    // The first corner of each triangle has the same values with the zero signs of x, normal and
    // UV swapped. They weld, and since the second copy is never stored, the signs checked below
    // are those of the first.
    cases.push_back(
        {"signed zero welds and keeps the first sign",
         mesh({P(-0.0, 0, 0), P(0.0, 0, 0), P(1, 0, 0), P(0, 1, 0)},
              {MFloatVector(-0.0f, 0.0f, 1.0f), MFloatVector(0.0f, -0.0f, 1.0f)}, {-0.0f, 0.0f},
              {0.0f, -0.0f},
              {tri({0, 2, 3}, {0, 0, 0}, {0, 0, 0}), tri({1, 2, 3}, {1, 0, 0}, {1, 0, 0})}),
         3,
         {{0, 1, 2}, {0, 1, 2}},
         [](const Tables& t) {
             EXPECT_TRUE(std::signbit(t.verts[0].point.x));
             EXPECT_TRUE(std::signbit(t.verts[0].normal.x));
             EXPECT_FALSE(std::signbit(t.verts[0].normal.y));
             EXPECT_TRUE(std::signbit(t.verts[0].u));
             EXPECT_FALSE(std::signbit(t.verts[0].v));
         }});
    // Corner 0 of the second triangle is off by 2 to the power -40. It becomes vertex 2, while the
    // repeated corner of both triangles stays vertex 1.
    cases.push_back(
        {"difference beyond single precision",
         mesh({P(1, 0, 0), P(1.0 + std::ldexp(1.0, -40), 0, 0), P(0, 1, 0)}, {kUp}, {0.0f}, {0.0f},
              {tri({0, 2, 2}, {0, 0, 0}, {0, 0, 0}), tri({1, 2, 2}, {0, 0, 0}, {0, 0, 0})}),
         3,
         {{0, 1, 1}, {2, 1, 1}},
         nullptr});
    cases.push_back({"w difference",
                     mesh({P(1, 0, 0, 1), P(1, 0, 0, 2), P(0, 1, 0)}, {kUp}, {0.0f}, {0.0f},
                          {tri({0, 1, 2}, {0, 0, 0}, {0, 0, 0})}),
                     3,
                     {{0, 1, 2}},
                     nullptr});
    // Point 0 is NaN and is used four times, giving vertices 0, 3, 4 and 5, with points 1 and 2 at
    // 1 and 2. In the last polygon two identical NaN corners still get separate vertices.
    cases.push_back(
        {"NaN appended each time, its face field where it went",
         mesh({P(kNaN, 0, 0), P(1, 0, 0), P(0, 1, 0)}, {kUp}, {0.0f}, {0.0f},
              {tri({0, 1, 2}, {0, 0, 0}, {0, 0, 0}), tri({1, 0, 2}, {0, 0, 0}, {0, 0, 0}),
               tri({0, 0, 1}, {0, 0, 0}, {0, 0, 0})}),
         6,
         {{0, 1, 2}, {1, 3, 2}, {4, 5, 1}},
         nullptr});
    // Corners 0 and 2 are the same in each triangle but hold a NaN, first in the normal and then
    // in v, so they take 0, 2, 3 and 4. The clean corner between them welds to vertex 1 both
    // times.
    cases.push_back(
        {"NaN in a normal or a uv",
         mesh({P(0, 0, 0), P(1, 0, 0)}, {kUp, MFloatVector(0.0f, kNaNf, 1.0f)}, {0.0f, 0.5f},
              {0.0f, kNaNf},
              {tri({0, 1, 0}, {1, 0, 1}, {0, 0, 0}), tri({0, 1, 0}, {0, 0, 0}, {1, 0, 1})}),
         5,
         {{0, 1, 2}, {3, 1, 4}},
         nullptr});
    // Three triangles on the same points: the second differs in its normal and the third in its
    // UV, so nothing matches and the capacity of nine is used up.
    cases.push_back(
        {"no shared corners: three per polygon",
         mesh({P(0, 0, 0), P(1, 0, 0), P(0, 1, 0)}, {kUp, kSide}, {0.0f, 1.0f}, {0.0f, 1.0f},
              {tri({0, 1, 2}, {0, 0, 0}, {0, 0, 0}), tri({0, 1, 2}, {1, 1, 1}, {0, 0, 0}),
               tri({0, 1, 2}, {0, 0, 0}, {1, 1, 1})}),
         9,
         {{0, 1, 2}, {3, 4, 5}, {6, 7, 8}},
         nullptr});

    // An unmapped corner reads 0, 0: it must not weld with a corner mapped elsewhere, even when
    // that corner was sampled just before it.
    host::MeshData unmapped =
        mesh(square, {kUp}, {0.25f, 0.5f}, {0.25f, 0.5f},
             {tri({0, 1, 2}, {0, 0, 0}, {1, 1, 1}), tri({0, 1, 2}, {0, 0, 0}, {1, -1, 0}),
              host::PolygonLists{{0, 1, 2}, {0, 0, 0}, {{}}}});
    // In the second triangle corner 0 matches vertex 0, the unmapped corner 1 is new at 0, 0 and
    // corner 2 is new at 0.25. The face without UVs then reuses vertex 3 for its middle corner,
    // because unmapped corners weld with each other.
    cases.push_back({"unmapped corner and face read 0, 0",
                     unmapped,
                     7,
                     {{0, 1, 2}, {0, 3, 4}, {5, 3, 6}},
                     [](const Tables& t) {
                         for (std::uint32_t i : {3u, 5u, 6u}) {
                             EXPECT_EQ(t.verts[i].u, 0.0f);
                             EXPECT_EQ(t.verts[i].v, 0.0f);
                         }
                     }});
    return cases;
}

// The parameter picks the lookup, so that a failure names the path it came from.
class WeldCases : public ::testing::TestWithParam<Lookup> {};

TEST_P(WeldCases, GiveTheExpectedTables) {
    for (const WeldCase& c : weldCases()) {
        SCOPED_TRACE(c.name);
        const Tables t = weldThroughHost(c.data, GetParam());
        // A wrong size ends the whole test here, before the face loop can index past the end, so
        // later cases do not run after it.
        ASSERT_EQ(t.verts.size(), c.vertCounter);
        ASSERT_EQ(t.faces.size(), c.faces.size());
        for (std::size_t j = 0; j < c.faces.size(); ++j) {
            SCOPED_TRACE("face " + std::to_string(j));
            EXPECT_EQ(t.faces[j].a, c.faces[j][0]);
            EXPECT_EQ(t.faces[j].b, c.faces[j][1]);
            EXPECT_EQ(t.faces[j].c, c.faces[j][2]);
        }
        // An empty std::function reads as false; calling it would throw.
        if (c.check) {
            c.check(t);
        }
        // The same case against the reference, which also holds referenceWeld itself to the values
        // written by hand.
        expectSameTables(t, referenceWeld(c.data));
    }
}

INSTANTIATE_TEST_SUITE_P(BothLookups, WeldCases, ::testing::Values(Lookup::Hashed, Lookup::Scan),
                         [](const ::testing::TestParamInfo<Lookup>& info) {
                             // Names everything but Hashed "Scan". Adding another lookup to the
                             // values needs a name of its own here, as test names must be unique.
                             return info.param == Lookup::Hashed ? "Hashed" : "Scan";
                         });

TEST(VerticesEqual, ComparesNineFieldsExactly) {
    ExportVertex base{};
    base.point = MPoint(1, 2, 3, 1);
    base.normal = MFloatVector(0.0f, 1.0f, 0.0f);
    base.u = 0.25f;
    base.v = 0.75f;
    base.isUnique = true;

    ExportVertex other = base;
    // The flag says how a vertex came into the table, so two vertices that differ in it alone are
    // equal.
    other.isUnique = false;
    EXPECT_TRUE(verticesEqual(base, other));

    // One change per compared field, mostly the smallest step the type can hold. For the doubles
    // that step is lost in single precision, so a comparison through float would fail here.
    const std::vector<std::function<void(ExportVertex&)>> changes = {
        [](ExportVertex& x) { x.point.x = std::nextafter(x.point.x, 2.0); },
        [](ExportVertex& x) { x.point.y = std::nextafter(x.point.y, 3.0); },
        [](ExportVertex& x) { x.point.z = std::nextafter(x.point.z, 4.0); },
        [](ExportVertex& x) { x.point.w = 2.0; },
        [](ExportVertex& x) { x.normal.x = 1e-30f; },
        [](ExportVertex& x) { x.normal.y = std::nextafter(1.0f, 2.0f); },
        [](ExportVertex& x) { x.normal.z = 1.0f; },
        [](ExportVertex& x) { x.u = std::nextafter(0.25f, 1.0f); },
        [](ExportVertex& x) { x.v = std::nextafter(0.75f, 1.0f); },
    };
    for (std::size_t i = 0; i < changes.size(); ++i) {
        ExportVertex changed = base;
        changes[i](changed);
        EXPECT_FALSE(verticesEqual(base, changed)) << "field " << i;
    }

    ExportVertex nan = base;
    nan.v = kNaNf;
    // The same object on both sides, so a shortcut on equal addresses or equal bytes would wrongly
    // call it equal.
    EXPECT_FALSE(verticesEqual(nan, nan));
    ExportVertex negativeZero = base;
    negativeZero.normal.x = -0.0f;
    EXPECT_TRUE(verticesEqual(base, negativeZero));
}

TEST(FindUniqueVertex, GivesTheFirstEqualPositionOrNone) {
    ExportVertex table[3]{};
    table[0].point = MPoint(1, 0, 0);
    table[1].point = MPoint(2, 0, 0);
    table[2].point = MPoint(2, 0, 0);  // never occurs after welding; shows the first is taken
    for (ExportVertex& x : table) {
        x.u = x.v = 0.0f;
    }
    // Entries 1 and 2 are both equal to the one sought, and the lower position wins.
    EXPECT_EQ(findUniqueVertex(table[2], table, 3), 1u);
    // With a count of 1 only entry 0 is looked at, so the equal entry at position 1 does not
    // count. With a count of 0, below, nothing is read.
    EXPECT_EQ(findUniqueVertex(table[1], table, 1), kNoVertex);
    EXPECT_EQ(findUniqueVertex(table[0], table, 0), kNoVertex);
}

// The index on its own, where the answers are known (vertex k is the k-th one entered). A
// vertex just entered waits a while before it is placed in the large table; looked up after many
// other lookups have pushed it out of the small table of recent ones, it must still be found.
// The 100,000 vertices before it grow the index on the way.
TEST(WeldIndexStream, FindsAVertexJustEnteredAfterManyOtherLookups) {
    constexpr std::uint32_t kOld = 100000;
    constexpr std::uint32_t kRounds = 40;
    // Point x alone makes every vertex different; u repeats every 977. The negative zero in z
    // makes the hash meet a signed zero each time.
    auto vertexOf = [](std::uint32_t k) {
        ExportVertex x{};
        x.point = MPoint(static_cast<double>(k), 0.5, -0.0, 1.0);
        x.normal = MFloatVector(0.0f, 0.0f, 1.0f);
        x.u = static_cast<float>(k % 977);
        x.v = 0.25f;
        return x;
    };
    std::vector<ExportVertex> welded(kOld + kRounds);
    WeldIndex index;
    // Twice as many corners as vertices are entered. The vertices get room for the number actually
    // entered, as the index keeps positions and not the vertices themselves.
    ASSERT_TRUE(index.reserve(2 * (kOld + kRounds)));
    // Mistakes are counted and checked once at the end, since there are more than 800,000 lookups.
    std::uint32_t wrong = 0;
    auto enter = [&](std::uint32_t k) {
        // Stored before the insert, because find is handed this array to compare candidates with.
        // The lookup in between must miss, as it does for a new corner during a weld.
        welded[k] = vertexOf(k);
        const std::uint64_t hash = WeldIndex::hashOf(welded[k]);
        wrong += index.find(welded[k], hash, welded.data()) != kNoVertex;
        index.insert(welded[k], hash, k);
    };
    auto expectFound = [&](std::uint32_t k) {
        // Built afresh, so the match has to come from the values and the hash must be the same for
        // equal vertices.
        const ExportVertex again = vertexOf(k);
        wrong += index.find(again, WeldIndex::hashOf(again), welded.data()) != k;
    };
    for (std::uint32_t k = 0; k < kOld; ++k) {
        enter(k);
    }
    for (std::uint32_t r = 0; r < kRounds; ++r) {
        enter(kOld + r);
        for (std::uint32_t j = 0; j < 20000; ++j) {
            // 7919 has no factor in common with 100,000, so the 20,000 lookups of a round go to
            // different vertices, scattered over the table. The largest product is about 158
            // million and fits in 32 bits.
            expectFound((r * 20000 + j * 7919) % kOld);
        }
        // By now 20,000 other lookups have passed since this vertex was entered, none of them for
        // it.
        expectFound(kOld + r);
    }
    EXPECT_EQ(wrong, 0u);
    EXPECT_TRUE(index.reserved());
}

// World space reaches the corners: a translated and scaled shape welds its transformed points.
TEST(PolygonWelder, SamplesWorldSpacePositions) {
    host::Transform placement;
    placement.translate = {1.0, 2.0, 3.0};
    placement.scale = {2.0, 2.0, 2.0};
    const Tables t = weldThroughHost(mesh({P(1, 1, 1), P(0, 0, 0), P(1, 0, 0)}, {kUp}, {0.0f},
                                          {0.0f}, {tri({0, 1, 2}, {0, 0, 0}, {0, 0, 0})}),
                                     Lookup::Hashed, placement);
    ASSERT_EQ(t.verts.size(), 3u);
    EXPECT_EQ(t.verts[0].point.x, 3.0);
    EXPECT_EQ(t.verts[0].point.y, 4.0);
    EXPECT_EQ(t.verts[0].point.z, 5.0);
    EXPECT_EQ(t.verts[2].point.x, 3.0);
    EXPECT_EQ(t.verts[2].point.y, 2.0);
}

#ifdef __linux__
// The address space the process holds, in kB.
std::size_t addressSpaceKb() {
    std::ifstream status("/proc/self/status");
    for (std::string line; std::getline(status, line);) {
        if (line.rfind("VmSize:", 0) == 0) {
            return std::stoul(line.substr(7));
        }
    }
    return 0;
}

// Tables of sizes that are not whole pages give back all they mapped: a host that exports again
// and again must not fill its address space.
TEST(TableMemory, GivesBackAllItMapped) {
    const std::size_t before = addressSpaceKb();
    for (int i = 0; i < 200; ++i) {
        // The shift binds tighter than the or, so the size is 3 MiB plus 12,345 bytes, 3,158,073
        // in all. That is 57 bytes past a multiple of 4096. The table is released at the end of
        // each round.
        TableMemory table(std::size_t{3} << 20 | 12345, 1);
        ASSERT_NE(table.data(), nullptr);
        // Writes inside the table, so the memory handed out is shown to be usable and not merely
        // reserved.
        static_cast<unsigned char*>(table.data())[12345] = 1;
    }
    // The limit is 16 MiB, in kB like the readings. Keeping all 200 tables would add about 600
    // MiB, and a loss of some 82 kB per round is enough to fail, while small changes elsewhere in
    // the process are let through.
    EXPECT_LT(addressSpaceKb(), before + (16u << 10));
}
#endif

}  // namespace
