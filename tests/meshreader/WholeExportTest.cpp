// Whole exports read back: generated scenes through the Tessary command's export, in both kinds,
// always validate, and the two kinds hold the same mesh.
#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <string>

#include "command/ExportDriver.h"
#include "host/app/HostApp.h"
#include "host/scene/SceneBuilder.h"
#include "support/TestSupport.h"
#include "tessary/MeshReader.h"

namespace {

// A mesh of random polygons (three to five corners) over shared points, normals and UVs, with
// some values repeated so that welding merges corners.
host::MeshData randomMesh(std::mt19937& rng, int points, int polygons) {
    std::uniform_real_distribution<double> coord(-50.0, 50.0);
    std::uniform_real_distribution<float> unit(-1.0f, 1.0f);
    std::uniform_real_distribution<float> uv(-0.5f, 1.5f);
    host::MeshData data;
    host::UVSet set{"map1", {}, {}};
    for (int i = 0; i < points; ++i) {
        data.points.emplace_back(coord(rng), coord(rng), coord(rng));
        const float x = unit(rng), y = unit(rng), z = unit(rng);
        // The added 1e-3 keeps the divisor above zero for a vector drawn near the origin; the
        // normals come out slightly shorter than one.
        const float length = std::sqrt(x * x + y * y + z * z) + 1e-3f;
        data.normals.emplace_back(x / length, y / length, z / length);
        set.us.push_back(uv(rng));
        set.vs.push_back(uv(rng));
    }
    // Pushed once its lists are full, because push_back stores a copy.
    data.uvSets.push_back(set);
    std::uniform_int_distribution<int> corner(0, points - 1);
    std::uniform_int_distribution<int> corners(3, 5);
    for (int j = 0; j < polygons; ++j) {
        host::PolygonLists p;
        for (int k = corners(rng); k > 0; --k) {
            p.vertices.push_back(corner(rng));
        }
        // Normals and UVs use the point's own index, so two corners at one point agree in
        // position, normal and UV and can be welded.
        p.normals = p.vertices;
        p.uvs = {p.vertices};
        host::addPolygon(data, p.vertices, p.normals, p.uvs);
    }
    return data;
}

TEST(WholeExport, BothKindsValidateAndHoldTheSameMesh) {
    testsupport::TempDir dir;
    std::mt19937 rng(9);
    for (const int points : {3, 10, 200}) {
        SCOPED_TRACE(points);
        host::SceneBuilder builder;
        builder.transform("part").mesh("partShape", {"part"}, randomMesh(rng, points, 3 * points));
        host::openScene(testsupport::build(builder));
        const std::string xmlFile = dir.file("part.xml");
        const std::string binFile = dir.file("part.mrf");
        // The second argument picks the kind, 0 for XML and 1 for binary.
        ASSERT_EQ(exportMesh(MString(xmlFile.c_str()), 0), MStatus::kSuccess);
        ASSERT_EQ(exportMesh(MString(binFile.c_str()), 1), MStatus::kSuccess);

        const tessary::ReadResult xml = tessary::readMeshFile(xmlFile);
        const tessary::ReadResult bin = tessary::readMeshFile(binFile);
        // Points, normals and UVs are all generated finite, so no warning is expected either.
        ASSERT_TRUE(xml.report.valid() && xml.report.warnings == 0);
        ASSERT_TRUE(bin.report.valid() && bin.report.warnings == 0);
        const tessary::Mesh& a = *xml.mesh;
        const tessary::Mesh& b = *bin.mesh;
        EXPECT_EQ(a.name, "partShape");
        EXPECT_EQ(a.path, "|part|partShape");
        // One face is expected for each polygon, also for those of four or five corners: 10 points
        // give 30 polygons and 30 faces.
        EXPECT_EQ(a.faceCount(), static_cast<std::uint32_t>(3 * points));
        // Fatal on a mismatch, since the loops below index b by the sizes of a.
        ASSERT_EQ(a.vertexCount(), b.vertexCount());
        EXPECT_EQ(a.indices, b.indices);
        // The XML kind holds six significant digits: half a unit of the sixth at most.
        const auto close = [](float x, float y) {
            // The worst case is a leading 1: 1.00000 may be off by 0.000005, which is 5e-6 of the
            // value. The tiny constant leaves room where y is zero or close to it.
            return std::fabs(x - y) <= 5e-6 * std::fabs(y) + 1e-30;
        };
        for (std::size_t k = 0; k < a.positions.size(); ++k) {
            EXPECT_TRUE(close(a.positions[k], b.positions[k]))
                << a.positions[k] << " " << b.positions[k];
            // Normals have as many floats as positions, three a vertex, so one loop covers both.
            EXPECT_TRUE(close(a.normals[k], b.normals[k])) << a.normals[k] << " " << b.normals[k];
        }
        for (std::size_t k = 0; k < a.uvs.size(); ++k) {
            EXPECT_TRUE(close(a.uvs[k], b.uvs[k])) << a.uvs[k] << " " << b.uvs[k];
        }
    }
}

}  // namespace
