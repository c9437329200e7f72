// Writes the shared set of mesh files, good and damaged, and their manifest cases.json into one
// folder:  tessary-make-meshfiles FOLDER
// The good files come from the export's own writers; each damaged file is one of them with one
// fault put in by hand, so that every reader of the formats can be checked against the same
// expectations. The committed set is this program's output; a test keeps the two equal.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iostream>
#include <limits>
#include <optional>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "extract/ExportTables.h"
#include "host/MDagPath.h"
#include "host/MFnMesh.h"
#include "host/app/HostApp.h"
#include "host/scene/SceneBuilder.h"
#include "writers/BinaryWriter.h"
#include "writers/RealFormat.h"
#include "writers/XmlWriter.h"

namespace {

// The input for one pair of files: name.xml and name.mrf are both written from it. The transform
// and shape names appear only in the XML.
struct Mesh {
    std::string name;  // file name without extension
    std::string transform;
    std::string shape;
    std::vector<ExportVertex> verts;
    std::vector<ExportFace> faces;
    std::vector<std::string> textures;
};

struct Problem {
    std::string code;
    std::string severity;  // "error" or "warning"
    std::uint64_t at;      // byte offset (binary) or line, from 1 (XML); none for a foreign file
};

// One entry of the manifest. The defaults describe a valid file without problems, so the code
// below sets only what differs.
struct Case {
    std::string file;
    std::string kind;  // "binary", "xml" or "foreign"
    std::string description;
    bool valid = true;
    // An empty value means that the count cannot be read from the file, and it is written as null.
    std::optional<std::uint32_t> vertices, faces, textures;
    std::vector<std::string> textureNames;  // XML only
    // min and max mean something only when this is true; otherwise the manifest has null for the
    // bounds.
    bool hasBounds = false;
    double min[3] = {0, 0, 0};
    double max[3] = {0, 0, 0};
    std::vector<Problem> problems;
};

// Copies the bit pattern without converting it. NaNs that differ only in sign or in their low bits
// must stay distinct, because the writers give them different texts.
float floatBits(std::uint32_t b) {
    float f;
    std::memcpy(&f, &b, sizeof f);
    return f;
}
double doubleBits(std::uint64_t b) {
    double d;
    std::memcpy(&d, &b, sizeof d);
    return d;
}

const float kInf = std::numeric_limits<float>::infinity();
const float kQNan = floatBits(0x7FC00000u);        // written 1.#QNAN
const float kNegQNan = floatBits(0xFFC00001u);     // written -1.#QNAN
const float kDefaultNan = floatBits(0xFFC00000u);  // written -1.#IND
const double kNanD = doubleBits(0x7FF8000000000000u);

ExportVertex vertex(double x, double y, double z, float nx, float ny, float nz, float u, float v) {
    // The braces set every field to zero first, so fields not assigned below have a fixed value
    // and the output is the same on each run.
    ExportVertex e{};
    e.point = MPoint(x, y, z);
    e.normal = MFloatVector(nx, ny, nz);
    e.u = u;
    e.v = v;
    e.isUnique = true;
    return e;
}

Mesh workedExample() {
    // One half's square root as a float, which makes (0, s, s) a normal of unit length.
    const float s = 0.70710677f;
    Mesh m{"worked-example", "hull", "hullShape", {}, {}, {"C:/textures/hull.tga"}};
    // Many damaged files are made by searching for texts of this mesh, such as 2.5 as a vertX or
    // 1.19209e-007 as a vertZ, and by patching fixed byte offsets. Changing a value, the number of
    // vertices or a name here means revising those edits and their expected places.
    m.verts = {vertex(0, 0, 0, 0, s, s, 0, 0), vertex(2.5, 0, 1.1920928955078125e-7, 0, s, s, 1, 0),
               vertex(0, 1, -1, 0, s, s, 0, 1.0f / 3.0f)};
    m.faces = {{0, 1, 2}};
    return m;
}

// Two unit quads side by side, each split into two triangles; two textures, one with a name
// that must be escaped in XML and one beyond ASCII.
Mesh quads() {
    Mesh m{"quads", "panel", "panelShape",
           {},      {},      {"textures/a&b.png", "textures/h\xc3\xbclle.png"}};
    // Row by row, so a vertex has the index 3 * j + i: the one at (1, 1) is number 4. u runs 0,
    // 0.5, 1 across both quads.
    for (int j = 0; j <= 1; ++j) {
        for (int i = 0; i <= 2; ++i) {
            m.verts.push_back(
                vertex(i, j, 0, 0, 0, 1, static_cast<float>(i) / 2, static_cast<float>(j)));
        }
    }
    // The left quad has the corners 0, 1, 4, 3 and the right one 1, 2, 5, 4. Each is split along
    // the diagonal from its first corner, and all four triangles turn the same way.
    m.faces = {{0, 1, 4}, {0, 4, 3}, {1, 2, 5}, {1, 5, 4}};
    return m;
}

Mesh empty() {
    return Mesh{"empty", "nothing", "nothingShape", {}, {}, {}};
}

// Vertices but no faces: what a mesh of lines or points would give.
Mesh noFaces() {
    Mesh m{"no-faces", "dots", "dotsShape", {}, {}, {}};
    m.verts = {vertex(-1, 0, 0, 1, 0, 0, 0, 0), vertex(1, 0, 0, 1, 0, 0, 1, 1)};
    return m;
}

// Every special text of the real form, and exponents of three digits, in normals and texture
// coordinates; the positions stay finite.
Mesh realForms() {
    Mesh m{"real-forms", "odd", "oddShape", {}, {}, {}};
    // 3.4e38 lies just under the largest float, about 3.4028e38, so the position is still finite
    // in the binary file. The five special values fill the normal and the texture coordinates of
    // vertex 0.
    m.verts = {
        vertex(1e6, 1.1920928955078125e-7, 3.4e38, kInf, -kInf, kQNan, kNegQNan, kDefaultNan),
        vertex(0.00001, -1234567, 1e-7, 0, 0, 1, 1e-5f, 0.5f), vertex(0, 0, 0, 0, 0, -1, 0.25f, 1)};
    m.faces = {{0, 1, 2}};
    return m;
}

// Positions that are not finite: legal in the format, but nothing can be drawn or bounded there.
Mesh nonFinitePosition() {
    Mesh m{"non-finite-position", "far", "farShape", {}, {}, {}};
    // 1e39 is finite as a double but beyond the range of float, so the binary file holds infinity
    // there. The NaN is only in y of vertex 1; the other coordinates still count towards the
    // bounds.
    m.verts = {vertex(1e39, 0, 0, 0, 0, 1, 0, 0), vertex(0, kNanD, 0, 0, 0, 1, 1, 0),
               vertex(0, 1, 0, 0, 0, 1, 0, 1)};
    m.faces = {{0, 1, 2}};
    return m;
}

std::string readAll(const std::string& path) {
    // Binary mode keeps the CRLF line ends as they are on every platform; the byte counts and
    // offsets in the manifest rely on that. A file that cannot be opened gives an empty string.
    std::ifstream in(path, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

void writeAll(const std::string& path, const std::string& bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    if (!out) {
        std::cerr << "cannot write " << path << "\n";
        // Ends the whole program, so a set with a file lacking is never described by a new
        // manifest, which is written last.
        std::exit(1);
    }
}

// Opens a scene that supplies only the names and the DAG path. Its triangle is the same for every
// mesh, because the writers get the vertices and faces to write as separate arguments.
MDagPath openScene(const Mesh& m) {
    host::MeshData data;
    data.points = {MPoint(0, 0, 0), MPoint(1, 0, 0), MPoint(0, 1, 0)};
    host::addPolygon(data, {0, 1, 2});
    host::SceneBuilder builder;
    builder.transform(m.transform).mesh(m.shape, {m.transform}, data);
    host::SceneResult built = std::move(builder).build();
    if (built.scene() == nullptr) {
        std::cerr << "cannot build the scene for " << m.name << "\n";
        std::exit(1);
    }
    host::openScene(std::move(*built.scene()));
    // The scene has a single mesh, so the first item of the walk is the one wanted and the
    // iterator need not be advanced.
    MItDag walk(MItDag::kDepthFirst, MFn::kMesh);
    MDagPath path;
    walk.getPath(path);
    return path;
}

// Positions as the binary file holds them: rounded to float, infinite beyond its range.
float toFloat(double x) {
    // The bound lies halfway between the largest float and 2 to the power 128; from there on,
    // rounding to nearest gives infinity. It is tested by hand because converting a double outside
    // the range of float is undefined in C++. 1e39 thus becomes infinity. A NaN fails the
    // comparison and passes through the cast as a NaN.
    if (std::fabs(x) >= 0x1.ffffffp+127) {
        return x < 0 ? -kInf : kInf;
    }
    return static_cast<float>(x);
}

// A value as a reader sees it: the float of the binary file, or the value of the XML text.
double asRead(double x, bool position, bool xml) {
    if (xml) {
        const std::string text = formatReal(x);
        // The special texts all contain a #, and strtod would read only the digits before it:
        // 1.#QNAN would come out as 1. They all become NaN here, infinities too, since the callers
        // only ask whether a value is finite.
        return text.find('#') != std::string::npos ? kNanD : std::strtod(text.c_str(), nullptr);
    }
    // Only positions are held as doubles and need rounding; normals and texture coordinates are
    // floats already.
    return position ? toFloat(x) : x;
}

// Bounds of the positions, leaving out coordinates that are not finite.
void setBounds(Case& c, const Mesh& m, bool xml) {
    // One flag per axis. The first finite coordinate sets both ends; without the flag the initial
    // 0 would count as a point, and a mesh lying between 2 and 3 would get a minimum of 0.
    bool any[3] = {false, false, false};
    for (const ExportVertex& v : m.verts) {
        const double p[3] = {v.point.x, v.point.y, v.point.z};
        for (int k = 0; k < 3; ++k) {
            // The two kinds can have different bounds: 1.1920928955078125e-7 is exact in the
            // binary file, while the XML text gives 1.19209e-7.
            const double x = asRead(p[k], true, xml);
            // Leaves out the one coordinate and not the whole vertex: a vertex with a NaN in y
            // still counts for x and z.
            if (!std::isfinite(x)) {
                continue;
            }
            c.min[k] = any[k] ? std::fmin(c.min[k], x) : x;
            c.max[k] = any[k] ? std::fmax(c.max[k], x) : x;
            any[k] = true;
        }
    }
    // An axis without a single finite value leaves the mesh without bounds. A mesh without
    // vertices ends up here as well.
    c.hasBounds = any[0] && any[1] && any[2];
}

// Warnings a reader gives for the good files: one per value that is not finite.
void nonFiniteWarnings(Case& c, const Mesh& m, bool xml) {
    const std::uint64_t n = m.verts.size();
    const std::uint64_t t = m.textures.size();
    for (std::uint64_t i = 0; i < n; ++i) {
        const ExportVertex& v = m.verts[i];
        // The order is that of the value lines within an XML vertex, and also that of the three
        // binary blocks: k 0 to 2 is the position, 3 to 5 the normal, 6 and 7 the texture
        // coordinate.
        const double values[8] = {v.point.x,  v.point.y,  v.point.z, v.normal.x,
                                  v.normal.y, v.normal.z, v.u,       v.v};
        for (std::uint64_t k = 0; k < 8; ++k) {
            if (std::isfinite(asRead(values[k], k < 3, xml))) {
                continue;
            }
            std::uint64_t at;
            if (xml) {
                at = 15 + t + 10 * i + k;  // the line of the value
            } else if (k < 3) {
                // Positions follow the 12-byte header, 12 bytes for each vertex.
                at = 12 + 12 * i + 4 * k;
            } else if (k < 6) {
                // Normals come after all the positions. With three vertices they begin at 12 + 36
                // = 48.
                at = 12 + 12 * n + 12 * i + 4 * (k - 3);
            } else {
                // Texture coordinates come after both blocks, 8 bytes for each vertex. With three
                // vertices they begin at 12 + 72 = 84.
                at = 12 + 24 * n + 8 * i + 4 * (k - 6);
            }
            c.problems.push_back({"non-finite", "warning", at});
        }
    }
    // The loop goes vertex by vertex, but the binary file is laid out block by block. With three
    // vertices, the u of vertex 0 (byte 84) is found before the normal of vertex 1 (byte 60).
    // Sorting by place gives the file order that the manifest promises.
    std::stable_sort(c.problems.begin(), c.problems.end(),
                     [](const Problem& a, const Problem& b) { return a.at < b.at; });
}

// Collects a case for each file as it is written, so the order of the calls in main is the order
// of the manifest. The folder has to exist already; opening a file for writing does not create it.
struct Corpus {
    std::string folder;
    std::vector<Case> cases;

    // Writes both kinds of m through the writers; returns their bytes (XML, binary).
    std::pair<std::string, std::string> good(const Mesh& m, const std::string& description) {
        MStringArray names;
        for (const std::string& t : m.textures) {
            names.append(MString(t.c_str()));
        }
        // Opened before the writing because the XML writer takes the mesh function set and the
        // path; the binary writer needs neither.
        const MDagPath path = openScene(m);
        const MFnMesh fn(path);
        const std::string xmlFile = m.name + ".xml";
        const std::string binFile = m.name + ".mrf";
        const auto n = static_cast<std::uint32_t>(m.verts.size());
        const auto f = static_cast<std::uint32_t>(m.faces.size());
        const auto t = static_cast<std::uint32_t>(m.textures.size());
        // The || stops at the first failure, so the binary file is not attempted once the XML has
        // failed.
        if (!writeXmlMesh(MString((folder + "/" + xmlFile).c_str()), fn, path, m.verts.data(), n,
                          m.faces.data(), f, names, t)
                 .ok() ||
            !writeBinaryMesh(MString((folder + "/" + binFile).c_str()), m.verts.data(), n,
                             m.faces.data(), f, t)
                 .ok()) {
            std::cerr << "cannot write " << m.name << "\n";
            std::exit(1);
        }
        // One case for each kind, XML first. They share the counts but not the bounds and
        // problems, which depend on how each format stores a number.
        for (const bool xml : {true, false}) {
            Case c;
            c.file = xml ? xmlFile : binFile;
            c.kind = xml ? "xml" : "binary";
            c.description = description;
            c.vertices = n;
            c.faces = f;
            c.textures = t;
            // The binary file has room only for the number of textures, so names are recorded for
            // the XML alone.
            if (xml) {
                c.textureNames = m.textures;
            }
            setBounds(c, m, xml);
            nonFiniteWarnings(c, m, xml);
            cases.push_back(c);
        }
        // Read back from disk, so the damaged files start from exactly what the writers produced.
        return {readAll(folder + "/" + xmlFile), readAll(folder + "/" + binFile)};
    }

    void damaged(const std::string& file, const std::string& bytes, const std::string& description,
                 std::optional<std::uint32_t> n, std::optional<std::uint32_t> f,
                 std::optional<std::uint32_t> t, std::vector<Problem> problems) {
        writeAll(folder + "/" + file, bytes);
        Case c;
        c.file = file;
        // The kind follows from the last four characters of the name. The size test comes first
        // because subtracting 4 from a shorter size would wrap round and make compare throw.
        c.kind =
            file.size() > 4 && file.compare(file.size() - 4, 4, ".xml") == 0 ? "xml" : "binary";
        c.description = description;
        c.valid = false;
        for (const Problem& p : problems) {
            c.valid = c.valid && p.severity != "error";
        }
        // The counts are those the damaged header or element states, which may contradict what the
        // file holds.
        c.vertices = n;
        c.faces = f;
        c.textures = t;
        c.problems = std::move(problems);
        cases.push_back(c);
    }

    // A file of another format, which both readers name instead of reading it as a mesh.
    void foreign(const std::string& file, const std::string& bytes,
                 const std::string& description) {
        writeAll(folder + "/" + file, bytes);
        Case c;
        c.file = file;
        c.kind = "foreign";
        c.description = description;
        c.valid = false;
        // The 0 is only a filler, since no place is written for the foreign kind. The counts stay
        // empty and appear as null.
        c.problems = {{"foreign-file", "error", 0}};
        cases.push_back(c);
    }
};

// Changes the first match only, in a copy of the text. An edit meant for a later vertex therefore
// needs a text that does not occur before it.
std::string replaced(std::string text, const std::string& from, const std::string& to) {
    const std::size_t at = text.find(from);
    // Stopping here keeps a change in the writers from quietly giving a "damaged" file without its
    // damage.
    if (at == std::string::npos) {
        std::cerr << "damage: \"" << from << "\" not found\n";
        std::exit(1);
    }
    return text.replace(at, from.size(), to);
}

// Overwrites four bytes in a copy, lowest byte first as the format has them: the value 4 at offset
// 0 gives 04 00 00 00. The offset and the three bytes after it must lie inside the string.
std::string putU32(std::string bytes, std::size_t offset, std::uint32_t v) {
    for (int k = 0; k < 4; ++k) {
        bytes[offset + static_cast<std::size_t>(k)] = static_cast<char>((v >> (8 * k)) & 0xFF);
    }
    return bytes;
}

std::string jsonString(const std::string& s) {
    std::string out = "\"";
    for (const char ch : s) {
        // Where char is signed, the bytes of a UTF-8 letter are negative and would pass the test
        // for control characters below. As unsigned values they are 0x80 or more and are copied
        // unchanged.
        const auto c = static_cast<unsigned char>(ch);
        if (c == '"' || c == '\\') {
            out += '\\';
            out += ch;
        } else if (c < 0x20) {
            char buf[8];
            std::snprintf(buf, sizeof buf, "\\u%04x", c);
            out += buf;
        } else {
            out += ch;
        }
    }
    return out + "\"";
}

std::string jsonNumber(double x) {
    char buf[32];
    // Nine significant digits are enough to get any float back exactly. The value must be finite,
    // because JSON has no way to write a NaN or an infinity; setBounds sees to that.
    std::snprintf(buf, sizeof buf, "%.9g", x);
    return buf;
}

std::string optionalCount(const std::optional<std::uint32_t>& v) {
    return v ? std::to_string(*v) : "null";
}

// Written by hand so that keys, spacing and number format are fixed: the same cases always give
// the same bytes, and the result can be compared with a committed file directly.
std::string manifest(const std::vector<Case>& cases) {
    std::string out =
        "{\n"
        "  \"about\": \"Mesh files for every reader of the two formats. valid: no problem of "
        "severity error. counts: as the file states them (null where it cannot be read). "
        "bounds: of the positions, leaving out coordinates that are not finite (null when "
        "nothing is left). problems: every problem a reader reports, in file order, with its "
        "place: a byte offset for the binary kind, a line (from 1) for the XML kind, none for a "
        "foreign file (one of another format, named instead of read).\",\n"
        "  \"cases\": [\n";
    for (std::size_t i = 0; i < cases.size(); ++i) {
        const Case& c = cases[i];
        out += "    {\n";
        out += "      \"file\": " + jsonString(c.file) + ",\n";
        out += "      \"kind\": " + jsonString(c.kind) + ",\n";
        out += "      \"description\": " + jsonString(c.description) + ",\n";
        out += std::string("      \"valid\": ") + (c.valid ? "true" : "false") + ",\n";
        out += "      \"counts\": {\"vertices\": " + optionalCount(c.vertices) +
               ", \"faces\": " + optionalCount(c.faces) +
               ", \"textures\": " + optionalCount(c.textures) + "},\n";
        if (c.kind == "xml") {
            out += "      \"textureNames\": ";
            // A damaged XML file gets null, which says that the names are not given; an empty list
            // would claim that it has none.
            if (c.valid) {
                out += "[";
                for (std::size_t k = 0; k < c.textureNames.size(); ++k) {
                    out += (k ? ", " : "") + jsonString(c.textureNames[k]);
                }
                out += "],\n";
            } else {
                out += "null,\n";
            }
        }
        out += "      \"bounds\": ";
        if (c.hasBounds) {
            out += "{\"min\": [" + jsonNumber(c.min[0]) + ", " + jsonNumber(c.min[1]) + ", " +
                   jsonNumber(c.min[2]) + "], \"max\": [" + jsonNumber(c.max[0]) + ", " +
                   jsonNumber(c.max[1]) + ", " + jsonNumber(c.max[2]) + "]},\n";
        } else {
            out += "null,\n";
        }
        out += "      \"problems\": [";
        for (std::size_t k = 0; k < c.problems.size(); ++k) {
            const Problem& p = c.problems[k];
            // The comma belongs to the entry before, so it is written at the start of each entry
            // but the first.
            out += std::string(k ? "," : "") + "\n        {\"code\": " + jsonString(p.code) +
                   ", \"severity\": " + jsonString(p.severity);
            if (c.kind != "foreign") {
                out += std::string(", \"") + (c.kind == "xml" ? "line" : "offset") +
                       "\": " + std::to_string(p.at);
            }
            out += "}";
        }
        // An empty list closes on the line it opened on; otherwise the bracket gets a line of its
        // own.
        out += c.problems.empty() ? "]\n" : "\n      ]\n";
        out += i + 1 < cases.size() ? "    },\n" : "    }\n";
    }
    out += "  ]\n}\n";
    return out;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::cerr << "usage: tessary-make-meshfiles FOLDER\n";
        return 2;
    }
    Corpus corpus;
    corpus.folder = argv[1];

    // The pair comes back as XML, then binary. Both are bound by value here because nearly all the
    // damaged files below are cut or patched copies of them.
    const auto [xml, bin] = corpus.good(workedExample(), "the one-triangle worked example");
    const std::string quadsBin =
        corpus.good(quads(), "four triangles, two textures with names to escape and beyond ASCII")
            .second;
    corpus.good(empty(), "no vertices, no faces, no textures");
    corpus.good(noFaces(), "two vertices and no faces");
    corpus.good(realForms(),
                "every special text of the real form and three-digit exponents; the values "
                "that are not finite are warnings");
    corpus.good(nonFinitePosition(), "an infinite and a NaN position: warnings");

    // The binary kind: n = 3, f = 1, 120 bytes; the face block starts at 108.
    corpus.damaged("short-header.mrf", bin.substr(0, 7), "seven bytes, less than a header", {}, {},
                   {}, {{"truncated", "error", 7}});
    // The face block starts at 108, so two bytes of the first index are left. The problem is
    // placed at the end of what is there, byte 110.
    corpus.damaged("truncated.mrf", bin.substr(0, 110), "the face block cut short", 3, 1, 1,
                   {{"truncated", "error", 110}});
    // Its bytes 80-83 are a 0.0, as a binary STL file of no triangle would end: still a mesh.
    corpus.damaged("cut-at-84.mrf", quadsBin.substr(0, 84), "the quads cut short at 84 bytes", 6, 4,
                   2, {{"truncated", "error", 84}});
    // The place is 120, where the mesh ends by its own counts and the first surplus byte lies.
    corpus.damaged("trailing-bytes.mrf", bin + std::string(4, '\0'), "four bytes after the end", 3,
                   1, 1, {{"trailing-bytes", "error", 120}});
    // Four vertices would need 12 + 4 * 32 + 12 = 152 bytes, and the file ends at 120.
    corpus.damaged("too-many-vertices.mrf", putU32(bin, 0, 4),
                   "the header counts four vertices, the file holds three", 4, 1, 1,
                   {{"truncated", "error", 120}});
    // With two vertices the mesh would end at 12 + 2 * 32 + 12 = 88, so everything from byte 88 on
    // is surplus.
    corpus.damaged("too-few-vertices.mrf", putU32(bin, 0, 2),
                   "the header counts two vertices, the file holds three", 2, 1, 1,
                   {{"trailing-bytes", "error", 88}});
    // Sets the vertex count at 0 and the face count at 4 and leaves the texture count at 1. The
    // size these counts ask for does not fit 32 bits, so a reader has to compute it in a wider
    // type to see that the file is too short.
    corpus.damaged("huge-counts.mrf",
                   putU32(putU32(bin.substr(0, 12), 0, 0xFFFFFFFFu), 4, 0xFFFFFFFFu),
                   "the largest counts and nothing after the header", 0xFFFFFFFFu, 0xFFFFFFFFu, 1,
                   {{"truncated", "error", 12}});
    // 116 is the third corner of the only face: 108 plus two indices of 4 bytes. With three
    // vertices the largest index allowed is 2.
    corpus.damaged("face-index-at-count.mrf", putU32(bin, 116, 3),
                   "a face index equal to the vertex count", 3, 1, 1,
                   {{"face-index-range", "error", 116}});
    corpus.damaged("face-index-no-vertex.mrf", putU32(bin, 108, 0xFFFFFFFFu),
                   "a face index holding the all-ones value", 3, 1, 1,
                   {{"face-index-range", "error", 108}});

    // The XML kind, lines of the worked example: counts on 6 to 8, vertex 1 from 25 (vertX on
    // 26), the face's indices on 49 to 51.
    corpus.damaged("cut-short.xml", xml.substr(0, xml.find("\t\t</vertex>")),
                   "the document ends inside the first vertex", {}, {}, {},
                   {{"xml-malformed", "error", 24}});
    corpus.damaged("mismatched-tag.xml", replaced(xml, "</vertY>", "</vertX>"),
                   "an end tag that does not match its start tag", {}, {}, {},
                   {{"xml-malformed", "error", 17}});
    // Both tags are renamed, so the document stays well formed and only the root's name is wrong.
    corpus.damaged(
        "wrong-root.xml", replaced(replaced(xml, "<mesh>", "<model>"), "</mesh>", "</model>"),
        "the root element is not mesh", {}, {}, {}, {{"unexpected-element", "error", 3}});
    corpus.damaged("not-a-number.xml", replaced(xml, "<vertX>2.5</vertX>", "<vertX>2.5cm</vertX>"),
                   "a coordinate that is not a number", 3, 1, 1, {{"not-a-number", "error", 26}});
    corpus.damaged("empty-value.xml", replaced(xml, "<vertU>1</vertU>", "<vertU></vertU>"),
                   "a coordinate without text", 3, 1, 1, {{"not-a-number", "error", 32}});
    corpus.damaged("negative-index.xml", replaced(xml, "<faceA>0</faceA>", "<faceA>-1</faceA>"),
                   "a face index with a minus sign", 3, 1, 1, {{"not-an-integer", "error", 49}});
    // 4294967296 is 2 to the power 32, the first value that does not fit. Cut to 32 bits it would
    // become 0, a legal index, so the range has to be checked while reading the digits.
    corpus.damaged("index-beyond-32-bits.xml",
                   replaced(xml, "<faceB>1</faceB>", "<faceB>4294967296</faceB>"),
                   "a face index beyond 32 bits", 3, 1, 1, {{"not-an-integer", "error", 50}});
    corpus.damaged("face-index-range.xml", replaced(xml, "<faceC>2</faceC>", "<faceC>3</faceC>"),
                   "a face index equal to the vertex count", 3, 1, 1,
                   {{"face-index-range", "error", 51}});
    // The count is changed and not the list, and the problem is reported at the count's line. The
    // stated 4 is also what the manifest gives for the vertices.
    corpus.damaged("vertex-count.xml", replaced(xml, "<numVerts>3<", "<numVerts>4<"),
                   "numVerts counts four, the list holds three", 4, 1, 1,
                   {{"count-mismatch", "error", 6}});
    corpus.damaged("face-count.xml", replaced(xml, "<numFaces>1<", "<numFaces>0<"),
                   "numFaces counts none, the list holds one", 3, 0, 1,
                   {{"count-mismatch", "error", 7}});
    corpus.damaged("texture-count.xml", replaced(xml, "<numTextures>1<", "<numTextures>2<"),
                   "numTextures counts two, the list holds one", 3, 1, 2,
                   {{"count-mismatch", "error", 8}});
    corpus.damaged("missing-element.xml",
                   replaced(xml, "\t\t\t<vertZ>1.19209e-007</vertZ>\r\n", ""),
                   "a vertex without its vertZ", 3, 1, 1, {{"missing-element", "error", 25}});
    // The length of 17 is given because a string built from the literal alone would end at the NUL
    // and drop the rest of the replacement.
    corpus.damaged("nul-byte.xml",
                   replaced(xml, "<name>hullShape<", std::string("<name>hull\0Shape<", 17)),
                   "a NUL byte in the name", {}, {}, {}, {{"xml-malformed", "error", 4}});
    corpus.damaged("unknown-element.xml",
                   replaced(xml, "\t<numTextures>", "\t<colour>red</colour>\r\n\t<numTextures>"),
                   "an element the format does not have", 3, 1, 1,
                   {{"unexpected-element", "error", 8}});

    // References: only the five predefined entities and characters that XML allows.
    corpus.damaged("nul-reference.xml", replaced(xml, "<name>hullShape<", "<name>hull&#0;Shape<"),
                   "a character reference to U+0000", {}, {}, {}, {{"xml-malformed", "error", 4}});
    corpus.damaged("surrogate-reference.xml",
                   replaced(xml, "<path>|hull|hullShape<", "<path>|hull|hull&#xD800;Shape<"),
                   "a character reference to a surrogate", {}, {}, {},
                   {{"xml-malformed", "error", 5}});
    // 1114112 is 0x110000, one more than the last Unicode code point, written in decimal so that
    // this form of reference is covered too.
    corpus.damaged("reference-beyond-unicode.xml",
                   replaced(xml, "textures/hull.tga<", "textures/hull&#1114112;.tga<"),
                   "a character reference beyond U+10FFFF", {}, {}, {},
                   {{"xml-malformed", "error", 11}});
    corpus.damaged("control-reference.xml",
                   replaced(xml, "<name>hullShape<", "<name>hull&#x1B;Shape<"),
                   "a character reference to a control character XML forbids", {}, {}, {},
                   {{"xml-malformed", "error", 4}});
    corpus.damaged("undefined-entity.xml",
                   replaced(xml, "<name>hullShape<", "<name>hull&nbsp;Shape<"),
                   "a reference to an entity no declaration defines", {}, {}, {},
                   {{"xml-malformed", "error", 4}});

    // Files of other formats, each as small as its signature allows.
    const std::string gltfJson = "{\"asset\":{\"version\":\"2.0\"}} ";  // padded to 4 bytes
    std::string glb = "glTF";
    // The lengths are given because the pieces contain zero bytes. The two groups of four zeros
    // hold the place of the total length at offset 8 and the JSON length at 12.
    glb += std::string("\x02\0\0\0", 4) + std::string(4, '\0') + std::string(4, '\0') + "JSON";
    glb += gltfJson;
    // Filled in once the size is known: 28 bytes of JSON, and 20 + 28 = 48 for the whole file.
    glb = putU32(putU32(glb, 8, static_cast<std::uint32_t>(glb.size())), 12,
                 static_cast<std::uint32_t>(gltfJson.size()));
    corpus.foreign("foreign-asset.glb", glb, "a glTF binary");
    corpus.foreign("foreign-asset.gltf",
                   "{\n  \"asset\": {\"version\": \"2.0\"},\n  \"scenes\": [{\"nodes\": []}]\n}\n",
                   "a glTF JSON document, which has nodes too");
    corpus.foreign("foreign-scene.json",
                   "{ \"nodes\": [\n    { \"type\": \"transform\", \"name\": \"hull\" }\n] }\n",
                   "a JSON scene");
    corpus.foreign("foreign-document.json", "{\"name\": \"hullShape\"}\n",
                   "a JSON document of neither kind");
    corpus.foreign("foreign-triangle.obj", "# one triangle\n\nv 0 0 0\nv 1 0 0\nv 0 1 0\nf 1 2 3\n",
                   "an OBJ file");
    corpus.foreign("foreign-triangle.ply",
                   "ply\nformat ascii 1.0\nelement vertex 1\nproperty float x\nend_header\n0\n",
                   "a PLY file");
    corpus.foreign("foreign-ascii.stl", "solid t\nendsolid t\n", "an STL file as text");
    // The 80-byte header must not begin with "solid", which is how the text form starts.
    std::string stl(80, ' ');
    stl.replace(0, 15, "STL, one facet.");
    // A facet count of 1 and one facet of 50 bytes. The size of 134 is exactly 84 + 50 * 1, and
    // this agreement is what a reader can recognise the format by.
    stl += std::string("\x01\0\0\0", 4) + std::string(50, '\0');
    corpus.foreign("foreign-binary.stl", stl, "a binary STL file: its size is its signature");
    corpus.foreign("foreign-binary.fbx",
                   std::string("Kaydara FBX Binary  \0\x1a\0\xe8\x1c\0\0", 27),
                   "a binary FBX file");
    // An end record of 22 bytes, four of signature and eighteen zeros, is a complete archive
    // without entries.
    corpus.foreign("foreign-empty.zip", "PK\x05\x06" + std::string(18, '\0'),
                   "a zip archive with nothing in it");
    // Recorded as foreign in spite of its extension: with no bytes there is no header that could
    // be called truncated.
    corpus.foreign("foreign-empty.mrf", "", "an empty file");

    // Written last, when all the cases have been collected. An earlier failure ends the program
    // before this and leaves any existing manifest as it was.
    writeAll(corpus.folder + "/cases.json", manifest(corpus.cases));
    return 0;
}
