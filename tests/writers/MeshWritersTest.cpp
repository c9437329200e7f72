/*
 * Writes mesh tables through the XML and the binary writer into temporary folders and checks the
 * bytes read back. What is expected comes from golden files, from literals, or from a second,
 * plainer computation: referenceXml for whole documents and referenceFloatBits for rounded
 * positions. The binary tests rely on one layout: a 12-byte header of three counts, then whole
 * blocks of positions, normals, UVs and faces, with 12, 12, 8 and 12 bytes a record. Tests that
 * run short of memory do their write in a child process, so that the limit does not reach the
 * other tests.
 */
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <unistd.h>

#include <cfloat>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "MeshFixtures.h"
#include "TestFiles.h"
#include "host/MFnMesh.h"
#include "support/TestSupport.h"
#include "writers/BinaryWriter.h"
#include "writers/RealFormat.h"
#include "writers/XmlWriter.h"

#ifdef TESSARY_SANITIZED_RUN
// The allocator under test must see a failed allocation as a null pointer, not as a crash.
extern "C" __attribute__((visibility("default"))) const char* __asan_default_options() {
    // The sanitizer's runtime finds this function by its name and calls it while starting up,
    // before main, so it must not depend on anything the program initialises.
    return "allocator_may_return_null=1";
}
#endif

