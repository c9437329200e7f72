// What the export writes, the reader reads back: generated meshes through the real writers, then
// compared value by value with the tables they were written from.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "ReaderInternal.h"
#include "extract/ExportTables.h"
#include "host/MFnMesh.h"
#include "host/app/HostApp.h"
#include "host/scene/SceneBuilder.h"
#include "support/TestSupport.h"
#include "tessary/MeshReader.h"
#include "writers/BinaryWriter.h"
#include "writers/RealFormat.h"
#include "writers/XmlWriter.h"

namespace {

using testsupport::bitsOf;
using testsupport::doubleFromBits;
using testsupport::floatFromBits;

// One generated mesh, and the expected side of the comparisons: randomTables fills it, the test
// hands pointers into verts and faces to the writers together with the counts, and then checks
// what the readers return against the same rows.
struct Tables {
    std::vector<ExportVertex> verts;
    std::vector<ExportFace> faces;
    std::vector<std::string> textures;
};

// Values across every form the writers give: zeros of both signs, tiny, huge, beyond the float
// range, infinities and NaNs of each kind, and plain random ones.
double randomDouble(std::mt19937& rng) {
    std::uniform_int_distribution<int> pick(0, 11);
    std::uniform_real_distribution<double> unit(-1.0, 1.0);
    std::uniform_int_distribution<int> exponent(-45, 45);
    switch (pick(rng)) {
        case 0:
            return 0.0;
        case 1:
            return -0.0;
        case 2:
            // Powers from -45 to 45 reach past both ends of the float range: 0.5e-45 is below its
            // smallest subnormal and 0.5e45 above its largest value.
            return unit(rng) * std::pow(10.0, exponent(rng));
        case 3:
            return unit(rng) * 1e39;
        case 4:
            return -HUGE_VAL;
        case 5:
            return doubleFromBits(0xFFF8000000000000u);
        case 6:
            return doubleFromBits(0x7FF8000000000123u);
        case 7:
            return std::round(unit(rng) * 1e6) / 4;
        default:
            return unit(rng) * 100;
    }
}

// Takes a draw of randomDouble into float without an out-of-range cast, which the language leaves
// undefined. A NaN keeps its sign and loses its payload, and a magnitude above 3e38 becomes
// infinity: 5e38 and 3.2e38 both do, the second although a float could hold it.
float randomFloat(std::mt19937& rng) {
    const double d = randomDouble(rng);
    return std::isnan(d)         ? floatFromBits(bitsOf(d) >> 63 ? 0xFFC00000u : 0x7FC00000u)
           : std::fabs(d) > 3e38 ? static_cast<float>(d > 0 ? HUGE_VAL : -HUGE_VAL)
                                 : static_cast<float>(d);
}

Tables randomTables(std::mt19937& rng) {
    Tables t;
    const std::uint32_t n = std::uniform_int_distribution<std::uint32_t>(0, 60)(rng);
    // No vertex means no valid index, so an empty mesh gets no faces; otherwise the file would
    // fail validation for a reason this test does not look for.
    const std::uint32_t f = n == 0 ? 0 : std::uniform_int_distribution<std::uint32_t>(0, 80)(rng);
    for (std::uint32_t i = 0; i < n; ++i) {
        ExportVertex v{};
        v.point = MPoint(randomDouble(rng), randomDouble(rng), randomDouble(rng));
        v.normal = MFloatVector(randomFloat(rng), randomFloat(rng), randomFloat(rng));
        v.u = randomFloat(rng);
        v.v = randomFloat(rng);
        t.verts.push_back(v);
    }
    // With n at 0, n - 1 would wrap to the largest unsigned value. The 0 to 0 range takes its
    // place and is not drawn from, as f is 0 then.
    std::uniform_int_distribution<std::uint32_t> index(0, n == 0 ? 0 : n - 1);
    for (std::uint32_t j = 0; j < f; ++j) {
        t.faces.push_back({index(rng), index(rng), index(rng)});
    }
    // Names the writer escapes, or writes as character references (which the quick XML pass
    // leaves to the general reader).
    const char* const names[] = {"C:/textures/hull.tga", "a&b<c>.png", "h\xc3\xbclle.jpg",
                                 "with space/and \"quotes\".png", "tab\tand\r\nline end.png"};
    const std::uint32_t textures = std::uniform_int_distribution<std::uint32_t>(0, 3)(rng);
    for (std::uint32_t k = 0; k < textures; ++k) {
        // Up to three names in a row from a start that moves with n, so a table holds no name
        // twice: n = 4 with two textures gives names 4 and 0.
        t.textures.push_back(names[(k + n) % 5]);
    }
    return t;
}

// Supplies the node and path the XML writer asks for. The triangle itself is not compared, since
// the test passes its random tables as the geometry; the names are.
MDagPath openMesh(const std::string& transform, const std::string& shape) {
    host::MeshData data;
    data.points = {MPoint(0, 0, 0), MPoint(1, 0, 0), MPoint(0, 1, 0)};
    host::addPolygon(data, {0, 1, 2});
    host::SceneBuilder builder;
    builder.transform(transform).mesh(shape, {transform}, data);
    host::openScene(testsupport::build(builder));
    return testsupport::lastMeshPath();
}

// The binary writer's rounding of a position.
float storedPosition(double x) {
    // The bound lies halfway between the largest float, 0x1.fffffep+127, and 2^128. From there up,
    // rounding to nearest gives infinity, which is written out here; anything smaller goes to the
    // cast. A NaN fails the comparison and goes to the cast too.
    if (std::fabs(x) >= 0x1.ffffffp+127) {
        return static_cast<float>(x < 0 ? -HUGE_VAL : HUGE_VAL);
    }
    return static_cast<float>(x);
}

// The value the XML text of x stands for.
double textValue(double x) {
    double value = 0;
    // Passing through the writer's formatting and the reader's parsing puts the digits lost in the
    // text into the expected value. A parse failure is recorded without ending the test.
    EXPECT_TRUE(tessary::parseReal(formatReal(x), value)) << formatReal(x);
    return value;
}

// Equal as stored: bit for bit, except that a NaN need only be a NaN of the same sign.
void expectSame(float got, float want, const char* what, std::size_t i) {
    if (std::isnan(want)) {
        EXPECT_TRUE(std::isnan(got)) << what << " " << i;
        EXPECT_EQ(std::signbit(got), std::signbit(want)) << what << " " << i;
    } else {
        // Comparing bits tells 0.0 from -0.0, which == would take as equal.
        EXPECT_EQ(bitsOf(got), bitsOf(want)) << what << " " << i << ": " << got << " " << want;
    }
}

// Each round writes one set of tables with both writers to the same two file names, replacing the
// previous round's files, then reads them back three ways. The seed is fixed, so a failing round
// comes up again on the next run.
TEST(RoundTrip, WhatTheWritersWriteReadsBackAndValidates) {
    testsupport::TempDir dir;
    const MDagPath path = openMesh("part", "part&Shape");
    const MFnMesh fn(path);
    std::mt19937 rng(20261218);
    for (int round = 0; round < 60; ++round) {
        SCOPED_TRACE("round " + std::to_string(round));
        const Tables t = randomTables(rng);
        MStringArray names;
        for (const std::string& name : t.textures) {
            names.append(MString(name.c_str()));
        }
        const auto n = static_cast<std::uint32_t>(t.verts.size());
        const auto f = static_cast<std::uint32_t>(t.faces.size());
        const auto texCount = static_cast<std::uint32_t>(t.textures.size());
        const std::string xmlFile = dir.file("mesh.xml");
        const std::string binFile = dir.file("mesh.mrf");
        ASSERT_TRUE(writeXmlMesh(MString(xmlFile.c_str()), fn, path, t.verts.data(), n,
                                 t.faces.data(), f, names, texCount)
                        .ok());
        ASSERT_TRUE(writeBinaryMesh(MString(binFile.c_str()), t.verts.data(), n, t.faces.data(), f,
                                    texCount)
                        .ok());

        // The binary kind, the XML kind, and the XML kind through the general reader alone.
        for (const int reader : {0, 1, 2}) {
            const bool xml = reader != 0;
            // The general reader is called on bytes in memory, so text has to live until the call
            // returns; the other two ways start from the file name.
            const std::string text = reader == 2 ? testsupport::readFile(xmlFile) : std::string();
            const tessary::ReadResult result =
                reader == 2 ? tessary::detail::readXmlGeneral(
                                  reinterpret_cast<const unsigned char*>(text.data()), text.size())
                            : tessary::readMeshFile(xml ? xmlFile : binFile);
            EXPECT_EQ(result.kind, xml ? tessary::FileKind::Xml : tessary::FileKind::Binary);
            EXPECT_TRUE(result.report.valid())
                << (result.report.problems.empty() ? ""
                                                   : tessary::describe(result.report.problems[0]));
            ASSERT_TRUE(result.mesh.has_value());
            const tessary::Mesh& m = *result.mesh;
            ASSERT_EQ(m.vertexCount(), n);
            ASSERT_EQ(m.faceCount(), f);
            EXPECT_EQ(m.textureCount, texCount);
            std::uint64_t nonFinite = 0;
            for (std::size_t i = 0; i < n; ++i) {
                const ExportVertex& v = t.verts[i];
                const double p[3] = {v.point.x, v.point.y, v.point.z};
                const float rest[5] = {v.normal.x, v.normal.y, v.normal.z, v.u, v.v};
                for (int k = 0; k < 3; ++k) {
                    const float want = xml ? storedPosition(textValue(p[k])) : storedPosition(p[k]);
                    expectSame(m.positions[3 * i + k], want, "position", i);
                    // Expected warnings, one for each non-finite value. For XML a position is
                    // judged as the double in the text: 5e38 is finite there and gives no warning
                    // though it is stored as infinity, while the binary file already holds
                    // infinity and does.
                    nonFinite += !std::isfinite(xml ? textValue(p[k]) : want);
                }
                for (int k = 0; k < 5; ++k) {
                    const float want = xml ? static_cast<float>(textValue(rest[k])) : rest[k];
                    // k runs over the normal first and then the UV pair: for i = 2 and k = 4 the
                    // value is uvs[5].
                    const float got = k < 3 ? m.normals[3 * i + k] : m.uvs[2 * i + k - 3];
                    expectSame(got, want, k < 3 ? "normal" : "uv", i);
                    nonFinite += !std::isfinite(want);
                }
            }
            EXPECT_EQ(result.report.warnings, nonFinite);
            for (std::size_t j = 0; j < f; ++j) {
                EXPECT_EQ(m.indices[3 * j], t.faces[j].a);
                EXPECT_EQ(m.indices[3 * j + 1], t.faces[j].b);
                EXPECT_EQ(m.indices[3 * j + 2], t.faces[j].c);
            }
            if (xml) {
                EXPECT_EQ(m.name, "part&Shape");
                EXPECT_EQ(m.path, "|part|part&Shape");
                EXPECT_EQ(m.textureNames, t.textures);
            }
        }
    }
}

// Cut anywhere, a file is never read as valid, and nothing reads beyond what it was given.
TEST(RoundTrip, EveryShorterPrefixIsAnError) {
    for (const char* name : {"worked-example.mrf", "worked-example.xml", "quads.xml"}) {
        const std::string bytes = testsupport::readFile(
            testsupport::sourcePath(std::string("tests/data/meshfiles/") + name));
        ASSERT_FALSE(bytes.empty());
        // Taken from the whole file, so that a prefix too short to show its kind still goes to the
        // reader under test.
        const tessary::FileKind kind = tessary::detectKind(bytes.data(), bytes.size());
        for (std::size_t size = 0; size < bytes.size(); ++size) {
            // A copy of exactly size bytes, so that a read past the end is caught by the
            // sanitizers.
            const std::vector<char> prefix(bytes.begin(), bytes.begin() + static_cast<long>(size));
            const tessary::ReadResult result = tessary::readMesh(prefix.data(), size, kind);
            // The XML kind may lose only its final line end and stay whole.
            if (kind == tessary::FileKind::Xml && size + 2 >= bytes.size()) {
                // Skips the last two lengths: 98 and 99 for a file of 100 bytes.
                continue;
            }
            EXPECT_FALSE(result.report.valid()) << name << " cut to " << size;
            EXPECT_GE(result.report.problems.size(), 1u);
        }
    }
}

TEST(BinaryView, BlocksAreReadInPlace) {
    const std::string bytes =
        testsupport::readFile(testsupport::sourcePath("tests/data/meshfiles/worked-example.mrf"));
    const auto* data = reinterpret_cast<const unsigned char*>(bytes.data());
    const tessary::BinaryViewResult result = tessary::viewBinary(data, bytes.size());
    ASSERT_TRUE(result.view.has_value());
    const tessary::BinaryView& v = *result.view;
    // Offsets for three vertices: a 12-byte header, 36 bytes of positions up to 48, 36 of normals
    // up to 84 and 24 of UVs up to 108, where the faces begin.
    EXPECT_EQ(v.positions, data + 12);
    EXPECT_EQ(v.normals, data + 48);
    EXPECT_EQ(v.uvs, data + 84);
    EXPECT_EQ(v.faces, data + 108);
    EXPECT_EQ(v.position(1, 0), 2.5f);
    EXPECT_EQ(v.position(2, 2), -1.0f);
    EXPECT_EQ(v.uv(2, 1), 1.0f / 3.0f);
    EXPECT_EQ(v.index(0, 2), 2u);
    EXPECT_EQ(v.textureCount, 1u);

    // An odd address as well: the view does not rely on alignment.
    std::vector<unsigned char> shifted(bytes.size() + 1);
    // The vector's storage starts at an even address, so one byte further on is odd and no float
    // or index in the copy is aligned.
    std::memcpy(shifted.data() + 1, bytes.data(), bytes.size());
    const tessary::BinaryViewResult odd = tessary::viewBinary(shifted.data() + 1, bytes.size());
    ASSERT_TRUE(odd.view.has_value());
    EXPECT_EQ(odd.view->normal(0, 1), 0.70710677f);
    EXPECT_TRUE(odd.report.valid());
}

}  // namespace
