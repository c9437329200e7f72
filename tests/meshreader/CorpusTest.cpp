// The shared mesh files against their manifest: the same expectations the browser viewer's
// loader is held to.
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "support/TestSupport.h"
#include "tessary/MeshReader.h"

namespace {

const std::string kFolder = testsupport::sourcePath("tests/data/meshfiles");

// Parses the file afresh on each call. If cases.json is absent or malformed, parse throws; since
// caseFiles() runs while gtest registers the parameterised tests, that stops the program before a
// single test has run.
nlohmann::json manifest() {
    std::ifstream in(kFolder + "/cases.json");
    return nlohmann::json::parse(in);
}

std::vector<std::string> caseFiles() {
    std::vector<std::string> files;
    // The parsed document needs a name of its own: a loop straight over manifest()["cases"] would
    // walk a reference into a temporary that is already destroyed.
    const nlohmann::json all = manifest();
    for (const auto& c : all["cases"]) {
        files.push_back(c["file"].get<std::string>());
    }
    return files;
}

// Returns a copy, since the parsed document dies with the call. The first entry with the name
// wins, and an unknown name gives a JSON null.
nlohmann::json caseOf(const std::string& file) {
    const nlohmann::json all = manifest();
    for (const auto& c : all["cases"]) {
        if (c["file"] == file) {
            return c;
        }
    }
    return {};
}

std::string codeOf(tessary::ProblemCode code) {
    return std::string(tessary::codeName(code));
}

// The parameter is a file name relative to kFolder, so each manifest entry becomes a test of its
// own.
class MeshFile : public testing::TestWithParam<std::string> {};

TEST_P(MeshFile, ReadsAsTheManifestSays) {
    const nlohmann::json expected = caseOf(GetParam());
    const std::string path = kFolder + "/" + GetParam();
    const tessary::ReadResult result = tessary::readMeshFile(path);

    // Indexed by the numeric value of the result's kind, so the order here must follow the
    // enumerators of tessary::FileKind. A reordered or added enumerator needs the same change in
    // this array.
    const char* const kKinds[] = {"binary", "xml", "foreign", "unreadable"};
    EXPECT_EQ(kKinds[static_cast<int>(result.kind)], expected["kind"]);
    EXPECT_EQ(result.report.valid(), expected["valid"].get<bool>());

    // A foreign file's one problem has no place.
    std::vector<std::string> found, wanted;
    for (const tessary::Problem& p : result.report.problems) {
        found.push_back(codeOf(p.code) +
                        (p.severity == tessary::Severity::Error ? " error" : " warning") +
                        (p.place == tessary::Place::None ? "" : " at " + std::to_string(p.at)));
        // Every problem has its text, and it names its place.
        if (p.place != tessary::Place::None) {
            // The spaces and colon around the number keep a longer one from matching: place 116 is
            // found in "error at byte 116: ..." but not in "byte 1160: ".
            EXPECT_NE(tessary::describe(p).find(" " + std::to_string(p.at) + ": "),
                      std::string::npos);
        }
    }
    for (const auto& p : expected["problems"]) {
        // XML cases give their place as a line, the other kinds as a byte offset. A case with
        // neither key stands for a problem without a place.
        const char* place = expected["kind"] == "xml" ? "line" : "offset";
        wanted.push_back(
            p["code"].get<std::string>() + " " + p["severity"].get<std::string>() +
            (p.contains(place) ? " at " + std::to_string(p[place].get<std::uint64_t>()) : ""));
    }
    EXPECT_EQ(found, wanted);

    const auto& counts = expected["counts"];
    // A count the reader could not state becomes JSON null, so the manifest must write null there
    // and not 0. This is checked for damaged files as well.
    auto stated = [](const std::optional<std::uint32_t>& v) {
        return v ? nlohmann::json(*v) : nlohmann::json(nullptr);
    };
    EXPECT_EQ(stated(result.statedVertices), counts["vertices"]);
    EXPECT_EQ(stated(result.statedFaces), counts["faces"]);
    EXPECT_EQ(stated(result.statedTextures), counts["textures"]);

    // A damaged file is done here; the mesh and the manifest's bounds are looked at only for valid
    // ones.
    if (!expected["valid"].get<bool>()) {
        return;
    }
    // ASSERT leaves the test at once, so the dereference below never meets an empty optional.
    ASSERT_TRUE(result.mesh.has_value());
    const tessary::Mesh& mesh = *result.mesh;
    EXPECT_EQ(mesh.vertexCount(), counts["vertices"].get<std::uint32_t>());
    EXPECT_EQ(mesh.faceCount(), counts["faces"].get<std::uint32_t>());
    EXPECT_EQ(mesh.textureCount, counts["textures"].get<std::uint32_t>());
    // The key is optional and has to be tested first: operator[] on a const JSON object must not
    // be given an absent key.
    if (expected.contains("textureNames")) {
        EXPECT_EQ(nlohmann::json(mesh.textureNames), expected["textureNames"]);
    }
    if (expected["bounds"].is_null()) {
        EXPECT_TRUE(mesh.bounds.empty);
    } else {
        ASSERT_FALSE(mesh.bounds.empty);
        for (int k = 0; k < 3; ++k) {
            // The manifest holds nine significant digits.
            const double lo = expected["bounds"]["min"][k].get<double>();
            const double hi = expected["bounds"]["max"][k].get<double>();
            // Rounding to nine digits shifts a value by at most 5e-9 of its size, and the
            // tolerance is twice that. It scales with values above 1 (250 allows 2.5e-6) and stays
            // at 1e-8 below, so a bound of 0 still has some room.
            EXPECT_NEAR(mesh.bounds.min[k], lo, 1e-8 * std::max(1.0, std::fabs(lo))) << k;
            EXPECT_NEAR(mesh.bounds.max[k], hi, 1e-8 * std::max(1.0, std::fabs(hi))) << k;
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Corpus, MeshFile, testing::ValuesIn(caseFiles()),
                         [](const testing::TestParamInfo<std::string>& info) {
                             std::string name;
                             for (const char c : info.param) {
                                 // gtest accepts only letters, digits and underscores, and names
                                 // must be unique: "cut-short.xml" becomes "cut_short_xml", so two
                                 // files differing only in punctuation would clash. The cast
                                 // matters because isalnum is undefined for negative char values.
                                 name += std::isalnum(static_cast<unsigned char>(c)) ? c : '_';
                             }
                             return name;
                         });

// Every file of the folder is in the manifest, so none escapes the readers' tests.
TEST(Corpus, ManifestListsEveryFile) {
    std::vector<std::string> listed = caseFiles();
    // Directory iteration has no defined order, so both sides are sorted. The equality also
    // catches a listed file that does not exist and one listed twice.
    std::sort(listed.begin(), listed.end());
    std::vector<std::string> present;
    for (const auto& entry : std::filesystem::directory_iterator(kFolder)) {
        const std::string name = entry.path().filename().string();
        if (name != "cases.json") {
            present.push_back(name);
        }
    }
    std::sort(present.begin(), present.end());
    EXPECT_EQ(present, listed);
}

// Another format is named only where a mesh cannot be: bytes whose size is exactly what their
// counts need are a binary mesh, even when they also fit a signature (84 bytes with a zero
// count at byte 80 is an STL file of no facet, and here also 6 faces of 0 vertices).
TEST(Corpus, SizeThatFitsItsCountsIsNeverForeign) {
    std::string bytes(84, '\0');
    // The 12-byte header plus 6 faces of 12 bytes each make exactly 84.
    bytes[4] = 6;
    EXPECT_EQ(tessary::detectKind(bytes.data(), bytes.size()), tessary::FileKind::Binary);
    // One byte too many for the mesh counts, but 85 bytes do not fit an STL file of no facet
    // either, so the kind stays binary.
    bytes.resize(85);
    EXPECT_EQ(tessary::detectKind(bytes.data(), bytes.size()), tessary::FileKind::Binary);
    // Now the size fits one 50-byte facet after the 84 bytes, as byte 80 says, while the mesh
    // counts still need only 84: the STL reading wins.
    bytes.resize(84 + 50);
    bytes[80] = 1;
    EXPECT_EQ(tessary::foreignFormat(bytes.data(), bytes.size()), "an STL file (.stl)");
}

TEST(Corpus, ProblemTexts) {
    struct Row {
        const char* file;
        const char* text;
    };
    const Row rows[] = {
        {"face-index-at-count.mrf",
         "error at byte 116: face-index-range: face 0 corner c is 3, at or beyond the vertex "
         "count 3"},
        {"short-header.mrf",
         "error at byte 7: truncated: the file has 7 bytes, less than its 12-byte header"},
        {"too-few-vertices.mrf",
         "error at byte 88: trailing-bytes: the file has 120 bytes, its counts need only 88"},
        {"not-a-number.xml", "error at line 26: not-a-number: \"2.5cm\" is not a number"},
        {"vertex-count.xml",
         "error at line 6: count-mismatch: <numVerts> says 4, the list holds 3"},
        {"missing-element.xml", "error at line 25: missing-element: element <vertZ> is missing"},
        {"real-forms.xml", "warning at line 18: non-finite: vertex 0 normal x is not finite"},
        {"cut-short.xml",
         "error at line 24: xml-malformed: not well-formed XML: <vertex> is never closed"},
        {"mismatched-tag.xml",
         "error at line 17: xml-malformed: not well-formed XML: end tag </vertX> does not match "
         "<vertY>"},
        {"surrogate-reference.xml",
         "error at line 5: xml-malformed: not well-formed XML: character reference &#xD800; names "
         "no character XML allows"},
        {"undefined-entity.xml",
         "error at line 4: xml-malformed: not well-formed XML: undefined entity &nbsp;"},
        {"foreign-asset.glb",
         "error: foreign-file: not a Tessary mesh file: it looks like a glTF binary (.glb)"},
        {"foreign-empty.mrf", "error: foreign-file: not a Tessary mesh file: it is empty"},
    };
    for (const Row& row : rows) {
        const tessary::ReadResult result = tessary::readMeshFile(kFolder + "/" + row.file);
        ASSERT_FALSE(result.report.problems.empty()) << row.file;
        // Only the first problem is compared, so a row's file may report more after it.
        EXPECT_EQ(tessary::describe(result.report.problems.front()), row.text);
    }
    const tessary::ReadResult missing = tessary::readMeshFile(kFolder + "/no-such-file.mrf");
    // A file that cannot be opened comes back as a result with one problem, not as an exception.
    // The end of its text is the system's own message for a missing file.
    EXPECT_EQ(missing.kind, tessary::FileKind::Unreadable);
    ASSERT_EQ(missing.report.problems.size(), 1u);
    EXPECT_EQ(tessary::describe(missing.report.problems[0]),
              "error: cannot-read: cannot read the file: No such file or directory");
}

}  // namespace
