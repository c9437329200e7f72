/*
 * Turns a host::Scene into one JSON document on a stream: an array of nodes in scene order, then
 * an array of connections. writeJsonScene walks both and hands each node to writeNode, which calls
 * writeMesh for mesh nodes. They all append to one shared Text, which passes its contents to the
 * stream as it grows and once more when destroyed. The scene links nodes by index, while the
 * output refers to them by name, so stored node indices must be valid in scene.nodes.
 */
#include "scenefiles/JsonSceneWriter.h"

#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <string>
#include <system_error>
#include <vector>

namespace scenefiles {
namespace {

// One node's text is gathered in a string and written at once; a large mesh is written in
// pieces so that the string stays small.
class Text {
  public:
    // Only a reference is kept, so the stream must outlive this object, whose destructor still
    // writes to it.
    explicit Text(std::ostream& out) : out_(out) {}
    ~Text() { flush(); }
    // A copy would hold the same pending text and write it to the stream a second time.
    Text(const Text&) = delete;
    Text& operator=(const Text&) = delete;

    // Appends without escaping, so it suits JSON syntax and fixed field names; text from the scene
    // goes through quoted().
    Text& raw(const char* s) {
        text_ += s;
        return *this;
    }
    Text& quoted(const std::string& s) {
        text_ += '"';
        for (const char c : s) {
            // Where char is signed, a UTF-8 byte such as 0xC3 would be negative and pass for a
            // control character; the cast keeps it above 0x20 and so copied unchanged.
            const auto byte = static_cast<unsigned char>(c);
            if (c == '"' || c == '\\') {
                text_ += '\\';
                text_ += c;
            } else if (byte < 0x20) {
                static const char* const hex = "0123456789abcdef";
                text_ += "\\u00";
                text_ += hex[byte >> 4];
                text_ += hex[byte & 15];
            } else {
                text_ += c;
            }
        }
        text_ += '"';
        return *this;
    }
    // Writes the shortest digits that read back as the same value of type Real, whatever the
    // locale. Keeping the argument's own type matters: 0.1f gives 0.1, but widened to double it
    // would give 0.10000000149011612.
    template <typename Real>
    Text& real(Real value) {
        // JSON has no number for NaN or infinity, so they become strings. signbit is needed for
        // NaN because comparing it with 0 is false either way.
        if (std::isnan(value)) {
            return raw(std::signbit(value) ? "\"-nan\"" : "\"nan\"");
        }
        if (std::isinf(value)) {
            return raw(value < 0 ? "\"-inf\"" : "\"inf\"");
        }
        char digits[64];
        const std::to_chars_result end = std::to_chars(digits, digits + sizeof digits, value);
        text_.append(digits, end.ptr);
        return *this;
    }
    Text& integer(long long value) {
        char digits[24];
        const std::to_chars_result end = std::to_chars(digits, digits + sizeof digits, value);
        text_.append(digits, end.ptr);
        return *this;
    }
    // Index lists of the scene model: -1 (an unmapped corner) is null.
    Text& indices(const std::vector<int>& all, std::size_t first, std::size_t last) {
        raw("[");
        for (std::size_t i = first; i < last; ++i) {
            raw(i == first ? "" : ", ");
            if (all[i] < 0) {
                raw("null");
            } else {
                integer(all[i]);
            }
        }
        return raw("]");
    }
    // Called between finished items, so the buffer can pass 65536 bytes by the length of the last
    // item.
    void flushIfLarge() {
        if (text_.size() > (1u << 16)) {
            flush();
        }
    }
    void flush() {
        out_.write(text_.data(), static_cast<std::streamsize>(text_.size()));
        text_.clear();
    }

