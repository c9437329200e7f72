// The quick pass over the writer's exact layout and the general XML reader give the same result
// wherever the quick pass accepts a document.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <string>

#include "ReaderInternal.h"
#include "support/TestSupport.h"

namespace {

using testsupport::bitsOf;

std::vector<std::uint32_t> bits(const std::vector<float>& values) {
    std::vector<std::uint32_t> out;
    for (const float v : values) {
        out.push_back(bitsOf(v));
    }
    return out;
}

void expectSame(const tessary::ReadResult& a, const tessary::ReadResult& b) {
    ASSERT_EQ(a.mesh.has_value(), b.mesh.has_value());
    EXPECT_EQ(a.statedVertices, b.statedVertices);
    EXPECT_EQ(a.statedFaces, b.statedFaces);
    EXPECT_EQ(a.statedTextures, b.statedTextures);
    ASSERT_EQ(a.report.problems.size(), b.report.problems.size());
    for (std::size_t k = 0; k < a.report.problems.size(); ++k) {
        EXPECT_EQ(tessary::describe(a.report.problems[k]), tessary::describe(b.report.problems[k]));
    }
    if (!a.mesh) {
        return;
    }
    const tessary::Mesh& m = *a.mesh;
    const tessary::Mesh& n = *b.mesh;
    EXPECT_EQ(m.name, n.name);
    EXPECT_EQ(m.path, n.path);
    EXPECT_EQ(m.textureNames, n.textureNames);
    EXPECT_EQ(m.textureCount, n.textureCount);
    EXPECT_EQ(bits(m.positions), bits(n.positions));
    EXPECT_EQ(bits(m.normals), bits(n.normals));
    EXPECT_EQ(bits(m.uvs), bits(n.uvs));
    EXPECT_EQ(m.indices, n.indices);
    EXPECT_EQ(m.bounds.empty, n.bounds.empty);
    for (int k = 0; k < 3; ++k) {
        EXPECT_EQ(bitsOf(m.bounds.min[k]), bitsOf(n.bounds.min[k]));
        EXPECT_EQ(bitsOf(m.bounds.max[k]), bitsOf(n.bounds.max[k]));
    }
}

tessary::ReadResult general(const std::string& text) {
    return tessary::detail::readXmlGeneral(reinterpret_cast<const unsigned char*>(text.data()),
                                           text.size());
}
std::optional<tessary::ReadResult> quick(const std::string& text) {
    return tessary::detail::readXmlCanonical(reinterpret_cast<const unsigned char*>(text.data()),
                                             text.size());
}

const std::string kFolder = testsupport::sourcePath("tests/data/meshfiles");

// Every good XML file of the shared set is read by the quick pass, every damaged one is left to
// the general reader, and both agree on the good ones.
TEST(QuickXml, AgreesWithTheGeneralReaderOnTheSharedFiles) {
    for (const auto& entry : std::filesystem::directory_iterator(kFolder)) {
        if (entry.path().extension() != ".xml") {
            continue;
        }
        SCOPED_TRACE(entry.path().filename().string());
        const std::string text = testsupport::readFile(entry.path().string());
        const tessary::ReadResult full = general(text);
        const std::optional<tessary::ReadResult> fast = quick(text);
        EXPECT_EQ(fast.has_value(), full.report.valid());
        if (fast) {
            expectSame(*fast, full);
        }
    }
}

// Number texts the writer never gives but a document may hold, in a layout the quick pass
// takes: both readers give the same values, or both refuse.
TEST(QuickXml, AgreesOnNumberTexts) {
    const std::string base = testsupport::readFile(kFolder + "/worked-example.xml");
    const char* const texts[] = {
        "2.5",
        "12345678.5",
        "0.12345678",
        "1234567.1234567",
        "1.5e+300",
        "00001.5",
        "1.",
        ".5",
        "1e5",
        "1E-5",
        "-0",
        "-0.0",
        "4.9e-324",
        "2.2250738585072014e-308",
        "123456789012345678901234",
        "0.1000000000000000055511151231257827",
        "9007199254740993",
        "1.#INF",
        "-1.#IND",
        "1e+039",
        "99999999",
        "0.00000001",
        "1.7976931348623157e308",
        "1e400",
        "5e-400",
        "2.5e",
        "abc",
        "",
        "1.#INFx",
    };
    for (const char* text : texts) {
        SCOPED_TRACE(text);
        std::string doc = base;
        const std::string from = "<vertX>2.5</vertX>";
        doc.replace(doc.find(from), from.size(), std::string("<vertX>") + text + "</vertX>");
        const tessary::ReadResult full = general(doc);
        const std::optional<tessary::ReadResult> fast = quick(doc);
        EXPECT_EQ(fast.has_value(), full.report.valid());
        if (fast) {
            expectSame(*fast, full);
        }
    }
}

}  // namespace
