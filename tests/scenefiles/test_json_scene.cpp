// The host's JSON scene format: what lands in the scene model, numbers read exactly, and every
// error naming the file, the line, the node and what is wrong.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <optional>
#include <random>
#include <string>

#ifndef _WIN32
#include <unistd.h>
#endif

#include "SceneLookup.h"
#include "host/scene/SceneError.h"
#include "platform/MessageText.h"
#include "scenefiles/FileText.h"
#include "scenefiles/JsonScene.h"
#include "scenefiles/SceneFile.h"
#include "support/TestSupport.h"

namespace {

using host::SceneError;
using Kind = SceneError::Kind;

using testsupport::bitsOf;

// Parses text that is expected to load. A GoogleTest ASSERT cannot be used in a function that
// returns a value, so an error is recorded as a non-fatal failure and the caller goes on with an
// empty Scene. When a test fails here, the description of the parse error is the message to read
// first; later failures follow from the empty scene.
host::Scene parsed(const std::string& text) {
    auto result = scenefiles::parseJsonScene(text, "test.json");
    if (result.error()) {
        ADD_FAILURE() << host::describe(*result.error());
    }
    // The result is not const, so the scene can be moved out of it rather than copied. The pointer
    // from scene() is tested first because it is null when parsing failed.
    return result.scene() ? std::move(*result.scene()) : host::Scene{};
}

// One mesh "m" under the world with the given fields added.
std::string meshScene(const std::string& fields) {
    return R"({ "nodes": [ { "type": "mesh", "name": "m", )" + fields + " } ] }";
}

// One document uses the mesh, transform, file, material, set and unknown node types together, so
// that references between nodes (parents, members, connections) are resolved in the same parse as
// the plain fields.
TEST(JsonScene, EveryFieldLandsInTheSceneModel) {
    const host::Scene scene = parsed(R"({
      "nodes": [
        { "type": "transform", "name": "a", "translate": [1, 2, 3], "rotate": [0, 90, 0],
          "scale": [2, 2, 2] },
        { "type": "transform", "name": "b",
          "matrix": [1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 5, 6, 7, 1] },
        { "type": "mesh", "name": "m", "parent": ["a", "b"],
          "points": [[0, 0, 0], [1, 0, 0, 0.5], [0, 1, 0], [1, 1, 0]],
          "normals": [[0, 0, 1], [0, 0, -1]],
          "uvSets": [ { "name": "map1", "uvs": [[0, 0], [1, 0], [0, 1]] },
                      { "name": "detail", "uvs": [[0.5, 0.5]] } ],
          "currentUVSet": "detail", "intermediateObject": true,
          "polygons": [
            { "vertices": [0, 1, 2], "normals": [0, 0, 0], "uvs": [0, null, 2],
              "uvSets": { "detail": [0, 0, 0] } },
            { "vertices": [1, 3, 2], "normals": [1, 1, 1] } ] },
        { "type": "file", "name": "tex", "fileTextureName": "wood.png",
          "attributes": { "note": "kept", "weight": 0.25 } },
        { "type": "lambert", "name": "mat" },
        { "type": "shadingEngine", "name": "sg",
          "members": [ { "node": "m", "instance": 1, "faces": [1] }, { "node": "m" } ] },
        { "type": "myUtility", "name": "util", "attributes": { "gain": 3 } } ],
      "connections": [ ["tex.outColor", "mat.color"], ["mat.outColor", "sg.surfaceShader"] ] })");

    const host::Node& a = nodeNamed(scene, "a");
    EXPECT_EQ(a.typeName, "transform");
    // Node "a" is given by separate translate, rotate and scale, which leaves the optional matrix
    // empty; "b" is given by a matrix, which fills it. The two forms stay distinguishable in the
    // model.
    EXPECT_FALSE(a.transform->matrix.has_value());
    EXPECT_EQ(a.transform->translate, (std::array<double, 3>{1, 2, 3}));
    EXPECT_EQ(a.transform->rotate, (std::array<double, 3>{0, 90, 0}));
    EXPECT_EQ(a.transform->scale, (std::array<double, 3>{2, 2, 2}));
    const host::Node& b = nodeNamed(scene, "b");
    ASSERT_TRUE(b.transform->matrix.has_value());
    // The sixteen numbers keep the order of the text, so the translation 5, 6, 7 of "b" sits at
    // elements 12 to 14.
    EXPECT_EQ((*b.transform->matrix)[12], 5.0);
    EXPECT_EQ((*b.transform->matrix)[14], 7.0);