namespace {

using meshfixtures::openSingleMesh;
using meshfixtures::Tables;
using meshfixtures::vertex;
using meshfixtures::workedExample;
using testfiles::readFile;
using testfiles::TempDir;
using testsupport::bitsOf;
using testsupport::doubleFromBits;
using testsupport::floatFromBits;

// Callers check that the text has content or the right size before comparing, so that an empty
// golden file cannot match an empty output.
std::string golden(const char* name) {
    return readFile(std::string(TESSARY_SOURCE_DIR) + "/tests/golden/" + name);
}

// Name and path in the document come from the scene's mesh, while counts, vertices, faces and
// textures come from t. The two need not agree, which lets a test pair any tables with a
// one-triangle scene.
WriteOutcome writeXml(const std::string& target, const MDagPath& path, const Tables& t) {
    const MFnMesh mesh(path);
    return writeXmlMesh(MString(target), mesh, path, t.verts.data(),
                        static_cast<std::uint32_t>(t.verts.size()), t.faces.data(),
                        static_cast<std::uint32_t>(t.faces.size()), t.texNames,
                        t.texNames.length());
}

// The binary file holds the number of textures but not their names, so the count is passed by
// itself and may differ from what t lists.
WriteOutcome writeBinary(const std::string& target, const Tables& t, std::uint32_t texCount) {
    return writeBinaryMesh(MString(target), t.verts.data(),
                           static_cast<std::uint32_t>(t.verts.size()), t.faces.data(),
                           static_cast<std::uint32_t>(t.faces.size()), texCount);
}

std::uint32_t u32At(const std::string& bytes, std::size_t offset) {
    std::uint32_t v = 0;
    // Goes from the highest byte down, so the result does not depend on the machine's byte order:
    // 04 03 02 01 gives 0x01020304. The cast keeps a byte such as 0xFF from being sign-extended
    // over the others. All four bytes must exist; nothing here checks offset.
    for (int k = 3; k >= 0; --k) {
        v = (v << 8) | static_cast<unsigned char>(bytes[offset + static_cast<std::size_t>(k)]);
    }
    return v;
}

// A larger file first, so the example also shows that a second run replaces the first fully.
Tables biggerMesh() {
    // Ends with 53 vertices, 51 faces and 2 textures: 12 + 53 * 32 + 51 * 12 = 2320 bytes in
    // binary against 120 for the example, so leftovers of the first run would show.
    Tables t = workedExample();
    for (int i = 0; i < 50; ++i) {
        t.verts.push_back(t.verts[1]);
        t.faces.push_back({1, 2, 0});
    }
    t.texNames.append("C:/textures/extra.tga");
    return t;
}

TEST(XmlWriter, WorkedExampleIsByteExact) {
    TempDir dir;
    const MDagPath path = openSingleMesh("hull", "hullShape");
    ASSERT_TRUE(path.isValid());
    const std::string target = dir.file("hull.xml");
    ASSERT_TRUE(writeXml(target, path, biggerMesh()).ok());
    const WriteOutcome outcome = writeXml(target, path, workedExample());
    ASSERT_TRUE(outcome.ok()) << outcome.reason;
    const std::string expected = golden("worked-example.xml");
    ASSERT_FALSE(expected.empty());
    EXPECT_EQ(readFile(target), expected);
}

TEST(BinaryWriter, WorkedExampleIsByteExact) {
    TempDir dir;
    const std::string target = dir.file("hull.mrf");
    ASSERT_TRUE(writeBinary(target, biggerMesh(), 2).ok());
    const WriteOutcome outcome = writeBinary(target, workedExample(), 1);
    ASSERT_TRUE(outcome.ok()) << outcome.reason;
    const std::string expected = golden("worked-example.mrf");
    // 12 bytes of header, 3 vertices of 32 bytes and one face of 12 make 120.
    ASSERT_EQ(expected.size(), 120u);
    EXPECT_EQ(readFile(target), expected);
}

// The scene's mesh has three points and a face, yet the counts must be 0: they follow the tables
// handed over. The three lists keep their opening and closing tags when there is nothing in them.
TEST(XmlWriter, EmptyMeshHasZeroCountsAndEmptyLists) {
    TempDir dir;
    const MDagPath path = openSingleMesh("hull", "hullShape");
    ASSERT_TRUE(writeXml(dir.file("empty.xml"), path, Tables{}).ok());
    EXPECT_EQ(readFile(dir.file("empty.xml")),
              "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\r\n\r\n"
              "<mesh>\r\n"
              "\t<name>hullShape</name>\r\n"
              "\t<path>|hull|hullShape</path>\r\n"
              "\t<numVerts>0</numVerts>\r\n"
              "\t<numFaces>0</numFaces>\r\n"
              "\t<numTextures>0</numTextures>\r\n"
              "\r\n\t<textureList>\r\n\t</textureList>\r\n"
              "\r\n\t<vertList>\r\n\t</vertList>\r\n"
              "\r\n\t<faceList>\r\n\t</faceList>\r\n"
              "</mesh>\r\n");
}

TEST(BinaryWriter, EmptyMeshIsTheHeaderAlone) {
    TempDir dir;
    ASSERT_TRUE(writeBinary(dir.file("empty.mrf"), Tables{}, 4).ok());
    // The length is given because the literal contains null bytes; without it the string would end
    // before the first one. The texture count of 4 is written even though there is no vertex or
    // face.
    EXPECT_EQ(readFile(dir.file("empty.mrf")), std::string("\0\0\0\0\0\0\0\0\4\0\0\0", 12));
}

// Quotes, apostrophes and the two-byte character must come through unchanged, since the text
// stands between tags and not in an attribute. "&&" shows that the ampersand of an inserted
// "&amp;" is not escaped again.
TEST(XmlWriter, ReservedCharactersAreEscapedAndNothingElse) {
    TempDir dir;
    const MDagPath path = openSingleMesh("t>1", "a&b<c>");
    ASSERT_TRUE(path.isValid());
    Tables t;
    t.texNames.append("C:/tex/R&D <v2> \"q\" 'a' \xc3\xbc.tga");
    t.texNames.append("&&");
    t.texNames.append("only>");
    ASSERT_TRUE(writeXml(dir.file("escaped.xml"), path, t).ok());
    const std::string doc = readFile(dir.file("escaped.xml"));
    // Each search takes in the tabs, the tags and the line end, so a stray character on either
    // side of the text also fails it.
    for (const char* line :
         {"\t<name>a&amp;b&lt;c&gt;</name>\r\n", "\t<path>|t&gt;1|a&amp;b&lt;c&gt;</path>\r\n",
          "\t\t<texture>C:/tex/R&amp;D &lt;v2&gt; \"q\" 'a' \xc3\xbc.tga</texture>\r\n",
          "\t\t<texture>&amp;&amp;</texture>\r\n", "\t\t<texture>only&gt;</texture>\r\n"}) {
        EXPECT_NE(doc.find(line), std::string::npos) << line;
    }
}

// Text from outside: what XML 1.0 can carry stays byte for byte, tab, LF and CR become
// references, and the rest becomes U+FFFD (one per byte that starts no well-formed sequence,
// or per longest start of one), with the field reported.
struct HostileText {
    const char* label;
    std::string text;
    std::string written;
    // True when something was replaced by U+FFFD. Escapes and character references lose nothing
    // and do not count, nor does a U+FFFD that was in the text from the start.
    bool repaired;
};

const std::string kFFFD = "\xEF\xBF\xBD";

// How many replacements a case expects follows from the bytes. C0 starts no sequence and AF is a
// lone continuation, so two. After E0 the next byte must be at least A0, and after ED at most 9F,
// so E0 80 AF and ED A0 80 give three each. E2 82 at the end is a proper start cut short, so one.
// U+FFFE is well-formed but no XML character, so one for all its bytes. Some literals are split
// because a hex escape would swallow a following "b" or "c".
std::vector<HostileText> hostileTexts() {
    return {
        {"plain UTF-8", "d\xC3\xA9j\xC3\xA0 \xE2\x82\xAC \xF0\x9F\x98\x80.tga",
         "d\xC3\xA9j\xC3\xA0 \xE2\x82\xAC \xF0\x9F\x98\x80.tga", false},
        {"DEL and C1 are XML characters",
         "a\x7F"
         "b\xC2\x85"
         "c",
         "a\x7F"
         "b\xC2\x85"
         "c",
         false},
        {"largest code point", "\xF4\x8F\xBF\xBF", "\xF4\x8F\xBF\xBF", false},
        {"CR LF in a texture name", "tex\r\nname.tga", "tex&#13;&#10;name.tga", false},
        {"tab", "a\tb", "a&#9;b", false},
        {"Latin-1 byte", "caf\xE9.tga", "caf" + kFFFD + ".tga", true},
        {"U+0001",
         "a\x01"
         "b",
         "a" + kFFFD + "b", true},
        {"NUL inside", std::string("a\0b", 3), "a" + kFFFD + "b", true},
        {"escape and control together", "&\x1F<", "&amp;" + kFFFD + "&lt;", true},
        {"overlong slash", "\xC0\xAF", kFFFD + kFFFD, true},
        {"overlong three bytes", "\xE0\x80\xAF", kFFFD + kFFFD + kFFFD, true},
        {"high surrogate", "\xED\xA0\x80", kFFFD + kFFFD + kFFFD, true},
        {"surrogate pair in six bytes", "\xED\xA0\xBD\xED\xB8\x80",
         std::string() + kFFFD + kFFFD + kFFFD + kFFFD + kFFFD + kFFFD, true},
        {"beyond U+10FFFF", "\xF4\x90\x80\x80", kFFFD + kFFFD + kFFFD + kFFFD, true},
        {"lone continuation",
         "a\x80"
         "b",
         "a" + kFFFD + "b", true},
        {"truncated at the end", "ab\xE2\x82", "ab" + kFFFD, true},
        {"truncated before ASCII", "\xF0\x9F\x98x", kFFFD + "x", true},
        {"U+FFFE and U+FFFF", "\xEF\xBF\xBE\xEF\xBF\xBF", kFFFD + kFFFD, true},
        {"U+FFFD itself stays", kFFFD, kFFFD, false},
    };
}

TEST(XmlWriter, HostileTextIsWellFormedAndReported) {
    TempDir dir;
    const MDagPath path = openSingleMesh("t", "shape");
    ASSERT_TRUE(path.isValid());
    Tables t;
    // An ordinary name takes index 0, so a hostile case k is texture k + 1 and a report that left
    // its index at 0 would be noticed.
    t.texNames.append("first.tga");
    const std::vector<HostileText> cases = hostileTexts();
    for (const HostileText& c : cases) {
        t.texNames.append(MString(c.text));
    }
    const WriteOutcome outcome = writeXml(dir.file("hostile.xml"), path, t);
    // Repairs do not make the write fail: the outcome is ok and lists the repaired fields beside
    // it.
    ASSERT_TRUE(outcome.ok());
    const std::string doc = readFile(dir.file("hostile.xml"));
    std::vector<RepairedField> expected;
    for (std::uint32_t k = 0; k < cases.size(); ++k) {
        SCOPED_TRACE(cases[k].label);
        EXPECT_NE(doc.find("\t\t<texture>" + cases[k].written + "</texture>\r\n"),
                  std::string::npos);
        if (cases[k].repaired) {
            expected.push_back({RepairedField::Kind::Texture, k + 1});
        }
    }
    // Compares the whole list, so a missing report, one too many or one out of order fails.
    // Textures are expected in the order of the table.
    EXPECT_EQ(outcome.repaired, expected);
    // Where xmllint is not installed there is no value and this check is passed over; the byte
    // comparisons above still hold.
    if (const auto errors = testsupport::xmllintErrors(dir.file("hostile.xml"))) {
        EXPECT_EQ(*errors, "");
    }
}

// The name reaches the document twice, as the name and in the path, and each field is reported.
// The scene refuses control characters in node names, but not bytes that are not UTF-8.
TEST(XmlWriter, HostileNodeNamesRepairNameAndPath) {
    TempDir dir;
    const MDagPath path = openSingleMesh("ok", "m\xE9sh\xC0\xAF");
    ASSERT_TRUE(path.isValid());
    const WriteOutcome outcome = writeXml(dir.file("name.xml"), path, Tables{});
    ASSERT_TRUE(outcome.ok());
    const std::string doc = readFile(dir.file("name.xml"));
    // E9 opens a three-byte sequence that "s" breaks off, so it gives one replacement; C0 and AF
    // give one each.
    const std::string repaired = "m" + kFFFD + "sh" + kFFFD + kFFFD;
    EXPECT_NE(doc.find("\t<name>" + repaired + "</name>\r\n"), std::string::npos);
    EXPECT_NE(doc.find("\t<path>|ok|" + repaired + "</path>\r\n"), std::string::npos);
    // One entry for each field, not for each replaced byte: the name has three replacements and is
    // listed once. The index is 0 for both, as neither field is part of a list.
    EXPECT_EQ(outcome.repaired, (std::vector<RepairedField>{{RepairedField::Kind::Name, 0},
                                                            {RepairedField::Kind::Path, 0}}));
    if (const auto errors = testsupport::xmllintErrors(dir.file("name.xml"))) {
        EXPECT_EQ(*errors, "");
    }
}

// The document as plainly as it can be put together, to compare the buffered writer with.
std::string escaped(const std::string& s) {
    std::string out;
    // Handles each character once, so an inserted "&" is not escaped again. Control characters and
    // malformed UTF-8 pass through unchanged, so this serves only texts without them.
    for (char c : s) {
        out += c == '&'   ? std::string("&amp;")
               : c == '<' ? std::string("&lt;")
               : c == '>' ? std::string("&gt;")
                          : std::string(1, c);
    }
    return out;
}

std::string referenceXml(const std::string& name, const std::string& path, const Tables& t) {
    const std::string nl = "\r\n";
    // Numbers go through formatReal, so this document vouches for where each number stands, not
    // for how formatReal writes it.
    auto real = [](double x) { return formatReal(x); };
    std::string d = "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>" + nl + nl;
    d += "<mesh>" + nl;
    d += "\t<name>" + escaped(name) + "</name>" + nl;
    d += "\t<path>" + escaped(path) + "</path>" + nl;
    d += "\t<numVerts>" + std::to_string(t.verts.size()) + "</numVerts>" + nl;
    d += "\t<numFaces>" + std::to_string(t.faces.size()) + "</numFaces>" + nl;
    d += "\t<numTextures>" + std::to_string(t.texNames.length()) + "</numTextures>" + nl;
    // The leading nl makes the blank line before this list; the closing tags of the first two
    // lists are followed by two line ends for the same purpose.
    d += nl + "\t<textureList>" + nl;
    for (unsigned int k = 0; k < t.texNames.length(); ++k) {
        d += "\t\t<texture>" + escaped(t.texNames[k].str()) + "</texture>" + nl;
    }
    d += "\t</textureList>" + nl + nl + "\t<vertList>" + nl;
    for (const ExportVertex& v : t.verts) {
        d += "\t\t<vertex>" + nl;
        // Normals and UVs widen from float to double without a change of value, so one formatter
        // serves all eight fields. Their order here is their order in the document.
        const std::pair<const char*, double> fields[] = {
            {"vertX", v.point.x},   {"vertY", v.point.y},   {"vertZ", v.point.z},
            {"vertNX", v.normal.x}, {"vertNY", v.normal.y}, {"vertNZ", v.normal.z},
            {"vertU", v.u},         {"vertV", v.v}};
        for (const auto& f : fields) {
            d +=
                std::string("\t\t\t<") + f.first + ">" + real(f.second) + "</" + f.first + ">" + nl;
        }
        d += "\t\t</vertex>" + nl;
    }
    d += "\t</vertList>" + nl + nl + "\t<faceList>" + nl;
    for (const ExportFace& f : t.faces) {
        d += "\t\t<face>" + nl;
        d += "\t\t\t<faceA>" + std::to_string(f.a) + "</faceA>" + nl;
        d += "\t\t\t<faceB>" + std::to_string(f.b) + "</faceB>" + nl;
        d += "\t\t\t<faceC>" + std::to_string(f.c) + "</faceC>" + nl;
        d += "\t\t</face>" + nl;
    }
    d += "\t</faceList>" + nl + "</mesh>" + nl;
    return d;
}

// Large enough to cross the writer's buffer many times, with a texture name longer than the
// buffer and reserved characters on both sides of buffer boundaries.
TEST(XmlWriter, MatchesPlainReferenceOnLargeMesh) {
    TempDir dir;
    const MDagPath path = openSingleMesh("hull&co", "shape<1>");
    ASSERT_TRUE(path.isValid());
    // The seed is fixed, so a failure can be repeated.
    std::mt19937_64 rng(99);
    Tables t;
    for (int i = 0; i < 5000; ++i) {
        // The remainder runs from 0 to 79, so scale lies between 2^-40 and 2^39. coord gives a
        // multiple of about a millionth between -1 and 1 times that, and any gives arbitrary float
        // bits, NaNs and infinities included.
        const double scale = std::ldexp(1.0, static_cast<int>(rng() % 80) - 40);
        auto coord = [&] { return (static_cast<double>(rng() % 2000001) - 1e6) * 1e-6 * scale; };
        auto any = [&] { return floatFromBits(static_cast<std::uint32_t>(rng())); };
        // The compiler chooses the order in which the arguments draw from rng. That does no harm,
        // as the writer and the reference read the same finished table.
        t.verts.push_back(vertex(MPoint(coord(), coord(), doubleFromBits(rng())),
                                 MFloatVector(any(), 0.5f, -0.0f), static_cast<float>(coord()),
                                 any()));
    }
    for (int j = 0; j < 4000; ++j) {
        // The indices need not name existing vertices: the faces are expected in the file as the
        // plain numbers given here.
        const auto r = static_cast<std::uint32_t>(rng());
        t.faces.push_back({r, r % 5000, j % 7 == 0 ? kNoVertex : 0u});
    }
    std::string longName(1100000, 'n');
    // The steps of 997 also pick the character in turn: 0 % 3 is 0 for "&", 997 % 3 is 1 for "<",
    // 1994 % 3 is 2 for ">". As 997 is odd, the places shift against blocks whose size is a power
    // of two.
    for (std::size_t k = 0; k < longName.size(); k += 997) {
        longName[k] = "&<>"[k % 3];
    }
    t.texNames.append("");
    t.texNames.append(longName);
    t.texNames.append("C:/textures/hull.tga");

    ASSERT_TRUE(writeXml(dir.file("large.xml"), path, t).ok());
    const std::string doc = readFile(dir.file("large.xml"));
    const std::string expected = referenceXml("shape<1>", "|hull&co|shape<1>", t);
    ASSERT_EQ(doc.size(), expected.size());
    // Compared as a plain truth value, so a failure does not print two documents of several
    // megabytes.
    EXPECT_TRUE(doc == expected);
}

struct RoundingCase {
    double position;
    // The float expected for position, as bits, so that -0.0 and 0.0 count as different.
    std::uint32_t bits;
};

TEST(BinaryWriter, PositionsRoundToNearestEvenOtherFieldsKeepTheirBits) {
    // 1 + 2^-24 lies halfway between the floats ending in bits 0 and 1 and goes to the even 0; 1 +
    // 3 * 2^-24 lies halfway between 1 and 2 and goes to 2. At the small end 2^-150 is half the
    // smallest float and becomes 0, while the next double above it becomes 1.
    const RoundingCase positions[] = {
        {0.1, 0x3DCCCCCDu},
        {1.0 + 0x1p-24, 0x3F800000u},
        {1.0 + 3 * 0x1p-24, 0x3F800002u},
        {1e39, 0x7F800000u},
        {-1e39, 0xFF800000u},
        {0x1.ffffffp+127, 0x7F800000u},  // a tie above the largest float rounds to infinity
        {std::nextafter(0x1.ffffffp+127, 0.0), 0x7F7FFFFFu},
        {-DBL_MAX, 0xFF800000u},
        {std::numeric_limits<double>::infinity(), 0x7F800000u},
        {-0.0, 0x80000000u},
        {0x1.8p-149, 0x00000002u},  // subnormal tie, to even
        {0x1p-150, 0x00000000u},
        {std::nextafter(0x1p-150, 1.0), 0x00000001u},
        {-0x1p-150, 0x80000000u},
        {1e-50, 0x00000000u},
    };
    // These must arrive bit for bit. 0x7F800001 is a signalling NaN, which a conversion to double
    // and back would turn into a quiet one, and 0x00000001 is the smallest subnormal, which would
    // be lost if small values were flushed to zero.
    const std::uint32_t floats[] = {0x80000000u, 0x7F800001u, 0xFFC00001u, 0x00000001u,
                                    0x7F7FFFFFu, 0x3EAAAAABu, 0xFF800000u};
    Tables t;
    std::size_t i = 0;
    for (const RoundingCase& c : positions) {
        // Shifts the seven patterns by one for each vertex, so over the 15 vertices each of the
        // five fields meets each pattern.
        auto f = [&](std::size_t k) { return floatFromBits(floats[(i + k) % std::size(floats)]); };
        t.verts.push_back(vertex(MPoint(c.position, -c.position, 1.0),
                                 MFloatVector(f(0), f(1), f(2)), f(3), f(4)));
        ++i;
    }
    // The second face has four different bytes in one index, which shows the byte order, and a
    // kNoVertex, which must be written like any other number.
    const ExportFace faces[] = {{0, 1, 2}, {kNoVertex, 0x01020304u, 7}, {14, 13, 12}};
    t.faces.assign(std::begin(faces), std::end(faces));

    TempDir dir;
    ASSERT_TRUE(writeBinary(dir.file("r.mrf"), t, 9).ok());
    const std::string bytes = readFile(dir.file("r.mrf"));
    const std::size_t n = t.verts.size();
    const std::size_t f = t.faces.size();
    // With 15 vertices and 3 faces this is 12 + 480 + 36 = 528 bytes. The blocks start at 12 for
    // positions, 192 for normals, 372 for UVs and 492 for faces.
    ASSERT_EQ(bytes.size(), 12 + 32 * n + 12 * f);
    EXPECT_EQ(u32At(bytes, 0), n);
    EXPECT_EQ(u32At(bytes, 4), f);
    EXPECT_EQ(u32At(bytes, 8), 9u);
    for (i = 0; i < n; ++i) {
        const ExportVertex& v = t.verts[i];
        const std::uint32_t x = u32At(bytes, 12 + 12 * i);
        EXPECT_EQ(x, positions[i].bits) << "position " << i;
        // Rounding to nearest even treats both signs alike, so the negated position differs in the
        // sign bit alone.
        EXPECT_EQ(u32At(bytes, 12 + 12 * i + 4), x ^ 0x80000000u) << "negated position " << i;
        EXPECT_EQ(u32At(bytes, 12 + 12 * i + 8), 0x3F800000u);
        EXPECT_EQ(u32At(bytes, 12 + 12 * n + 12 * i), bitsOf(v.normal.x));
        EXPECT_EQ(u32At(bytes, 12 + 12 * n + 12 * i + 4), bitsOf(v.normal.y));
        EXPECT_EQ(u32At(bytes, 12 + 12 * n + 12 * i + 8), bitsOf(v.normal.z));
        EXPECT_EQ(u32At(bytes, 12 + 24 * n + 8 * i), bitsOf(v.u));
        EXPECT_EQ(u32At(bytes, 12 + 24 * n + 8 * i + 4), bitsOf(v.v));
    }
    // Skips the first face and compares the remaining two, 24 bytes, as they lie in the file.
    EXPECT_EQ(bytes.substr(12 + 32 * n + 12),
              std::string(
                  "\xff\xff\xff\xff\x04\x03\x02\x01\x07\0\0\0\x0e\0\0\0\x0d\0\0\0\x0c\0\0\0", 24));
}

// Round to nearest even from the bits, in integers only: what the positions must become.
std::uint32_t referenceFloatBits(double x) {
    // Writes x as an integer m times a power of two, cuts m to the bits a float can hold, rounds,
    // and puts the float together. For 1 + 3 * 2^-24: e2 is -52, e is -23 and shift is 29, so q is
    // 2^23 + 1 with a remainder of exactly half. q is odd and goes up to 2^23 + 2, the exponent
    // field is -23 + 150 = 127, and the result is 0x3F800002.
    std::uint64_t b;
    std::memcpy(&b, &x, sizeof b);
    const std::uint32_t sign = static_cast<std::uint32_t>(b >> 32) & 0x80000000u;
    const int biased = static_cast<int>((b >> 52) & 0x7FF);
    const std::uint64_t fraction = b & 0xFFFFFFFFFFFFFull;
    if (biased == 0x7FF) {
        return sign | 0x7F800000u;  // infinities only: NaNs are left out of the comparison
    }
    if (biased == 0 && fraction == 0) {
        return sign;
    }
    // A normal double has a leading 1 that is not stored and is added here. A subnormal has none
    // and uses the exponent of the smallest normal ones.
    const std::uint64_t m = biased == 0 ? fraction : fraction | (1ull << 52);
    const int e2 = (biased == 0 ? 1 : biased) - 1075;  // x = m * 2^e2
    int length = 0;
    while (length < 64 && (m >> length) != 0) {
        ++length;
    }
    int e = e2 + length - 1 - 23;  // exponent of the float's last bit
    // Float steps are no finer than 2^-149, so a smaller value keeps fewer than 24 bits instead of
    // a lower exponent.
    if (e < -149) {
        e = -149;
    }
    const int shift = e - e2;
    std::uint64_t q;
    if (shift <= 0) {
        q = m << -shift;
    } else if (shift > 60) {
        // m has at most 53 bits, so beyond a shift of 60 it is less than half a step and rounds to
        // zero. Taking this case apart also avoids shifts of 64 and more, which are undefined.
        q = 0;
    } else {
        q = m >> shift;
        const std::uint64_t rest = m & ((1ull << shift) - 1);
        const std::uint64_t half = 1ull << (shift - 1);
        if (rest > half || (rest == half && (q & 1) != 0)) {
            ++q;
        }
    }
    // Rounding up a q of 24 ones carries into a 25th bit. For 0x1.ffffffp+127 this lifts e from
    // 104 to 105, and 105 + 150 = 255 then gives infinity below.
    if (q == (1ull << 24)) {
        q >>= 1;
        ++e;
    }
    if (q < (1ull << 23)) {
        return sign |
               static_cast<std::uint32_t>(q);  // subnormal (or a carry to the smallest normal)
    }
    if (e + 150 >= 255) {
        return sign | 0x7F800000u;
    }
    // 150 is the float's bias of 127 plus the 23 fraction bits that q carries below its leading
    // one; that leading one is subtracted because a float does not store it.
    return sign | (static_cast<std::uint32_t>(e + 150) << 23) |
           static_cast<std::uint32_t>(q - (1ull << 23));
}

TEST(BinaryWriter, PositionsMatchIntegerReferenceOnRandomDoubles) {
    std::mt19937_64 rng(31);
    Tables t;
    const int count = 60000;
    for (int i = 0; i < count; ++i) {
        double xs[3];
        // Any bit pattern; any value around the float range; halfway between two floats.
        xs[0] = doubleFromBits(rng());
        // 53 random bits make a fraction in [0, 1), scaled by 2^-160 to 2^139. Floats reach from
        // 2^-149 to just under 2^128, so both underflow and overflow come up.
        xs[1] = std::ldexp(static_cast<double>(rng() >> 11) * 0x1p-53,
                           static_cast<int>(rng() % 300) - 160) *
                (rng() % 2 ? 1 : -1);
        const float f = floatFromBits(static_cast<std::uint32_t>(rng()));
        const float g = std::nextafter(f, std::numeric_limits<float>::infinity());
        // The middle of two neighbouring floats needs one bit more than a float has, so a double
        // holds it exactly and the rounding meets a true tie.
        xs[2] = (static_cast<double>(f) + static_cast<double>(g)) / 2;
        for (double& x : xs) {
            // referenceFloatBits has no answer for NaNs; they have a test of their own below.
            if (std::isnan(x)) {
                x = 0.25;
            }
        }
        t.verts.push_back(vertex(MPoint(xs[0], xs[1], xs[2]), MFloatVector(), 0.0f, 0.0f));
    }
    TempDir dir;
    ASSERT_TRUE(writeBinary(dir.file("random.mrf"), t, 0).ok());
    const std::string bytes = readFile(dir.file("random.mrf"));
    ASSERT_EQ(bytes.size(), 12 + 32 * t.verts.size());
    for (std::size_t i = 0; i < t.verts.size(); ++i) {
        const double xs[3] = {t.verts[i].point.x, t.verts[i].point.y, t.verts[i].point.z};
        for (std::size_t k = 0; k < 3; ++k) {
            // Stops at the first mismatch, as a systematic error could otherwise report up to
            // 180,000 coordinates.
            ASSERT_EQ(u32At(bytes, 12 + 12 * i + 4 * k), referenceFloatBits(xs[k]))
                << "vertex " << i << " coordinate " << k;
        }
    }
}

// Asks for the sign and for NaN, not for a certain payload. The middle value has just its lowest
// fraction bit set; cutting the fraction to 23 bits without more ado would leave 0xFF800000, an
// infinity.
TEST(BinaryWriter, NaNPositionsStayNaNWithTheirSign) {
    Tables t;
    t.verts.push_back(
        vertex(MPoint(doubleFromBits(0x7FF8000000000000ull), doubleFromBits(0xFFF0000000000001ull),
                      doubleFromBits(0xFFF8000000000000ull)),
               MFloatVector(), 0.0f, 0.0f));
    TempDir dir;
    ASSERT_TRUE(writeBinary(dir.file("nan.mrf"), t, 0).ok());
    const std::string bytes = readFile(dir.file("nan.mrf"));
    const std::uint32_t signs[] = {0, 0x80000000u, 0x80000000u};
    for (std::size_t k = 0; k < 3; ++k) {
        const std::uint32_t b = u32At(bytes, 12 + 4 * k);
        EXPECT_EQ(b & 0x80000000u, signs[k]);
        EXPECT_TRUE(std::isnan(floatFromBits(b))) << std::hex << b;
    }
}

TEST(BinaryWriter, BlocksLargerThanTheStagingBufferArriveWhole) {
    // 150,000 records make every block (1.2-1.8 MB) cross the 1 MB staging buffer, with a
    // partly filled last chunk.
    Tables t;
    const std::uint32_t count = 150000;
    for (std::uint32_t i = 0; i < count; ++i) {
        // Below 2^24 each integer is exact as a float, and so is x + 0.5 here, so the casts in the
        // check do not round. The values change with i, so a record that lands in another's place
        // is noticed.
        const float x = static_cast<float>(i);
        t.verts.push_back(vertex(MPoint(x, x + 0.5, -x), MFloatVector(x, -x, 1.0f), x * 2, -x));
        t.faces.push_back({i, i ^ 0x5A5A5u, ~i});
    }
    TempDir dir;
    ASSERT_TRUE(writeBinary(dir.file("large.mrf"), t, 0).ok());
    const std::string bytes = readFile(dir.file("large.mrf"));
    ASSERT_EQ(bytes.size(), 12 + 32 * std::size_t{count} + 12 * std::size_t{count});
    const std::size_t normals = 12 + 12 * std::size_t{count};
    const std::size_t uvs = normals + 12 * std::size_t{count};
    const std::size_t faces = uvs + 8 * std::size_t{count};
    for (std::size_t i = 0; i < count; ++i) {
        const ExportVertex& v = t.verts[i];
        // Paired with at below by position: entry k of one is the field whose offset is entry k of
        // the other, so both must change together.
        const std::uint32_t expected[] = {bitsOf(static_cast<float>(v.point.x)),
                                          bitsOf(static_cast<float>(v.point.y)),
                                          bitsOf(static_cast<float>(v.point.z)),
                                          bitsOf(v.normal.x),
                                          bitsOf(v.normal.y),
                                          bitsOf(v.normal.z),
                                          bitsOf(v.u),
                                          bitsOf(v.v),
                                          t.faces[i].a,
                                          t.faces[i].b,
                                          t.faces[i].c};
        const std::size_t at[] = {12 + 12 * i,        16 + 12 * i,          20 + 12 * i,
                                  normals + 12 * i,   normals + 12 * i + 4, normals + 12 * i + 8,
                                  uvs + 8 * i,        uvs + 8 * i + 4,      faces + 12 * i,
                                  faces + 12 * i + 4, faces + 12 * i + 8};
        for (std::size_t k = 0; k < 11; ++k) {
            ASSERT_EQ(u32At(bytes, at[k]), expected[k]) << "record " << i << " field " << k;
        }
    }
}

std::size_t addressSpaceInUse() {
    // The first number in statm is the process's virtual size in pages, and stoull stops at the
    // blank after it. This is the size that RLIMIT_AS limits, so a cap can be set as this much
    // plus some room.
    return std::stoull(readFile("/proc/self/statm")) *
           static_cast<std::size_t>(sysconf(_SC_PAGESIZE));
}

// Takes, in 64 KB pieces, whatever free memory the allocator still holds or can still map, and
// gives a little back: after this no allocation of 1 MB can succeed, small ones still can. The
// pieces are never freed (the caller is a child process that exits).
void leaveOnlySmallPieces() {
#ifndef TESSARY_SANITIZED_RUN
    // The sanitizer's allocator maps every large block afresh, so the address limit suffices.
    void* last = nullptr;
    // Needs an address-space limit to be in force, or the loop would go on taking the machine's
    // memory. Each piece stores the address of the one before it, so the chain needs no container
    // that would itself allocate.
    while (void* piece = std::malloc(64u << 10)) {
        std::memcpy(piece, &last, sizeof last);
        last = piece;
    }
    // Gives back at most four pieces, 256 KB together, which stays under 1 MB even if the
    // allocator joins them.
    for (int i = 0; i < 4 && last != nullptr; ++i) {
        void* previous;
        std::memcpy(&previous, last, sizeof previous);
        std::free(last);
        last = previous;
    }
#endif
}

// Without room to make the normal and UV blocks in the positions' pass, each block has its own
// pass over the vertices, and the file is the same.
TEST(BinaryWriter, WithoutRoomForOnePassTheFileIsTheSame) {
    Tables t;
    const std::uint32_t count = 150000;  // 3 MB of normal and UV blocks
    for (std::uint32_t i = 0; i < count; ++i) {
        const float x = static_cast<float>(i);
        t.verts.push_back(vertex(MPoint(x, -x, 0.25), MFloatVector(-x, x, 0.5f), x, x * 3));
        t.faces.push_back({i, ~i, i * 7});
    }
    TempDir dir;
    // Written before any limit applies, as the copy to compare with.
    ASSERT_TRUE(writeBinary(dir.file("roomy.mrf"), t, 0).ok());
    const testfiles::ChildReport report = testfiles::runInChild(
        [] {
            // Room for the 1 MB staging buffer, not for 3 MB more.
            const rlim_t cap = addressSpaceInUse() + (5u << 19);
            // 5u << 19 is 2.5 MB: once the staging buffer has its 1 MB, about 1.5 MB is left, too
            // little for the 3 MB of normals and UVs.
            const rlimit limit{cap, cap};
            return setrlimit(RLIMIT_AS, &limit) == 0;
        },
        [&] { return writeBinary(dir.file("tight.mrf"), t, 0); });
    ASSERT_TRUE(report.setUp);
    // The shortage must not surface as an error: the slower way still ends in Ok.
    ASSERT_EQ(report.outcome.kind, WriteOutcome::Kind::Ok) << report.outcome.reason;
    EXPECT_TRUE(readFile(dir.file("tight.mrf")) == readFile(dir.file("roomy.mrf")));
}

TEST(BinaryWriter, FailedAllocationReportsOutOfMemoryAndLeavesNoFile) {
    Tables t;
    // Filled before the limit is set, because the table itself would not fit into the room left
    // afterwards. The child starts with a copy of it.
    t.verts.assign(2000000, vertex(MPoint(1, 2, 3), MFloatVector(), 0.0f, 0.0f));
    TempDir dir;
    const testfiles::ChildReport report = testfiles::runInChild(
        [] {
            // Too little room for the writer's 1 MB staging buffer.
            const rlim_t cap = addressSpaceInUse() + (256u << 10);
            const rlimit limit{cap, cap};
            if (setrlimit(RLIMIT_AS, &limit) != 0) {
                return false;
            }
            // Comes after the limit, on which its loop depends. The limit alone would not do, as
            // the heap may still hold freed memory large enough for the buffer.
            leaveOnlySmallPieces();
            return true;
        },
        [&] { return writeBinary(dir.file("big.mrf"), t, 0); });
    ASSERT_TRUE(report.setUp);
    EXPECT_EQ(report.outcome.kind, WriteOutcome::Kind::OutOfMemory);
    // The folder must be empty, so neither the target nor a temporary file may remain.
    EXPECT_TRUE(testfiles::listDir(dir.path()).empty());
}

}  // namespace
