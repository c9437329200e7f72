// World-space points and normals through the DAG's transforms, and the matrix type under them.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

#include "host/MDagPath.h"
#include "host/MFnMesh.h"
#include "host/app/HostApp.h"
#include "host/scene/SceneBuilder.h"

namespace {

// Opens scenes of a single mesh under chosen chains of transforms and checks what the mesh reports
// in world and object space. A case's transforms and its one point or normal go through meshOf and
// openUnder, which builds the scene, makes it the host's open scene and returns a mesh function
// set attached to it. Computed coordinates are compared within a tolerance, while values that must
// pass through unchanged are compared byte by byte. The last test leaves scenes aside and checks
// the matrix type directly.
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();

// One triangle whose corners use the given points and normals in turn.
host::MeshData meshOf(std::vector<MPoint> points, std::vector<MFloatVector> normals) {
    host::MeshData mesh;
    mesh.points = std::move(points);
    mesh.normals = std::move(normals);
    // Counted from the mesh, because the parameters have been moved from. The modulo wraps the
    // three corners onto short lists: one point gives 0, 0, 0 and three give 0, 1, 2. Neither list
    // may be empty, or the modulo would divide by zero.
    const int pn = static_cast<int>(mesh.points.size());
    const int nn = static_cast<int>(mesh.normals.size());
    host::addPolygon(mesh, {0, 1 % pn, 2 % pn}, {0, 1 % nn, 2 % nn});
    return mesh;
}

// Opens a scene of one mesh under a chain of transforms (outermost first) and attaches to it.
MFnMesh openUnder(const std::vector<host::Transform>& chain, host::MeshData mesh) {
    host::SceneBuilder b;
    // Empty at first, so the outermost transform, or the mesh itself when the chain is empty, goes
    // directly under the world. Each pass then replaces it with the transform just added, which
    // nests the chain: t0, then t1 under t0, with the mesh under the last.
    std::vector<std::string> parent;
    for (std::size_t i = 0; i < chain.size(); ++i) {
        const std::string name = "t" + std::to_string(i);
        b.transform(name, parent, chain[i]);
        parent = {name};
    }
    b.mesh("shape", parent, std::move(mesh));
    host::SceneResult result = b.build();
    EXPECT_TRUE(result.scene()) << host::describe(*result.error());
    host::openScene(std::move(*result.scene()));
    // The iterator is filtered to meshes and the scene holds just one, so its starting position is
    // already the path wanted.
    MItDag it(MItDag::kDepthFirst, MFn::kMesh);
    MDagPath path;
    it.getPath(path);
    return MFnMesh(path);
}

// Rotation is in degrees about X, Y and Z. The defaults turn nothing and scale by 1, so a case
// spells out only the parts up to the last one it needs.
host::Transform trs(std::array<double, 3> t, std::array<double, 3> r = {0, 0, 0},
                    std::array<double, 3> s = {1, 1, 1}) {
    host::Transform placement;
    placement.translate = t;
    placement.rotate = r;
    placement.scale = s;
    return placement;
}

// Points are row vectors: scale is applied first, then rotation about X, Y and Z, then
// translation, and after that the parent's transform. Several cases are chosen so that another
// order gives a different point.
TEST(SceneSpace, WorldPointsThroughTransforms) {
    host::Transform projective;
    // Rows of four, with 7 in the translation row and 0.5 in the last column. For (1, 2, 3, 1), x
    // becomes 1 + 7 = 8 and w becomes 0.5 + 1 = 1.5. The expected point keeps that w; nothing is
    // divided by it.
    projective.matrix = std::array<double, 16>{1, 0, 0, 0.5, 0, 1, 0, 0, 0, 0, 1, 0, 7, 0, 0, 1};
    const double c30 = std::sqrt(3.0) / 2.0;
    struct Case {
        const char* what;
        std::vector<host::Transform> chain;
        MPoint in;
        MPoint out;
    };
    // In the combined case (1, 1, 1) is scaled to (2, 3, 4), turned to (-3, 2, 4) and moved to (7,
    // 2, 4). In the parent case the child turns (1, 0, 0) to (0, 1, 0) before the parent adds 10
    // to x; parent first would give (0, 11, 0). With "X before Y", turning about Y first would
    // leave (0, 1, 0) alone and end at (0, 0, 1).
    const Case cases[] = {
        {"translate", {trs({1, 2, 3})}, MPoint(1, 0, 0), MPoint(2, 2, 3)},
        {"w scales the translation", {trs({1, 2, 3})}, MPoint(1, 0, 0, 2), MPoint(3, 4, 6, 2)},
        {"rotate X carries y to z", {trs({0, 0, 0}, {90, 0, 0})}, MPoint(0, 1, 0), MPoint(0, 0, 1)},
        {"rotate Y carries z to x", {trs({0, 0, 0}, {0, 90, 0})}, MPoint(0, 0, 1), MPoint(1, 0, 0)},
        {"rotate Z carries x to y", {trs({0, 0, 0}, {0, 0, 90})}, MPoint(1, 0, 0), MPoint(0, 1, 0)},
        {"rotate Z 30", {trs({0, 0, 0}, {0, 0, 30})}, MPoint(1, 0, 0), MPoint(c30, 0.5, 0)},
        {"X before Y", {trs({0, 0, 0}, {90, 90, 0})}, MPoint(0, 1, 0), MPoint(1, 0, 0)},
        {"scale, rotate, then translate",
         {trs({10, 0, 0}, {0, 0, 90}, {2, 3, 4})},
         MPoint(1, 1, 1),
         MPoint(7, 2, 4)},
        {"child before parent",
         {trs({10, 0, 0}), trs({0, 0, 0}, {0, 0, 90})},
         MPoint(1, 0, 0),
         MPoint(10, 1, 0)},
        {"matrix used as given", {projective}, MPoint(1, 2, 3), MPoint(8, 2, 3, 1.5)},
    };
    for (const Case& c : cases) {
        MFnMesh mesh = openUnder(c.chain, meshOf({c.in}, {MFloatVector(0, 0, 1)}));
        MPointArray points;
        ASSERT_TRUE(mesh.getPoints(points, MSpace::kWorld)) << c.what;
        ASSERT_EQ(points.length(), 1u) << c.what;
        // A tolerance is needed because the sine and cosine of the angles, and c30 itself, are
        // rounded.
        EXPECT_NEAR(points[0].x, c.out.x, 1e-12) << c.what;
        EXPECT_NEAR(points[0].y, c.out.y, 1e-12) << c.what;
        EXPECT_NEAR(points[0].z, c.out.z, 1e-12) << c.what;
        EXPECT_NEAR(points[0].w, c.out.w, 1e-12) << c.what;

        MPointArray stored;
        // Asked after the world-space call on the same mesh, so this also shows that the
        // transformed copy did not overwrite the stored points.
        ASSERT_TRUE(mesh.getPoints(stored, MSpace::kObject));
        EXPECT_EQ(std::memcmp(&stored[0], &c.in, sizeof(MPoint)), 0) << c.what;
    }
}

// Normals go through the inverse transpose so that they stay perpendicular to a stretched surface,
// and are then brought back to unit length. The points play no part, so one at the origin is
// enough.
TEST(SceneSpace, WorldNormalsThroughInverseTranspose) {
    // r2 is each component of the unit vector along (1, 1, 0); r5 and 2 * r5 are those of the one
    // along (1, 2, 0).
    const float r2 = static_cast<float>(1.0 / std::sqrt(2.0));
    const float r5 = static_cast<float>(1.0 / std::sqrt(5.0));
    struct Case {
        const char* what;
        std::vector<host::Transform> chain;
        MFloatVector in;
        MFloatVector out;
    };
    // Scaling x by 2 halves the normal's x: (r2, r2, 0) becomes proportional to (1, 2, 0), hence
    // (r5, 2 * r5, 0). The parent's quarter turn then carries that to (-2 * r5, r5, 0). A zero
    // normal has no length to divide by and must not turn into NaN. The flattening scale has no
    // inverse, yet the normal along z has to survive.
    const Case cases[] = {
        {"rotate Z", {trs({5, 0, 0}, {0, 0, 90})}, MFloatVector(1, 0, 0), MFloatVector(0, 1, 0)},
        {"non-uniform scale leans away from the stretch",
         {trs({0, 0, 0}, {0, 0, 0}, {2, 1, 1})},
         MFloatVector(r2, r2, 0),
         MFloatVector(r5, 2 * r5, 0)},
        {"renormalised",
         {trs({0, 0, 0}, {0, 0, 0}, {3, 3, 3})},
         MFloatVector(0, 0, 2),
         MFloatVector(0, 0, 1)},
        {"mirror keeps the normal with the surface",
         {trs({0, 0, 0}, {0, 0, 0}, {-1, 1, 1})},
         MFloatVector(1, 0, 0),
         MFloatVector(-1, 0, 0)},
        {"scale and rotate of parent and child",
         {trs({0, 0, 0}, {0, 0, 90}), trs({0, 0, 0}, {0, 0, 0}, {2, 1, 1})},
         MFloatVector(r2, r2, 0),
         MFloatVector(-2 * r5, r5, 0)},
        {"zero stays zero",
         {trs({0, 0, 0}, {0, 0, 0}, {2, 1, 1})},
         MFloatVector(0, 0, 0),
         MFloatVector(0, 0, 0)},
        {"a flattening scale keeps the flat side's normal",
         {trs({0, 0, 0}, {0, 0, 0}, {1, 1, 0})},
         MFloatVector(0, 0, 1),
         MFloatVector(0, 0, 1)},
    };
    for (const Case& c : cases) {
        MFnMesh mesh = openUnder(c.chain, meshOf({MPoint(0, 0, 0)}, {c.in}));
        MFloatVectorArray normals;
        ASSERT_TRUE(mesh.getNormals(normals, MSpace::kWorld)) << c.what;
        ASSERT_EQ(normals.length(), 1u) << c.what;
        EXPECT_NEAR(normals[0].x, c.out.x, 1e-6f) << c.what;
        EXPECT_NEAR(normals[0].y, c.out.y, 1e-6f) << c.what;
        EXPECT_NEAR(normals[0].z, c.out.z, 1e-6f) << c.what;
    }
}

// Values no arithmetic may touch: negative zero, NaN, infinity, w other than 1, a normal that
// is not of unit length.
const std::vector<MPoint> kOddPoints = {MPoint(-0.0, 1e-300, kNaN, 0.5), MPoint(kInf, -0.0, 3, 1),
                                        MPoint(0.1, 0.2, 0.3, -0.0)};
// The third normal has a length of about 0.37, so renormalising it would show even though its
// components are ordinary numbers.
const std::vector<MFloatVector> kOddNormals = {
    MFloatVector(-0.0f, 0.0f, 3.0f), MFloatVector(std::numeric_limits<float>::quiet_NaN(), 1, 0),
    MFloatVector(0.1f, 0.2f, 0.3f)};

// Compares bytes because == would call NaN different from itself and -0.0 equal to 0.0. The
// lengths are compared first, which keeps memcmp within both arrays.
bool sameBits(const MPointArray& got, const std::vector<MPoint>& want) {
    return got.length() == want.size() &&
           std::memcmp(got.data(), want.data(), want.size() * sizeof(MPoint)) == 0;
}
bool sameBits(const MFloatVectorArray& got, const std::vector<MFloatVector>& want) {
    return got.length() == want.size() &&
           std::memcmp(got.data(), want.data(), want.size() * sizeof(MFloatVector)) == 0;
}

// Even multiplying by an exact identity would fail here: the NaN in z, times 0, would make x NaN
// as well. The 360 degree turn must give exact zeros and ones, which std::sin of a rounded 2 * pi
// does not.
TEST(SceneSpace, IdentityGivesStoredValuesBitForBit) {
    // At the world, and under transforms whose product is exactly the identity.
    const std::vector<std::vector<host::Transform>> chains = {
        {}, {host::Transform{}}, {trs({0, 0, 0}, {0, 0, 360}), host::Transform{}}};
    for (const auto& chain : chains) {
        MFnMesh mesh = openUnder(chain, meshOf(kOddPoints, kOddNormals));
        MPointArray points;
        MFloatVectorArray normals;
        ASSERT_TRUE(mesh.getPoints(points, MSpace::kWorld));
        ASSERT_TRUE(mesh.getNormals(normals, MSpace::kWorld));
        EXPECT_TRUE(sameBits(points, kOddPoints)) << chain.size() << " transforms";
        EXPECT_TRUE(sameBits(normals, kOddNormals)) << chain.size() << " transforms";
    }
}

// Under pure translation, even through two levels, normals are not renormalised: the one of length
// 3 keeps its length, whereas a scale brings normals to length 1.
TEST(SceneSpace, TranslationLeavesNormalsBitForBit) {
    MFnMesh mesh = openUnder({trs({1, -2, 3}), trs({0.5, 0, 0})}, meshOf(kOddPoints, kOddNormals));
    MFloatVectorArray normals;
    ASSERT_TRUE(mesh.getNormals(normals, MSpace::kWorld));
    EXPECT_TRUE(sameBits(normals, kOddNormals));
}

// Both calls leave out the space argument, so this also pins object space as the default.
TEST(SceneSpace, ObjectSpaceIsAsStoredUnderAnyTransform) {
    MFnMesh mesh =
        openUnder({trs({1, 2, 3}, {10, 20, 30}, {2, -1, 4})}, meshOf(kOddPoints, kOddNormals));
    MPointArray points;
    MFloatVectorArray normals;
    ASSERT_TRUE(mesh.getPoints(points));
    ASSERT_TRUE(mesh.getNormals(normals));
    EXPECT_TRUE(sameBits(points, kOddPoints));
    EXPECT_TRUE(sameBits(normals, kOddNormals));
}

// Fills row by row: the value at index 13 lands in row 3, column 1. No more than 16 values may be
// given, as nothing checks the count; with fewer, the remaining cells keep the identity that a
// default matrix holds.
MMatrix fromRows(std::initializer_list<double> values) {
    MMatrix m;
    unsigned int i = 0;
    for (double v : values) {
        m.m[i / 4][i % 4] = v;
        ++i;
    }
    return m;
}

TEST(SceneSpace, MatrixAlgebra) {
    const MMatrix a = host::localMatrix(trs({1, -2, 3}, {10, 20, 30}, {2, -1, 4}));
    const MMatrix product = a * a.inverse();
    for (unsigned int r = 0; r < 4; ++r) {
        for (unsigned int c = 0; c < 4; ++c) {
            EXPECT_NEAR(product(r, c), r == c ? 1.0 : 0.0, 1e-12) << r << "," << c;
        }
    }
    // Cell (r, c) holds 4r + c + 1, so each value tells where it came from: the transpose has 13
    // at (0, 3), taken from (3, 0).
    const MMatrix m = fromRows({1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16});
    EXPECT_EQ(m.transpose()(0, 3), 13.0);
    EXPECT_EQ(m.transpose()(3, 0), 4.0);
    EXPECT_TRUE(m.transpose().transpose() == m);
    // Row vectors: a translation applied after a scale is not scaled.
    const MMatrix scaleThenMove = fromRows({2, 0, 0, 0, 0, 2, 0, 0, 0, 0, 2, 0, 0, 0, 0, 1}) *
                                  fromRows({1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 5, 6, 7, 1});
    // Multiplying in the other order would scale the translation too and give 10 here.
    EXPECT_EQ(scaleThenMove(3, 0), 5.0);
    EXPECT_EQ(scaleThenMove(0, 0), 2.0);

    EXPECT_TRUE(MMatrix().isIdentity());
    EXPECT_TRUE(MMatrix().isTranslationOnly());
    const MMatrix moved = fromRows({1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 5, 6, 7, 1});
    EXPECT_FALSE(moved.isIdentity());
    EXPECT_TRUE(moved.isTranslationOnly());
    EXPECT_FALSE(a.isTranslationOnly());
    // The upper 3x3 block is the identity and the translation is zero, so only the 0.5 in the last
    // column can rule this matrix out.
    const MMatrix projective = fromRows({1, 0, 0, 0.5, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1});
    EXPECT_FALSE(projective.isTranslationOnly());
    // A singular matrix has no inverse; the identity comes back rather than infinities.
    EXPECT_TRUE(fromRows({1, 2, 3, 4, 2, 4, 6, 8, 0, 0, 1, 0, 0, 0, 0, 1}).inverse().isIdentity());
}

}  // namespace