    const host::Node& m = nodeNamed(scene, "m");
    // Parents are stored as indices into scene.nodes, in the order the file lists them. Two
    // parents make two instances of the mesh, which is why the set member below may ask for
    // instance 1.
    ASSERT_EQ(m.parents.size(), 2u);
    EXPECT_EQ(scene.nodes[m.parents[0]].name, "a");
    EXPECT_EQ(scene.nodes[m.parents[1]].name, "b");
    ASSERT_EQ(m.mesh->points.size(), 4u);
    EXPECT_EQ(m.mesh->points[0].w, 1.0);  // w defaults to 1
    EXPECT_EQ(m.mesh->points[1].w, 0.5);
    ASSERT_EQ(m.mesh->uvSets.size(), 2u);
    EXPECT_EQ(m.mesh->uvSets[1].name, "detail");
    // The name "detail" is resolved to its position in uvSets: it is the second set, so the index
    // is 1.
    EXPECT_EQ(m.mesh->currentUVSet, 1u);
    EXPECT_TRUE(m.mesh->intermediateObject);
    ASSERT_EQ(m.mesh->polygonCount(), 2u);
    // polygonLists gives one polygon's index lists, with one entry of uvs for each UV set, in the
    // order of the sets. The plain "uvs" key filled set 0 ("map1") although the current set is
    // "detail", so it follows the order of the sets and not currentUVSet; the list given by name
    // went to set 1.
    const host::PolygonLists p0 = host::polygonLists(*m.mesh, 0);
    EXPECT_EQ(p0.vertices, (std::vector<int>{0, 1, 2}));
    EXPECT_EQ(p0.uvs[0], (std::vector<int>{0, -1, 2}));  // null: an unmapped corner
    EXPECT_EQ(p0.uvs[1], (std::vector<int>{0, 0, 0}));
    const host::PolygonLists p1 = host::polygonLists(*m.mesh, 1);
    EXPECT_EQ(p1.normals, (std::vector<int>{1, 1, 1}));
    EXPECT_TRUE(p1.uvs[0].empty());  // no "uvs": unmapped in every set
    EXPECT_TRUE(p1.uvs[1].empty());

    const host::Node& sg = nodeNamed(scene, "sg");
    ASSERT_EQ(sg.members.size(), 2u);
    EXPECT_EQ(sg.members[0].instance, 1u);
    // The optional separates a member restricted to some faces, here face 1 alone, from the next
    // member, which gives no "faces" key and so holds no list at all.
    EXPECT_EQ(sg.members[0].faces, (std::optional<std::vector<unsigned int>>{{1}}));
    EXPECT_FALSE(sg.members[1].faces.has_value());

    // Looks an attribute up by name and returns a copy. A missing one records a failure and yields
    // a default Attribute, so the checks after it still run.
    const auto attribute = [&](const std::string& node, const std::string& name) {
        for (const host::Attribute& at : nodeNamed(scene, node).attributes) {
            if (at.name == name) {
                return at;
            }
        }
        ADD_FAILURE() << node << " has no attribute " << name;
        return host::Attribute{};
    };
    // fileTextureName is a field of the file node itself, yet it lands in the same attribute list
    // as the entries under "attributes". Text goes to the text member and numbers to the number
    // member.
    EXPECT_EQ(attribute("tex", "fileTextureName").text, "wood.png");
    EXPECT_EQ(attribute("tex", "note").text, "kept");
    EXPECT_EQ(attribute("tex", "weight").number, 0.25);
    EXPECT_EQ(attribute("util", "gain").number, 3.0);
    // A type name the reader does not know is not an error: the node is kept with its attributes
    // and marked MFn::kUnknown.
    EXPECT_EQ(nodeNamed(scene, "util").type, MFn::kUnknown);

    ASSERT_EQ(scene.connections.size(), 2u);
    // A plug such as "tex.outColor" is split into a node, held as an index into scene.nodes, and
    // an attribute name.
    EXPECT_EQ(scene.nodes[scene.connections[0].sourceNode].name, "tex");
    EXPECT_EQ(scene.connections[0].destinationAttribute, "color");
}