  private:
    std::ostream& out_;
    std::string text_;
};

// True for exactly 1.0; NaN or 1.0000000000000002 is false, so such a w gets written out.
bool isOne(double w) {
    const double one = 1.0;
    return std::memcmp(&w, &one, sizeof w) == 0;
}

// Continues the object that writeNode opened: the fields start with a comma and the closing brace
// is left to the caller.
void writeMesh(const host::MeshData& mesh, Text& t) {
    if (mesh.intermediateObject) {
        t.raw(", \"intermediateObject\": true");
    }
    t.raw(",\n    \"points\": [");
    for (std::size_t i = 0; i < mesh.points.size(); ++i) {
        const MPoint& p = mesh.points[i];
        t.raw(i == 0 ? "[" : ", [").real(p.x).raw(", ").real(p.y).raw(", ").real(p.z);
        // A point with w of 1 is written as [1, 2, 3], one with w of 0.5 as [1, 2, 3, 0.5].
        if (!isOne(p.w)) {
            t.raw(", ").real(p.w);
        }
        t.raw("]");
        t.flushIfLarge();
    }
    t.raw("],\n    \"normals\": [");
    for (std::size_t i = 0; i < mesh.normals.size(); ++i) {
        const MFloatVector& n = mesh.normals[i];
        t.raw(i == 0 ? "[" : ", [").real(n.x).raw(", ").real(n.y).raw(", ").real(n.z).raw("]");
        t.flushIfLarge();
    }
    t.raw("]");
    // Without UV sets both fields are left out, which also keeps currentUVSet from indexing an
    // empty list.
    if (!mesh.uvSets.empty()) {
        t.raw(",\n    \"uvSets\": [");
        for (std::size_t s = 0; s < mesh.uvSets.size(); ++s) {
            const host::UVSet& set = mesh.uvSets[s];
            t.raw(s == 0 ? "{ \"name\": " : ", { \"name\": ").quoted(set.name).raw(", \"uvs\": [");
            for (std::size_t i = 0; i < set.us.size(); ++i) {
                t.raw(i == 0 ? "[" : ", [").real(set.us[i]).raw(", ").real(set.vs[i]).raw("]");
                t.flushIfLarge();
            }
            t.raw("] }");
        }
        t.raw("],\n    \"currentUVSet\": ").quoted(mesh.uvSets[mesh.currentUVSet].name);
    }
    t.raw(",\n    \"polygons\": [");
    for (std::size_t p = 0; p < mesh.polygonCount(); ++p) {
        // polygonStarts holds one entry more than there are polygons. With starts 0, 4, 7, polygon
        // 1 owns corners 4 to 6, and the same range applies to vertices, normalIndices and each
        // set's corners.
        const std::size_t first = mesh.polygonStarts[p];
        const std::size_t last = mesh.polygonStarts[p + 1];
        // The size test comes first so that a mesh without UV indices counts as unmapped instead
        // of being read out of range.
        const auto mapped = [&](std::size_t s) {
            return s < mesh.uvIndices.size() &&
                   mesh.uvIndices[s].mapped[p] == host::PolygonUVs::kMapped;
        };
        t.raw(p == 0 ? "\n      { \"vertices\": " : ",\n      { \"vertices\": ");
        t.indices(mesh.vertices, first, last);
        if (!mesh.normalIndices.empty()) {
            t.raw(", \"normals\": ").indices(mesh.normalIndices, first, last);
        }
        // Set 0 goes in "uvs" without its name; the later sets are keyed by name under "uvSets".
        if (mapped(0)) {
            t.raw(", \"uvs\": ").indices(mesh.uvIndices[0].corners, first, last);
        }
        // Records whether "uvSets" has been opened, since s can't tell: if sets 1 and 2 exist and
        // only 2 is mapped, 2 must open the object. It also decides whether one or two braces
        // close the polygon.
        bool others = false;
        for (std::size_t s = 1; s < mesh.uvSets.size(); ++s) {
            if (mapped(s)) {
                t.raw(others ? ", " : ", \"uvSets\": { ").quoted(mesh.uvSets[s].name).raw(": ");
                t.indices(mesh.uvIndices[s].corners, first, last);
                others = true;
            }
        }
        t.raw(others ? " } }" : " }");
        t.flushIfLarge();
    }
    t.raw(" ]");
}

// Type and name are written for every node, so each optional part after them can begin with a
// comma.
void writeNode(const host::Scene& scene, const host::Node& node, Text& t) {
    t.raw("{ \"type\": ").quoted(node.typeName).raw(", \"name\": ").quoted(node.name);
    // A node without parents gets no field, one parent is a plain string, and several become an
    // array in stored order.
    if (node.parents.size() == 1) {
        t.raw(", \"parent\": ").quoted(scene.nodes[node.parents[0]].name);
    } else if (node.parents.size() > 1) {
        t.raw(", \"parent\": [");
        for (std::size_t i = 0; i < node.parents.size(); ++i) {
            t.raw(i == 0 ? "" : ", ").quoted(scene.nodes[node.parents[i]].name);
        }
        t.raw("]");
    }
    if (node.type == MFn::kTransform) {
        const host::Transform& placement = *node.transform;
        // A matrix takes precedence; translate, rotate and scale are written only in its absence.
        if (placement.matrix) {
            t.raw(", \"matrix\": [");
            for (std::size_t i = 0; i < 16; ++i) {
                t.raw(i == 0 ? "" : ", ").real((*placement.matrix)[i]);
            }
            t.raw("]");
        } else {
            const std::pair<const char*, const std::array<double, 3>*> parts[] = {
                {", \"translate\": [", &placement.translate},
                {", \"rotate\": [", &placement.rotate},
                {", \"scale\": [", &placement.scale}};
            for (const auto& [field, values] : parts) {
                t.raw(field).real((*values)[0]).raw(", ").real((*values)[1]).raw(", ");
                t.real((*values)[2]).raw("]");
            }
        }
    }
    if (node.type == MFn::kMesh) {
        writeMesh(*node.mesh, t);
    }
    if (node.type == MFn::kShadingEngine) {
        t.raw(", \"members\": [");
        for (std::size_t i = 0; i < node.members.size(); ++i) {
            const host::SetMember& member = node.members[i];
            t.raw(i == 0 ? "{ \"node\": " : ", { \"node\": ").quoted(scene.nodes[member.mesh].name);
            if (member.instance != 0) {
                t.raw(", \"instance\": ").integer(member.instance);
            }
            // A present but empty face list is written as [], which stays distinct from having no
            // list.
            if (member.faces) {
                t.raw(", \"faces\": [");
                for (std::size_t f = 0; f < member.faces->size(); ++f) {
                    t.raw(f == 0 ? "" : ", ").integer((*member.faces)[f]);
                }
                t.raw("]");
            }
            t.raw(" }");
        }
        t.raw("]");
    }
    // Unset attributes are skipped, so the position in the list can't choose between opening the
    // object and adding a comma. If all are unset, "attributes" is left out.
    bool any = false;
    for (const host::Attribute& attribute : node.attributes) {
        if (attribute.kind == host::Attribute::Kind::Unset) {
            continue;
        }
        t.raw(any ? ", " : ", \"attributes\": { ").quoted(attribute.name).raw(": ");
        if (attribute.kind == host::Attribute::Kind::Text) {
            t.quoted(attribute.text);
        } else {
            t.real(attribute.number);
        }
        any = true;
    }
    t.raw(any ? " } }" : " }");
}

}  // namespace

// The last buffered text reaches the stream when t is destroyed on return, so the document is
// complete only then.
void writeJsonScene(const host::Scene& scene, std::ostream& out) {
    Text t(out);
    t.raw("{ \"nodes\": [");
    for (std::size_t i = 0; i < scene.nodes.size(); ++i) {
        t.raw(i == 0 ? "\n  " : ",\n  ");
        writeNode(scene, scene.nodes[i], t);
        t.flushIfLarge();
    }
    t.raw(" ],\n  \"connections\": [");
    for (std::size_t i = 0; i < scene.connections.size(); ++i) {
        const host::Connection& c = scene.connections[i];
        t.raw(i == 0 ? "\n    [" : ",\n    [");
        // Node and attribute are joined before quoting, so each end is a single escaped string
        // such as "a.b".
        t.quoted(scene.nodes[c.sourceNode].name + "." + c.sourceAttribute).raw(", ");
        t.quoted(scene.nodes[c.destinationNode].name + "." + c.destinationAttribute).raw("]");
    }
    t.raw(" ] }\n");
}

}  // namespace scenefiles