// Doubles given with 17 significant digits come back bit for bit; a reference formatter makes
// the text.
TEST(JsonScene, SeventeenDigitDoublesRoundTrip) {
    // The seed is fixed and the C++ standard defines this generator's sequence, so a failing value
    // comes back on the next run.
    std::mt19937_64 random(20240611);
    // The hand-picked values include the edges of the format: 2.5e-308 lies just above the
    // smallest normal double, 4.9e-324 is the smallest subnormal, and 1.7976931348623157e308 is
    // the largest finite value.
    std::vector<double> values = {
        0.1, 1.0 / 3.0, 2.5e-308, 4.9e-324, 1.7976931348623157e308, -123456.789e-12};
    // Random bit patterns spread the values over the whole range of exponents, which a uniform
    // range of numbers would not. The total of 300 is a multiple of 3, so grouping into points
    // leaves no value over.
    while (values.size() < 300) {
        std::uint64_t b = random();
        const double d = testsupport::doubleFromBits(b);
        // Infinities and NaNs are dropped because printf would write them as bare words, which are
        // not JSON numbers.
        if (std::isfinite(d)) {
            values.push_back(d);
        }
    }
    std::string points;
    for (std::size_t i = 0; i + 3 <= values.size(); i += 3) {
        // The longest %.17g text has 24 characters, as in -1.7976931348623157e+308. Three of them
        // with the brackets, the separators and the closing NUL need 81 bytes, so 120 cannot
        // truncate a point.
        char text[120];
        std::snprintf(text, sizeof text, "%s[%.17g, %.17g, %.17g]", points.empty() ? "" : ", ",
                      values[i], values[i + 1], values[i + 2]);
        points += text;
    }
    const host::Scene scene = parsed(meshScene("\"points\": [" + points + "]"));
    const auto& read = nodeNamed(scene, "m").mesh->points;
    ASSERT_EQ(read.size(), values.size() / 3);
    for (std::size_t i = 0; i < read.size(); ++i) {
        // Bits are compared rather than values, so a zero that lost its sign would be caught; ==
        // calls -0.0 and 0.0 equal.
        EXPECT_EQ(bitsOf(read[i].x), bitsOf(values[3 * i])) << i;
        EXPECT_EQ(bitsOf(read[i].y), bitsOf(values[3 * i + 1])) << i;
        EXPECT_EQ(bitsOf(read[i].z), bitsOf(values[3 * i + 2])) << i;
    }
}

// Float fields are rounded once, from the decimal text: going through a double first rounds
// 1.00000005960464477550 to exactly 1 + 2^-24 and then, a tie, down to 1.
TEST(JsonScene, FloatFieldsAreRoundedOnceFromTheText) {
    // The decimal text lies just above 1 + 2^-24, the midpoint between the floats 1 and 1 + 2^-23.
    // One rounding goes up to 1 + 2^-23, whose bits are 0x3F800001; a result of 0x3F800000 would
    // show that a double came in between.
    const host::Scene scene = parsed(meshScene(R"(
        "points": [[1.00000005960464477550, 16777217, -0]],
        "normals": [[1.00000005960464477550, 16777217, -0]],
        "uvSets": [ { "name": "map1", "uvs": [[1.00000005960464477550, 0.33333334]] } ])"));
    const host::MeshData& mesh = *nodeNamed(scene, "m").mesh;
    EXPECT_EQ(bitsOf(mesh.normals[0].x), 0x3F800001u);
    // 16777217 is 2^24 + 1, halfway between two floats; the tie goes to the even one, 16777216.
    // The same text in the point below stays exact, since a double holds it.
    EXPECT_EQ(bitsOf(mesh.normals[0].y), bitsOf(16777216.0f));
    EXPECT_EQ(bitsOf(mesh.normals[0].z), 0x80000000u);  // negative zero keeps its sign
    EXPECT_EQ(bitsOf(mesh.uvSets[0].us[0]), 0x3F800001u);
    EXPECT_EQ(bitsOf(mesh.uvSets[0].vs[0]), 0x3EAAAAABu);
    // The same texts in a double field keep what a double can hold.
    EXPECT_EQ(mesh.points[0].x, 1.0000000596046448);
    EXPECT_EQ(mesh.points[0].y, 16777217.0);
    // "-0" is written as an integer. Reading it through an integer type would lose the sign, so
    // the bits are checked in the double field as well as in the float field above.
    EXPECT_EQ(bitsOf(mesh.points[0].z), 0x8000000000000000u);
}

// JSON has no number tokens for these values, so the format takes them as quoted strings. The
// point has four items so that w is covered as well.
TEST(JsonScene, NanAndInfinityAreWrittenAsText) {
    const host::Scene scene = parsed(meshScene(R"(
        "points": [["nan", "-nan", "inf", "-inf"]],
        "normals": [["nan", "-nan", "-inf"]])"));
    const host::MeshData& mesh = *nodeNamed(scene, "m").mesh;
    const MPoint& p = mesh.points[0];
    // A NaN compares unequal even to itself, so isnan and signbit are used here; the float normals
    // below are compared by their bits instead.
    EXPECT_TRUE(std::isnan(p.x) && !std::signbit(p.x));
    EXPECT_TRUE(std::isnan(p.y) && std::signbit(p.y));
    EXPECT_EQ(p.z, std::numeric_limits<double>::infinity());
    EXPECT_EQ(p.w, -std::numeric_limits<double>::infinity());
    EXPECT_EQ(bitsOf(mesh.normals[0].x), 0x7FC00000u);
    EXPECT_EQ(bitsOf(mesh.normals[0].y), 0xFFC00000u);  // the processor's default NaN
    EXPECT_EQ(bitsOf(mesh.normals[0].z), 0xFF800000u);
}

// A number beyond its field's range is not an error: it rounds as IEEE arithmetic rounds it, to
// infinity of its sign, or to a zero of its sign when too small. A float field's range ends at
// 3.4028235e38, a double field's at 1.7976931348623157e308; a number beyond even a double's
// range is valid JSON and no different.
TEST(JsonScene, NumbersBeyondTheirFieldsRangeRoundToInfinityOrZero) {
    // The same text is read once as a float and once as a double, and the two may differ: 3.5e38
    // is past the largest float and becomes infinity there, but stays finite as a double.
    // 3.4028235e38 is the largest float itself and must not overflow.
    const struct {
        const char* text;
        std::uint32_t floatBits;   // in a normal's field
        std::uint64_t doubleBits;  // in a point's field
    } cases[] = {
        {"1e39", 0x7F800000u, bitsOf(1e39)},
        {"-1e39", 0xFF800000u, bitsOf(-1e39)},
        {"3.5e38", 0x7F800000u, bitsOf(3.5e38)},
        {"3.4028235e38", 0x7F7FFFFFu, bitsOf(3.4028235e38)},
        {"1e-50", 0x00000000u, bitsOf(1e-50)},
        {"-1e-50", 0x80000000u, bitsOf(-1e-50)},
        {"1e400", 0x7F800000u, 0x7FF0000000000000u},
        {"-1E+400", 0xFF800000u, 0xFFF0000000000000u},
        {"1.7976931348623159e308", 0x7F800000u, 0x7FF0000000000000u},
        {"-0.5e5000", 0xFF800000u, 0xFFF0000000000000u},
        {"1e-400", 0x00000000u, 0x0000000000000000u},
        {"-1e-400", 0x80000000u, 0x8000000000000000u},
        {"1" /* followed by 400 zeros */, 0x7F800000u, 0x7FF0000000000000u},
    };
    for (const auto& c : cases) {
        std::string text = c.text;
        // The entry "1" becomes a 1 with 400 zeros, that is 10^400 written as plain digits, so a
        // huge number without an exponent is covered too.
        if (text == "1") {
            text += std::string(400, '0');
        }
        // The trace is cut to 30 characters so that the entry of 401 digits does not swamp a
        // failure message.
        SCOPED_TRACE(text.substr(0, 30));
        // Twice in the document, in both kinds of field, with a line break between them, and a
        // mistake after them that must still be found on its own line.
        const std::string fields =
            "\"points\": [[" + text + ", 0, " + text + "]],\n\"normals\": [[" + text + ", 0, 0]]";
        // First the document must load, with the number as the first and the last item of a point
        // and as the first item of a normal, so a mix-up in the order of the out-of-range numbers
        // or in the values beside them would show.
        const host::Scene scene = parsed(meshScene(fields));
        const host::MeshData& mesh = *nodeNamed(scene, "m").mesh;
        ASSERT_EQ(mesh.points.size(), 1u);
        EXPECT_EQ(bitsOf(mesh.points[0].x), c.doubleBits);
        EXPECT_EQ(bitsOf(mesh.points[0].z), c.doubleBits);
        ASSERT_EQ(mesh.normals.size(), 1u);
        EXPECT_EQ(bitsOf(mesh.normals[0].x), c.floatBits);

        const auto wrong =
            scenefiles::parseJsonScene(meshScene(fields + ",\n\"colour\": 1"), "ship.json");
        ASSERT_NE(wrong.error(), nullptr);
        EXPECT_EQ(wrong.error()->line, 3);
        EXPECT_EQ(host::describe(*wrong.error()),
                  "ship.json:3: node \"m\": unknown field \"colour\" for a node of type \"mesh\"");
    }
}

// One faulty document and the error it must give. The label becomes part of the test's name, so it
// has to be unique and made of letters and digits.
struct ErrorCase {
    const char* label;
    // A std::string and not a char pointer, because some cases hold a NUL byte, at which a C
    // string would end.
    std::string json;
    Kind kind;
    int line;
    const char* node;  // empty: none
    const char* what;  // a part of the message
};

// GoogleTest finds this function by argument-dependent lookup when it prints a parameter. Without
// it the struct would be dumped as raw bytes.
void PrintTo(const ErrorCase& c, std::ostream* os) {
    *os << c.label;
}

class JsonSceneErrors : public ::testing::TestWithParam<ErrorCase> {};

// Checks the error twice: first its separate fields, then the text that describe() makes from
// them, where the file and line must appear as a prefix such as "ship.json:3: ".
TEST_P(JsonSceneErrors, NameFileLineNodeAndWhat) {
    const ErrorCase& c = GetParam();
    const auto result = scenefiles::parseJsonScene(c.json, "ship.json");
    ASSERT_TRUE(result.error());
    EXPECT_FALSE(result.scene());  // never half-loaded
    const SceneError& e = *result.error();
    EXPECT_EQ(e.kind, c.kind);
    EXPECT_EQ(e.line, c.line);
    EXPECT_EQ(e.node, c.node);
    const std::string text = host::describe(e);
    EXPECT_NE(text.find("ship.json:" + std::to_string(c.line) + ": "), std::string::npos) << text;
    // Syntax errors carry no node, so there is nothing to look for in those cases. For the others
    // the name is passed through the same quoting as the message, so a control byte in it is
    // compared in its escaped form.
    if (*c.node != '\0') {
        EXPECT_NE(text.find("node " + messagetext::quoted(c.node)), std::string::npos) << text;
    }
    EXPECT_NE(text.find(c.what), std::string::npos) << text;
}

// One node a line, from line 2: levels of two transforms, each under both of the level above,
// and a mesh under the last level.
std::string diamond(unsigned int levels) {
    std::string text = "{ \"nodes\": [\n";
    for (unsigned int k = 0; k < levels; ++k) {
        for (const std::string side : {"a", "b"}) {
            text += "{ \"type\": \"transform\", \"name\": \"" + side + std::to_string(k) + "\"";
            // The first level has no "parent" field, which puts its two transforms directly under
            // the world.
            if (k > 0) {
                text += ", \"parent\": [\"a" + std::to_string(k - 1) + "\", \"b" +
                        std::to_string(k - 1) + "\"]";
            }
            text += " },\n";
        }
    }
    return text + "{ \"type\": \"mesh\", \"name\": \"m\", \"parent\": \"a" +
           std::to_string(levels - 1) + "\" } ] }";
}

// One node a line, from line 2: a chain of transforms with a mesh at the bottom.
std::string chain(unsigned int transforms) {
    std::string text = "{ \"nodes\": [\n{ \"type\": \"transform\", \"name\": \"t0\" },\n";
    for (unsigned int i = 1; i < transforms; ++i) {
        text += "{ \"type\": \"transform\", \"name\": \"t" + std::to_string(i) +
                "\", \"parent\": \"t" + std::to_string(i - 1) + "\" },\n";
    }
    return text + "{ \"type\": \"mesh\", \"name\": \"m\", \"parent\": \"t" +
           std::to_string(transforms - 1) + "\" } ] }";
}

// One polygon and no line break. Face 0 is the sole valid face, so the member case that lists
// faces 0 and 1 fails at 1, and the text can be put into a document without shifting its line
// numbers.
const std::string kTriangle =
    R"("points": [[0, 0, 0], [1, 0, 0], [0, 1, 0]], "polygons": [{ "vertices": [0, 1, 2] }])";

INSTANTIATE_TEST_SUITE_P(
    Cases, JsonSceneErrors,
    ::testing::Values(
        ErrorCase{"MalformedJson",
                  "{ \"nodes\": [\n  { \"type\": \"transform\",\n    \"name\": \"a\" \"x\": 1 }\n"
                  "] }",
                  Kind::Syntax, 3, "", "malformed JSON"},
        ErrorCase{"TruncatedJson", "{ \"nodes\": [\n  { \"type\": \"transform\",\n", Kind::Syntax,
                  2, "", "malformed JSON"},
        ErrorCase{"FieldGivenTwice",
                  "{ \"nodes\": [\n { \"type\": \"mesh\", \"type\": \"mesh\" } ] }", Kind::Syntax,
                  2, "", "\"type\" is given twice"},
        ErrorCase{"UnknownParent",
                  "{ \"nodes\": [\n { \"type\": \"transform\", \"name\": \"a\",\n"
                  "   \"parent\": \"nobody\" } ] }",
                  Kind::UnknownNode, 3, "a", "unknown parent \"nobody\""},
        ErrorCase{"ParentIsAMesh",
                  "{ \"nodes\": [ { \"type\": \"mesh\", \"name\": \"m\" },\n"
                  " { \"type\": \"transform\", \"name\": \"t\", \"parent\": \"m\" } ] }",
                  Kind::Schema, 2, "t", "only a transform can be a parent"},
        ErrorCase{"Cycle",
                  "{ \"nodes\": [\n { \"type\": \"transform\", \"name\": \"a\", \"parent\": "
                  "\"c\" },\n { \"type\": \"transform\", \"name\": \"b\", \"parent\": \"a\" },\n"
                  " { \"type\": \"transform\", \"name\": \"c\", \"parent\": [\"b\"] } ] }",
                  Kind::Cycle, 2, "a",
                  "cycle in the DAG (each node's parent follows it): a -> c "
                  "-> b -> a"},
        ErrorCase{"VertexIndexOutOfRange",
                  "{ \"nodes\": [ { \"type\": \"mesh\", \"name\": \"m\",\n \"points\": [[0, 0, 0], "
                  "[1, 0, 0], [0, 1, 0]],\n \"polygons\": [ { \"vertices\": [0, 1,\n 3] } ] } ] }",
                  Kind::IndexRange, 3, "m",
                  "polygon 0 corner 2: point index 3 is out of range (3 points)"},
        ErrorCase{"NegativeIndex", meshScene(R"("points": [[0, 0, 0], [1, 0, 0], [0, 1, 0]],
                               "polygons": [ { "vertices": [0, -1, 2] } ])"),
                  Kind::IndexRange, 2, "m", "index -1 is out of range (3 points)"},
        ErrorCase{"NormalIndexOutOfRange",
                  meshScene(R"("points": [[0, 0, 0], [1, 0, 0], [0, 1, 0]], "normals": [[0, 0, 1]],
                               "polygons": [ { "vertices": [0, 1, 2], "normals": [0, 1, 0] } ])"),
                  Kind::IndexRange, 2, "m", "corner 1: normal index 1 is out of range (1 normals)"},
        ErrorCase{"UvIndexOutOfRange", meshScene(R"("points": [[0, 0, 0], [1, 0, 0], [0, 1, 0]],
                               "uvSets": [ { "name": "map1", "uvs": [[0, 0]] } ],
                               "polygons": [ { "vertices": [0, 1, 2], "uvs": [0, null, 4] } ])"),
                  Kind::IndexRange, 3, "m", "index 4 is out of range (1 UVs in \"map1\")"},
        // A polygon's lists reach the mesh once its object closes, whatever the order of its
        // keys; lists given by set name, once the mesh's sets are known.
        ErrorCase{"NormalsBeforeTheirVertices",
                  meshScene(R"("points": [[0, 0, 0], [1, 0, 0], [0, 1, 0]], "normals": [[0, 0, 1]],
                               "polygons": [ { "normals": [0, 0], "vertices": [0, 1, 2] } ])"),
                  Kind::Schema, 2, "m", "polygon 0 has 2 normal indices for 3 corners"},
        ErrorCase{
            "NamedUVsOfTheWrongLength", meshScene(R"("points": [[0, 0, 0], [1, 0, 0], [0, 1, 0]],
                               "polygons": [ { "vertices": [0, 1, 2] },
                                             { "uvSets": { "detail": [0] }, "vertices": [0, 1, 2] } ],
                               "uvSets": [ { "name": "map1", "uvs": [[0, 0]] },
                                           { "name": "detail", "uvs": [[0, 0]] } ])"),
            Kind::Schema, 3, "m", "polygon 1 has 1 UV indices for 3 corners in UV set \"detail\""},
        ErrorCase{"UVsGivenTwice", meshScene(R"("points": [[0, 0, 0], [1, 0, 0], [0, 1, 0]],
                               "uvSets": [ { "name": "map1", "uvs": [[0, 0]] } ],
                               "polygons": [ { "vertices": [0, 1, 2], "uvs": [0, 0, 0],
                                               "uvSets": { "map1": [0, 0, 0] } } ])"),
                  Kind::Schema, 4, "m", "polygon 0: UVs of set \"map1\" are given twice"},
        ErrorCase{"MemberFaceOutOfRange",
                  "{ \"nodes\": [ { \"type\": \"mesh\", \"name\": \"m\", " + kTriangle +
                      " },\n { \"type\": \"shadingEngine\", \"name\": \"sg\", \"members\":\n"
                      "   [ { \"node\": \"m\", \"faces\": [0, 1] } ] } ] }",
                  Kind::IndexRange, 3, "sg", "face 1 is out of range (1 polygons)"},
        ErrorCase{"MemberInstanceOutOfRange",
                  "{ \"nodes\": [ { \"type\": \"mesh\", \"name\": \"m\", " + kTriangle +
                      " },\n { \"type\": \"shadingEngine\", \"name\": \"sg\", \"members\":\n"
                      "   [ { \"node\": \"m\", \"instance\": 1 } ] } ] }",
                  Kind::IndexRange, 3, "sg", "instance 1 is out of range (1 instances)"},
        ErrorCase{"ConnectionToMissingNode",
                  "{ \"nodes\": [ { \"type\": \"lambert\", \"name\": \"mat\" } ],\n"
                  "  \"connections\": [\n [\"ghost.outColor\", \"mat.color\"] ] }",
                  Kind::UnknownNode, 3, "ghost",
                  "connection \"ghost.outColor\" -> \"mat.color\" names a missing node"},
        ErrorCase{"WrongTypeOfList",
                  "{ \"nodes\": [ { \"type\": \"mesh\", \"name\": \"m\",\n"
                  "  \"points\": \"none\" } ] }",
                  Kind::Schema, 2, "m", "\"points\": expected a list of points, got a string"},
        ErrorCase{"WrongTypeOfNumber", meshScene("\"normals\": [[0, \"one\", 0]]"), Kind::Schema, 1,
                  "m", "normal 0 item 1: expected a number, got the text \"one\""},
        ErrorCase{"FractionalIndex", meshScene(R"("points": [[0, 0, 0], [1, 0, 0], [0, 1, 0]],
                               "polygons": [ { "vertices": [0, 1.5, 2] } ])"),
                  Kind::Schema, 2, "m",
                  "polygon 0 \"vertices\" corner 1: expected an index, got 1.5"},
        ErrorCase{"HugeIndex", meshScene(R"("points": [[0, 0, 0], [1, 0, 0], [0, 1, 0]],
                               "polygons": [ { "vertices": [0, 1e400, 2] } ])"),
                  Kind::Schema, 2, "m",
                  "polygon 0 \"vertices\" corner 1: expected an index, got 1e400"},
        ErrorCase{"HugeNumberWithALeadingZero", meshScene("\"points\": [[0, 01e400, 0]]"),
                  Kind::Syntax, 1, "", "malformed JSON"},
        ErrorCase{"HugeNumberWithoutExponentDigits", meshScene("\"points\": [[0, 1e400,\n 1e, 0]]"),
                  Kind::Syntax, 2, "", "malformed JSON"},
        ErrorCase{"IntermediateObjectNotABoolean", meshScene("\"intermediateObject\": 1"),
                  Kind::Schema, 1, "m", "\"intermediateObject\": expected true or false, got 1"},
        ErrorCase{"IntermediateTransform",
                  "{ \"nodes\": [ { \"type\": \"transform\", \"name\": \"t\",\n"
                  "  \"intermediateObject\": true } ] }",
                  Kind::Schema, 2, "t", "unknown field \"intermediateObject\""},
        ErrorCase{"PointOfTwoNumbers", meshScene("\"points\": [[0, 0]]"), Kind::Schema, 1, "m",
                  "point 0: expected 3 or 4 numbers, got 2"},
        ErrorCase{"PolygonOfTwoCorners", meshScene(R"("points": [[0, 0, 0], [1, 0, 0]],
                               "polygons": [ { "vertices": [0, 1] } ])"),
                  Kind::Schema, 2, "m", "polygon 0 has 2 corners; a polygon has at least 3"},
        // Control bytes of a name are escaped where the message quotes it.
        ErrorCase{"NewlineInAName",
                  "{ \"nodes\": [ { \"type\": \"lambert\", \"name\": \"a\\nb\" } ] }", Kind::Schema,
                  1, "a\nb", "node \"a\\nb\": a name may hold no"},
        ErrorCase{"UnknownField",
                  "{ \"nodes\": [ { \"type\": \"transform\", \"name\": \"t\",\n"
                  "  \"translation\": [0, 0, 0] } ] }",
                  Kind::Schema, 2, "t",
                  "unknown field \"translation\" for a node of type \"transform\""},
        ErrorCase{"DuplicateName",
                  "{ \"nodes\": [ { \"type\": \"transform\", \"name\": \"t\" },\n"
                  "  { \"type\": \"lambert\", \"name\": \"t\" } ] }",
                  Kind::DuplicateName, 2, "t", "already defined on line 1"},
        ErrorCase{"MatrixAndTranslate",
                  "{ \"nodes\": [ { \"type\": \"transform\", \"name\": \"t\",\n"
                  "  \"matrix\": [1,0,0,0, 0,1,0,0, 0,0,1,0, 0,0,0,1],\n"
                  "  \"translate\": [1, 0, 0] } ] }",
                  Kind::Schema, 3, "t", "give either \"matrix\" or \"translate\""},
        // 4 KB, and 2^31 paths to the mesh: refused by the count, never walked.
        ErrorCase{"DiamondOfTwoToTheThirtyOnePaths", diamond(32), Kind::Unsupported, 45, "b21",
                  "the DAG passes 4194304 paths"},
        ErrorCase{"ChainOfTwentyThousand", chain(20000), Kind::Unsupported, 1002, "t1000",
                  "more than 1000 levels deep"},
        // A NUL byte ends nothing: the scene before it does not load, wherever it stands.
        ErrorCase{"NulAfterTheScene", std::string("{ \"nodes\": [] }\n") + '\0' + "garbage",
                  Kind::Syntax, 2, "", "malformed JSON: a NUL byte at byte offset 16"},
        ErrorCase{"NulBetweenNodes",
                  std::string("{ \"nodes\": [\n { \"type\": \"lambert\", \"name\": \"a\" }") +
                      '\0' + " ] }",
                  Kind::Syntax, 2, "", "malformed JSON: a NUL byte at byte offset 48"},
        ErrorCase{"NulInAName",
                  std::string("{ \"nodes\": [ { \"type\": \"lambert\", \"name\": \"a") + '\0' +
                      "b\" } ] }",
                  Kind::Syntax, 1, "", "malformed JSON: a NUL byte at byte offset 44"},
        ErrorCase{"TextAfterTheScene", "{ \"nodes\": [] }\n \t x", Kind::Syntax, 2, "",
                  "malformed JSON: text after the scene at byte offset 19"},
        ErrorCase{"SecondValueAfterTheScene", "{ \"nodes\": [] } {}", Kind::Syntax, 1, "",
                  "malformed JSON: text after the scene at byte offset 16"}),
    [](const ::testing::TestParamInfo<ErrorCase>& info) { return info.param.label; });

// Progress only grows, stays within the text, and ends at the whole text, error or not.
TEST(JsonScene, ProgressRunsToTheEnd) {
    // 20000 points make a text long enough for progress to be told more than once.
    std::string points;
    for (int i = 0; i < 20000; ++i) {
        points += (i == 0 ? "[" : ", [") + std::to_string(i) + ", 0, 0]";
    }
    // The second text leaves out the bracket that closes the list of points, so parsing fails
    // close to the end. The last report must equal the full size there too, or a progress display
    // would stop short after an error.
    for (const std::string& text :
         {meshScene("\"points\": [" + points + "]"), meshScene("\"points\": [" + points)}) {
        std::vector<std::size_t> told;
        scenefiles::parseJsonScene(text, "big.json", false,
                                   [&](std::size_t done, std::size_t total) {
                                       EXPECT_EQ(total, text.size());
                                       told.push_back(done);
                                   });
        // With fewer than two reports the check of their order would pass without testing
        // anything.
        ASSERT_GE(told.size(), 2u);
        EXPECT_TRUE(std::is_sorted(told.begin(), told.end()));
        EXPECT_EQ(told.back(), text.size());
    }
}

TEST(JsonScene, FileErrorsNameTheFile) {
    testsupport::TempDir dir;
    // A file that cannot be opened has no line to name, so the message is the path followed
    // directly by the system's own text for the error.
    const auto missing = scenefiles::readScene(dir.file("nothere.json"));
    ASSERT_TRUE(missing.error());
    EXPECT_EQ(missing.error()->kind, Kind::Io);
    EXPECT_EQ(host::describe(*missing.error()),
              dir.file("nothere.json") + ": No such file or directory");

    // A directory exists but cannot be read as a scene, and that counts as an Io error too. Its
    // wording is left unchecked.
    const auto folder = scenefiles::readScene(dir.path());
    ASSERT_TRUE(folder.error());
    EXPECT_EQ(folder.error()->kind, Kind::Io);

    // An empty file opens without trouble, so the failure comes from the JSON parser as a Syntax
    // error, and it must carry the full path given to readScene.
    testsupport::writeFile(dir.file("empty.JSON"), "");
    const auto empty = scenefiles::readScene(dir.file("empty.JSON"));  // the extension in any case
    ASSERT_TRUE(empty.error());
    EXPECT_EQ(empty.error()->kind, Kind::Syntax);
    EXPECT_EQ(empty.error()->file, dir.file("empty.JSON"));
}

#ifndef _WIN32
// A scene file that another program cuts short while it is mapped: the pages past its new end
// read as zeros instead of killing the process with SIGBUS, and the cut is told.
TEST(JsonScene, AFileCutShortWhileMappedIsToldNotFatal) {
    testsupport::TempDir dir;
    const std::string path = dir.file("cut.json");
    // The file is 65551 bytes, well over one memory page, so cutting it to 100 bytes leaves whole
    // pages of the mapping without a file behind them.
    testsupport::writeFile(path, "{ \"nodes\": [] }" + std::string(1 << 16, ' '));
    // Reading the untouched file first gives the baseline: cutShort() must be false when nothing
    // has changed.
    scenefiles::FileBytes whole;
    ASSERT_FALSE(scenefiles::readFileBytes(path, whole));
    EXPECT_FALSE(whole.cutShort());

    scenefiles::FileBytes bytes;
    ASSERT_FALSE(scenefiles::readFileBytes(path, bytes));
    // The order of steps matters: the cut comes after the bytes are obtained and before the far
    // part is read, and cutShort() is asked once that part has been touched.
    ASSERT_EQ(truncate(path.c_str(), 100), 0);
    const std::string_view text = bytes.view();
    std::size_t nonZero = 0;
    // The scan starts at byte 32768, far beyond the new end at 100. The file held spaces there, so
    // a non-zero byte would be old content. Counting gives one failure at most, where a check on
    // each byte could give tens of thousands.
    for (std::size_t i = 1 << 15; i < text.size(); ++i) {
        nonZero += text[i] != '\0';
    }
    EXPECT_EQ(nonZero, 0u);
    EXPECT_TRUE(bytes.cutShort());
}
#endif

TEST(JsonScene, TheWorkedExampleReads) {
    const auto result = scenefiles::readScene(testsupport::sourcePath("examples/hull.json"));
    // GoogleTest evaluates the streamed message when the assertion fails, so error() is
    // dereferenced just in the case where there is no scene.
    ASSERT_TRUE(result.scene()) << host::describe(*result.error());
    const host::MeshData& mesh = *nodeNamed(*result.scene(), "hullShape").mesh;
    // 1.1920928955078125e-7 is exactly 2^-23, so the double must match bit for bit. The normal
    // below is the float nearest to the square root of one half, about 0.70710677.
    EXPECT_EQ(bitsOf(mesh.points[1].z), bitsOf(1.1920928955078125e-7));
    EXPECT_EQ(bitsOf(mesh.normals[0].y), 0x3F3504F3u);
}

}  // namespace
