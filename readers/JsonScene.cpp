/*
 * Turns the JSON text of a scene into a built host scene, or into one error with a kind, file,
 * line and, where known, node. The text is parsed to a tree, and SceneReader copies that tree into
 * plain Node and Connection records, checking each field as it goes. Only when the document is
 * read does it resolve names between nodes, order the DAG and count instances, so a node may refer
 * to one defined further down. Only then are the records fed to the scene builder, whose own
 * errors are given a place in the file. The steps share the node list, the name index and the
 * first error recorded.
 */
#include "readers/JsonScene.h"

#include <algorithm>
#include <array>
#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <limits>
#include <map>
#include <optional>
#include <set>
#include <type_traits>
#include <utility>
#include <variant>
#include <vector>

#include "readers/FileText.h"
#include "readers/JsonTree.h"

namespace readers {
namespace {

using host::SceneError;
using Kind = JsonValue::Kind;
using ErrorKind = SceneError::Kind;

// One entry of a shading engine's "members", kept as written: the mesh name, instance and faces
// are checked against the other nodes only in checkReferences, since the mesh may be defined later
// in the file.
struct Member {
    std::string mesh;
    // Which path from the world to the mesh is meant, counted from 0. A mesh under one parent with
    // a single path has only instance 0.
    unsigned int instance = 0;
    // No value when "faces" is left out, which is not the same as an empty list: "faces": [] gives
    // a value that holds no index. The difference is passed on to the splitter in build.
    std::optional<std::vector<unsigned int>> faces;
    int line = 0;
};

// One entry of "nodes" after its own fields have been checked. The type decides which parts are
// filled: transform and mesh serve the node types of those names, members serves shadingEngine,
// and the rest keep their defaults.
struct Node {
    std::string type;
    std::string name;
    int line = 0;
    // Names as written, not yet resolved. Empty means the node hangs from the world, and it stays
    // empty for types that are not DAG nodes, because readField refuses "parent" there.
    std::vector<std::string> parents;
    // Where "parent" stands, so that unknown parents and cycles are reported there and not at the
    // start of the node, which may be far above in a large mesh.
    int parentLine = 0;
    host::Transform transform;
    host::MeshData mesh;
    // A list and not a map, so attributes reach the builder in the order they were read. The
    // variant keeps a text apart from a number, and build picks the builder call by it.
    std::vector<std::pair<std::string, std::variant<std::string, double>>> attributes;
    std::vector<Member> members;
    // Only these two types may have parents. The answer depends on type alone, so type has to be
    // read before the other fields are.
    bool isDag() const { return type == "transform" || type == "mesh"; }
};

// Two plugs of the form "node.attribute" and the line of the pair. The form is checked on reading,
// the nodes they name in checkReferences.
struct Connection {
    std::string source;
    std::string destination;
    int line = 0;
};

// Interprets the parsed document. Every method that can fail returns false after recording
// the first error; nothing is built until the whole file has been checked.
class SceneReader {
  public:
    // A reader serves one document: nodes, names and the error gather in its fields and are not
    // cleared between calls of read.
    SceneReader(std::string file, const ReadOptions& options)
        : file_(std::move(file)), options_(options) {}

    // The order matters: checkReferences relies on nodes_ and byName_ being complete, and build
    // relies on each name having been resolved. The && stops at the first step that fails.
    host::SceneBuilder::Result read(const JsonValue& root) {
        host::SceneBuilder::Result result;
        if (readDocument(root) && checkReferences()) {
            result = build();
        }
        // Covers errors found by this class. An error found by the builder is already in result
        // and leaves error_ empty, so it passes through untouched.
        if (error_) {
            result.scene.reset();
            result.error = error_;
        }
        return result;
    }

  private:
    // ---- errors ------------------------------------------------------------------------------

    bool fail(ErrorKind kind, int line, std::string what) {
        // A later error doesn't replace the first. The return value is false in either case, so
        // that a caller can record and leave in one statement: return fail(...).
        if (!error_) {
            error_ = SceneError{kind, file_, line, node_, std::move(what)};
        }
        return false;
    }
    // For checks made after reading, when node_ no longer follows the node being looked at. It
    // sets node_ first because fail copies it into the error.
    bool failAt(ErrorKind kind, int line, const std::string& node, std::string what) {
        node_ = node;
        return fail(kind, line, std::move(what));
    }
    // A number is shown by its own text and other kinds by their name, so "1.5" given as an index
    // reads "got 1.5", which tells more than "got a number" would.
    bool wrongType(const JsonValue& v, const std::string& label, const std::string& expected) {
        const std::string got = v.kind == Kind::Number ? v.text : kindName(v.kind);
        return fail(ErrorKind::Schema, v.line, label + ": expected " + expected + ", got " + got);
    }
    bool expect(const JsonValue& v, Kind kind, const std::string& label,
                const std::string& expected) {
        return v.kind == kind || wrongType(v, label, expected);
    }
    static std::string quoted(const std::string& text) { return "\"" + text + "\""; }

    // ---- scalars -----------------------------------------------------------------------------

    // Numbers are converted from their decimal text straight into the field's precision, so a
    // float field is rounded once, not through a double first.
    template <typename Real>
    bool real(const JsonValue& v, const std::string& label, Real& out) {
        // The parser keeps a number's text, and that text is what gets converted. The type of out
        // picks strtof or strtod at compile time.
        if (v.kind == Kind::Number) {
            if constexpr (std::is_same_v<Real, float>) {
                out = std::strtof(v.text.c_str(), nullptr);
            } else {
                out = std::strtod(v.text.c_str(), nullptr);
            }
            return true;
        }
        // JSON has no literals for NaN and infinity, so these four exact texts stand for them.
        // Other spellings, such as "NaN" or "+inf", are errors.
        if (v.kind == Kind::String) {
            const Real nan = std::numeric_limits<Real>::quiet_NaN();
            const Real inf = std::numeric_limits<Real>::infinity();
            if (v.text == "nan") {
                // copysign sets the sign bit outright, so "nan" and "-nan" give values that differ
                // in sign. A NaN can't be compared to tell them apart; only the bit does it.
                out = std::copysign(nan, Real(1));
                return true;
            }
            if (v.text == "-nan") {
                out = std::copysign(nan, Real(-1));
                return true;
            }
            if (v.text == "inf") {
                out = inf;
                return true;
            }
            if (v.text == "-inf") {
                out = -inf;
                return true;
            }
            return fail(ErrorKind::Schema, v.line,
                        label + ": expected a number, got the text " + quoted(v.text));
        }
        return wrongType(v, label, "a number");
    }

    // A whole number in [0, limit]; below 0 or above limit is an index out of range.
    bool whole(const JsonValue& v, const std::string& label, long long limit, long long& out) {
        // The test is on the spelling, not the value: 2.0 and 2e0 are refused as the wrong type
        // although they equal 2. Past this point the text holds only digits and perhaps a minus
        // sign, which strtoll reads to the end.
        if (v.kind != Kind::Number || v.text.find_first_of(".eE") != std::string::npos) {
            return wrongType(v, label, "a whole number");
        }
        // strtoll sets errno on overflow but doesn't clear it on success, so a value left by an
        // earlier call would otherwise be taken for an overflow here.
        errno = 0;
        const long long value = std::strtoll(v.text.c_str(), nullptr, 10);
        // ERANGE catches numbers too long for long long, which strtoll would return as its largest
        // or smallest value. With limit 10, both "-1" and "11" end here, while "0" and "10" pass.
        if (errno == ERANGE || value < 0 || value > limit) {
            return fail(
                ErrorKind::IndexRange, v.line,
                label + ": " + v.text + " is out of range (0 to " + std::to_string(limit) + ")");
        }
        out = value;
        return true;
    }

    // Accepts the empty text too; callers for which that is wrong check it themselves.
    bool text(const JsonValue& v, const std::string& label, std::string& out) {
        if (!expect(v, Kind::String, label, "a text")) {
            return false;
        }
        out = v.text;
        return true;
    }

    // Reads a list of exactly N numbers, N being taken from the array passed in: 16 for a matrix,
    // 3 for a vector, 2 for a UV. The element type sets the precision. On failure out may be
    // partly written, which does no harm because the whole read is then given up.
    template <typename Real, std::size_t N>
    bool realList(const JsonValue& v, const std::string& label, std::array<Real, N>& out) {
        if (v.kind != Kind::Array || v.items.size() != N) {
            return v.kind == Kind::Array
                       ? fail(ErrorKind::Schema, v.line,
                              label + ": expected " + std::to_string(N) + " numbers, got " +
                                  std::to_string(v.items.size()))
                       : wrongType(v, label, "a list of " + std::to_string(N) + " numbers");
        }
        for (std::size_t i = 0; i < N; ++i) {
            if (!real(v.items[i], label + " item " + std::to_string(i), out[i])) {
                return false;
            }
        }
        return true;
    }

    // ---- the document ------------------------------------------------------------------------

    bool readDocument(const JsonValue& root) {
        if (!expect(root, Kind::Object, "the scene", "an object")) {
            return false;
        }
        // The two fields may come in either order and neither is required, so {} is read as a
        // scene without nodes. An unknown field is an error, so that a misspelt name is not
        // silently dropped.
        for (const auto& [key, value] : root.members) {
            if (key == "nodes") {
                if (!readNodes(value)) {
                    return false;
                }
            } else if (key == "connections") {
                if (!readConnections(value)) {
                    return false;
                }
            } else {
                return fail(ErrorKind::Schema, value.line, "unknown field " + quoted(key));
            }
        }
        return true;
    }

    // Stops at the first bad node; the index passed along names the node in messages until its own
    // name is known.
    bool readNodes(const JsonValue& list) {
        if (!expect(list, Kind::Array, "\"nodes\"", "a list of nodes")) {
            return false;
        }
        for (std::size_t i = 0; i < list.items.size(); ++i) {
            if (!readNode(list.items[i], i)) {
                return false;
            }
        }
        return true;
    }

    // Checks only the shape of each pair. Whether the nodes exist can't be decided yet, because
    // "connections" may stand before "nodes".
    bool readConnections(const JsonValue& list) {
        if (!expect(list, Kind::Array, "\"connections\"", "a list of connections")) {
            return false;
        }
        for (std::size_t i = 0; i < list.items.size(); ++i) {
            const JsonValue& c = list.items[i];
            const std::string label = "connection " + std::to_string(i);
            if (c.kind != Kind::Array || c.items.size() != 2 || c.items[0].kind != Kind::String ||
                c.items[1].kind != Kind::String) {
                return fail(ErrorKind::Schema, c.line,
                            label +
                                ": expected two plugs [\"node.attribute\", "
                                "\"node.attribute\"]");
            }
            for (const JsonValue& plug : c.items) {
                // The first dot ends the node name, since validName allows no dot in one: "a.b.c"
                // is attribute "b.c" of node "a". Both sides must hold something, so ".b" and "a."
                // are refused.
                const auto dot = plug.text.find('.');
                if (dot == std::string::npos || dot == 0 || dot + 1 == plug.text.size()) {
                    return fail(ErrorKind::Schema, plug.line,
                                label + ": " + quoted(plug.text) +
                                    " is not a plug of the form \"node.attribute\"");
                }
            }
            connections_.push_back({c.items[0].text, c.items[1].text, c.line});
        }
        return true;
    }

    // Used for node and attribute names. Dots are barred because a plug is split at its first dot;
    // with a node called "a.b", the plug "a.b.c" would be looked up as node "a".
    static bool validName(const std::string& name) {
        if (name.empty()) {
            return false;
        }
        for (const char c : name) {
            // Without the cast, bytes of 0x80 and above would be negative where char is signed,
            // fall below 0x20, and so bar names with UTF-8 letters outside ASCII.
            if (c == '|' || c == '.' || c == ' ' || static_cast<unsigned char>(c) < 0x20) {
                return false;
            }
        }
        return true;
    }

    // Reads one node in a fixed order whatever the order of its fields: name first, so that errors
    // can carry it, then type, which decides what fields are allowed, then the fields. The node
    // joins nodes_ only when all of it has passed.
    bool readNode(const JsonValue& v, std::size_t index) {
        // Drops the name of the node read before, or an error in this node's name would be
        // reported under its neighbour's.
        node_.clear();
        const std::string label = "node " + std::to_string(index);
        if (!expect(v, Kind::Object, label, "an object")) {
            return false;
        }
        Node node;
        node.line = v.line;
        const JsonValue* name = v.find("name");
        const JsonValue* type = v.find("type");
        if (name == nullptr) {
            return fail(ErrorKind::Schema, v.line, label + " has no \"name\"");
        }
        if (!text(*name, label + " \"name\"", node.name)) {
            return false;
        }
        if (!validName(node.name)) {
            return fail(ErrorKind::Schema, name->line,
                        "bad node name " + quoted(node.name) +
                            ": names are not empty and hold no '|', '.', space or control "
                            "character");
        }
        // From here on, errors in this node carry its name, which is why the messages below don't
        // repeat it.
        node_ = node.name;
        if (byName_.count(node.name) != 0) {
            return fail(ErrorKind::DuplicateName, name->line,
                        "a node of this name is already defined on line " +
                            std::to_string(nodes_[byName_[node.name]].line));
        }
        if (type == nullptr) {
            return fail(ErrorKind::Schema, v.line, "no \"type\"");
        }
        if (!text(*type, "\"type\"", node.type)) {
            return false;
        }
        if (node.type.empty()) {
            return fail(ErrorKind::Schema, type->line, "empty \"type\"");
        }

        // Checks that each field is allowed and reads the small ones. An unknown field is thus
        // reported before a bad value inside a mesh's points or a transform's matrix.
        for (const auto& [key, value] : v.members) {
            if (key == "name" || key == "type") {
                continue;
            }
            if (!readField(node, key, value)) {
                return false;
            }
        }
        if (node.type == "mesh" && !readMesh(v, node.mesh)) {
            return false;
        }
        if (node.type == "transform" && !readTransform(v, node.transform)) {
            return false;
        }
        // The size before the push is the index the node is about to get, so this must come before
        // push_back. It must also come before the move, which may leave node.name empty.
        byName_[node.name] = nodes_.size();
        nodes_.push_back(std::move(node));
        return true;
    }

    // Fields every node type may have, and the fields of types other than mesh and transform
    // (those two read their own once all fields are known to be allowed).
    bool readField(Node& node, const std::string& key, const JsonValue& value) {
        // Names that are accepted here and read afterwards by readMesh and readTransform. A field
        // added to one of those has to be added here as well, or it is refused as unknown.
        static const std::set<std::string> meshFields = {"points", "normals", "uvSets",
                                                         "currentUVSet", "polygons"};
        static const std::set<std::string> transformFields = {"translate", "rotate", "scale",
                                                              "matrix"};
        if (key == "attributes") {
            return readAttributes(node, value);
        }
        // On any other type this falls through to the unknown field error at the end.
        if (key == "parent" && node.isDag()) {
            return readParents(node, value);
        }
        if (node.type == "mesh" && meshFields.count(key) != 0) {
            return true;
        }
        if (node.type == "transform" && transformFields.count(key) != 0) {
            return true;
        }
        // Stored as an ordinary attribute under the field's own name, so build handles it just as
        // it does an entry of "attributes".
        if (node.type == "file" && key == "fileTextureName") {
            std::string name;
            if (!text(value, quoted(key), name)) {
                return false;
            }
            node.attributes.emplace_back(key, name);
            return true;
        }
        if (node.type == "shadingEngine" && key == "members") {
            return readMembers(node, value);
        }
        return fail(ErrorKind::Schema, value.line,
                    "unknown field " + quoted(key) + " for a node of type " + quoted(node.type));
    }

    // Takes a single name or a list of names; several parents make the node instanced. An empty
    // list is the same as no "parent" at all. An empty name gets through here but fails in
    // checkReferences, as no node can have it.
    bool readParents(Node& node, const JsonValue& value) {
        node.parentLine = value.line;
        if (value.kind == Kind::String) {
            node.parents.push_back(value.text);
            return true;
        }
        if (value.kind != Kind::Array) {
            return wrongType(value, "\"parent\"", "a node name or a list of names");
        }
        for (const JsonValue& item : value.items) {
            std::string parent;
            if (!text(item, "\"parent\"", parent)) {
                return false;
            }
            node.parents.push_back(parent);
        }
        return true;
    }

    // Accepts texts and numbers, and refuses lists, objects, booleans and null.
    bool readAttributes(Node& node, const JsonValue& value) {
        if (!expect(value, Kind::Object, "\"attributes\"", "an object")) {
            return false;
        }
        for (const auto& [key, item] : value.members) {
            if (!validName(key)) {
                return fail(ErrorKind::Schema, item.line, "bad attribute name " + quoted(key));
            }
            // Texts are taken as they are, so "nan" or "inf" stays a text here and is not turned
            // into a number as it is in a numeric field.
            if (item.kind == Kind::String) {
                node.attributes.emplace_back(key, item.text);
            } else if (item.kind == Kind::Number) {
                double number = 0.0;
                // The result can be ignored because the kind is known to be Number, for which real
                // returns true.
                real(item, "attribute " + quoted(key), number);
                node.attributes.emplace_back(key, number);
            } else {
                return wrongType(item, "attribute " + quoted(key), "a text or a number");
            }
        }
        return true;
    }

    // Reads a shading engine's members. Here an index is held only to what its type can store;
    // whether the instance and the faces exist is checked once the meshes are known.
    bool readMembers(Node& node, const JsonValue& value) {
        if (!expect(value, Kind::Array, "\"members\"", "a list of members")) {
            return false;
        }
        for (std::size_t i = 0; i < value.items.size(); ++i) {
            const JsonValue& m = value.items[i];
            const std::string label = "member " + std::to_string(i);
            if (!expect(m, Kind::Object, label, "an object")) {
                return false;
            }
            Member member;
            member.line = m.line;
            // Tells a missing "node" from an empty one: "node": "" sets the flag and is later
            // reported as a name that is not a node.
            bool named = false;
            for (const auto& [key, item] : m.members) {
                long long number = 0;
                if (key == "node") {
                    if (!text(item, label + " \"node\"", member.mesh)) {
                        return false;
                    }
                    named = true;
                } else if (key == "instance") {
                    if (!whole(item, label + " \"instance\"",
                               std::numeric_limits<unsigned int>::max(), number)) {
                        return false;
                    }
                    // The limit passed to whole is the largest unsigned int, so the cast loses
                    // nothing.
                    member.instance = static_cast<unsigned int>(number);
                } else if (key == "faces") {
                    if (!expect(item, Kind::Array, label + " \"faces\"",
                                "a list of face indices")) {
                        return false;
                    }
                    std::vector<unsigned int> faces;
                    for (const JsonValue& face : item.items) {
                        if (!whole(face, label + " face", std::numeric_limits<int>::max(),
                                   number)) {
                            return false;
                        }
                        faces.push_back(static_cast<unsigned int>(number));
                    }
                    // Set even when the list is empty, so that "faces": [] stays distinct from a
                    // member without "faces".
                    member.faces = std::move(faces);
                } else {
                    return fail(ErrorKind::Schema, item.line,
                                label + ": unknown field " + quoted(key));
                }
            }
            if (!named) {
                return fail(ErrorKind::Schema, m.line, label + " has no \"node\"");
            }
            node.members.push_back(std::move(member));
        }
        return true;
    }

    // A transform is given either as a matrix or as separate parts, and mixing them is an error
    // because nothing would say which wins. Parts that are left out keep the defaults of
    // host::Transform.
    bool readTransform(const JsonValue& v, host::Transform& transform) {
        const JsonValue* matrix = v.find("matrix");
        if (matrix != nullptr) {
            for (const char* field : {"translate", "rotate", "scale"}) {
                if (const JsonValue* other = v.find(field)) {
                    return fail(
                        ErrorKind::Schema, other->line,
                        std::string("give either \"matrix\" or \"") + field + "\", not both");
                }
            }
            // Read into a local array first, so that transform.matrix is assigned only from a
            // complete list of 16.
            std::array<double, 16> m{};
            if (!realList(*matrix, "\"matrix\"", m)) {
                return false;
            }
            transform.matrix = m;
            return true;
        }
        // Pairs each field name with the array it fills, so the three parts share one loop. The
        // pointers lead straight into transform, and a field that is absent leaves its array
        // alone.
        const std::pair<const char*, std::array<double, 3>*> parts[] = {
            {"translate", &transform.translate},
            {"rotate", &transform.rotate},
            {"scale", &transform.scale}};
        for (const auto& [field, target] : parts) {
            if (const JsonValue* value = v.find(field)) {
                if (!realList(*value, quoted(field), *target)) {
                    return false;
                }
            }
        }
        return true;
    }

    // ---- meshes ------------------------------------------------------------------------------

    bool readMesh(const JsonValue& v, host::MeshData& mesh) {
        if (const JsonValue* points = v.find("points")) {
            if (!expect(*points, Kind::Array, "\"points\"", "a list of points")) {
                return false;
            }
            for (std::size_t i = 0; i < points->items.size(); ++i) {
                const JsonValue& p = points->items[i];
                const std::string label = "point " + std::to_string(i);
                if (p.kind != Kind::Array || (p.items.size() != 3 && p.items.size() != 4)) {
                    return p.kind == Kind::Array ? fail(ErrorKind::Schema, p.line,
                                                        label + ": expected 3 or 4 numbers, got " +
                                                            std::to_string(p.items.size()))
                                                 : wrongType(p, label, "a list of 3 or 4 numbers");
                }
                // The fourth number starts as 1, so a point of three numbers gets w = 1: [2, 0, 5]
                // becomes (2, 0, 5, 1). A given w is kept as it is, without dividing by it.
                double c[4] = {0.0, 0.0, 0.0, 1.0};
                for (std::size_t k = 0; k < p.items.size(); ++k) {
                    if (!real(p.items[k], label, c[k])) {
                        return false;
                    }
                }
                mesh.points.emplace_back(c[0], c[1], c[2], c[3]);
            }
        }
        if (const JsonValue* normals = v.find("normals")) {
            if (!expect(*normals, Kind::Array, "\"normals\"", "a list of normals")) {
                return false;
            }
            for (std::size_t i = 0; i < normals->items.size(); ++i) {
                // Floats, so realList converts the text directly to single precision, unlike the
                // points above, which are read as doubles.
                std::array<float, 3> n{};
                if (!realList(normals->items[i], "normal " + std::to_string(i), n)) {
                    return false;
                }
                mesh.normals.emplace_back(n[0], n[1], n[2]);
            }
        }
        if (const JsonValue* sets = v.find("uvSets")) {
            if (!readUVSets(*sets, mesh)) {
                return false;
            }
        }
        if (const JsonValue* current = v.find("currentUVSet")) {
            std::string name;
            if (!text(*current, "\"currentUVSet\"", name)) {
                return false;
            }
            // Looks among the sets just read, so a mesh without "uvSets" fails here whatever the
            // name.
            const auto set = uvSetIndex(mesh, name);
            if (!set) {
                return fail(ErrorKind::UnknownNode, current->line,
                            "\"currentUVSet\": the mesh has no UV set " + quoted(name));
            }
            mesh.currentUVSet = *set;
        }
        // Last, because each corner index is checked against the sizes of the lists filled above.
        if (const JsonValue* polygons = v.find("polygons")) {
            if (!expect(*polygons, Kind::Array, "\"polygons\"", "a list of polygons")) {
                return false;
            }
            for (std::size_t i = 0; i < polygons->items.size(); ++i) {
                host::Polygon polygon;
                if (!readPolygon(polygons->items[i], i, mesh, polygon)) {
                    return false;
                }
                mesh.polygons.push_back(std::move(polygon));
            }
        }
        return true;
    }

    // Gives the position of the set with this name, or no value. A linear search is enough to be
    // exact, since readUVSets refuses a second set of the same name.
    static std::optional<std::size_t> uvSetIndex(const host::MeshData& mesh,
                                                 const std::string& name) {
        for (std::size_t i = 0; i < mesh.uvSets.size(); ++i) {
            if (mesh.uvSets[i].name == name) {
                return i;
            }
        }
        return std::nullopt;
    }

    // Appends the sets in file order. That order counts: a polygon's "uvs" field refers to the
    // first set, and polygon.uvs is indexed by set position.
    bool readUVSets(const JsonValue& sets, host::MeshData& mesh) {
        if (!expect(sets, Kind::Array, "\"uvSets\"", "a list of UV sets")) {
            return false;
        }
        for (std::size_t i = 0; i < sets.items.size(); ++i) {
            const JsonValue& s = sets.items[i];
            const std::string label = "UV set " + std::to_string(i);
            if (!expect(s, Kind::Object, label, "an object")) {
                return false;
            }
            host::UVSet set;
            const JsonValue* name = s.find("name");
            if (name == nullptr) {
                return fail(ErrorKind::Schema, s.line, label + " has no \"name\"");
            }
            for (const auto& [key, item] : s.members) {
                if (key != "name" && key != "uvs") {
                    return fail(ErrorKind::Schema, item.line,
                                label + ": unknown field " + quoted(key));
                }
            }
            if (!text(*name, label + " \"name\"", set.name)) {
                return false;
            }
            // mesh holds only the sets before this one, so a match means the name was used
            // earlier. Polygons pick sets by name, which needs the names to be unique.
            if (set.name.empty() || uvSetIndex(mesh, set.name)) {
                return fail(ErrorKind::DuplicateName, name->line,
                            label + ": the UV set name " + quoted(set.name) +
                                (set.name.empty() ? " is empty" : " is used twice"));
            }
            // "uvs" may be left out, which gives an empty set; polygons can then refer to it only
            // with null corners.
            if (const JsonValue* uvs = s.find("uvs")) {
                if (!expect(*uvs, Kind::Array, label + " \"uvs\"", "a list of UVs")) {
                    return false;
                }
                for (std::size_t k = 0; k < uvs->items.size(); ++k) {
                    std::array<float, 2> uv{};
                    if (!realList(uvs->items[k], label + " UV " + std::to_string(k), uv)) {
                        return false;
                    }
                    // Both lists grow together, so us.size() can stand for the number of UVs when
                    // polygon corners are checked.
                    set.us.push_back(uv[0]);
                    set.vs.push_back(uv[1]);
                }
            }
            mesh.uvSets.push_back(std::move(set));
        }
        return true;
    }

    // One index per corner into an array of count entries; null allowed (giving -1) when
    // nullable.
    bool cornerIndices(const JsonValue& v, const std::string& label, std::size_t corners,
                       std::size_t count, const std::string& of, bool nullable,
                       std::vector<int>& out) {
        // The list must have exactly one entry per corner. An index k is valid when 0 <= k <
        // count: with 8 points, 7 passes, while 8 and -1 are out of range. With count 0 no index
        // passes.
        if (!expect(v, Kind::Array, label, "a list of indices")) {
            return false;
        }
        if (v.items.size() != corners) {
            return fail(ErrorKind::Schema, v.line,
                        label + ": " + std::to_string(v.items.size()) + " indices for " +
                            std::to_string(corners) + " corners");
        }
        for (std::size_t k = 0; k < corners; ++k) {
            const JsonValue& item = v.items[k];
            if (nullable && item.kind == Kind::Null) {
                // The place is kept with -1, so entry k of out still belongs to corner k: [4,
                // null, 6] becomes 4, -1, 6.
                out.push_back(-1);
                continue;
            }
            // Like whole, but with a message that names the corner and the list it points into.
            if (item.kind != Kind::Number || item.text.find_first_of(".eE") != std::string::npos) {
                return wrongType(item, label + " corner " + std::to_string(k),
                                 nullable ? "an index or null" : "an index");
            }
            errno = 0;
            const long long index = std::strtoll(item.text.c_str(), nullptr, 10);
            // The sign is tested before the cast, so the unsigned comparison sees only values of 0
            // and above.
            if (errno == ERANGE || index < 0 || static_cast<unsigned long long>(index) >= count) {
                return fail(ErrorKind::IndexRange, item.line,
                            label + " corner " + std::to_string(k) + ": index " + item.text +
                                " is out of range (" + std::to_string(count) + " " + of + ")");
            }
            out.push_back(static_cast<int>(index));
        }
        return true;
    }

    // Needs the mesh's points, normals and UV sets to be complete, as it takes their sizes as
    // limits. The number of vertices sets the corner count that each other list must match.
    bool readPolygon(const JsonValue& v, std::size_t index, const host::MeshData& mesh,
                     host::Polygon& polygon) {
        const std::string label = "polygon " + std::to_string(index);
        if (!expect(v, Kind::Object, label, "an object")) {
            return false;
        }
        // Checked before any value is read, so a misspelt field is reported even if the indices
        // are bad too.
        for (const auto& [key, item] : v.members) {
            if (key != "vertices" && key != "normals" && key != "uvs" && key != "uvSets") {
                return fail(ErrorKind::Schema, item.line, label + ": unknown field " + quoted(key));
            }
        }
        const JsonValue* vertices = v.find("vertices");
        if (vertices == nullptr) {
            return fail(ErrorKind::Schema, v.line, label + " has no \"vertices\"");
        }
        if (!expect(*vertices, Kind::Array, label + " \"vertices\"", "a list of indices")) {
            return false;
        }
        const std::size_t corners = vertices->items.size();
        if (corners < 3) {
            return fail(
                ErrorKind::Schema, vertices->line,
                label + " has " + std::to_string(corners) + " corners; a polygon has at least 3");
        }
        if (!cornerIndices(*vertices, label + " \"vertices\"", corners, mesh.points.size(),
                           "points", false, polygon.vertices)) {
            return false;
        }
        // Normals go with the whole mesh: if it has a list, each polygon must index it, and if it
        // has none, an index can't be in range. After a successful read, polygon.normals is
        // therefore empty exactly when mesh.normals is.
        if (const JsonValue* normals = v.find("normals")) {
            if (!cornerIndices(*normals, label + " \"normals\"", corners, mesh.normals.size(),
                               "normals", false, polygon.normals)) {
                return false;
            }
        } else if (!mesh.normals.empty()) {
            return fail(ErrorKind::Schema, v.line,
                        label + " has no \"normals\" but the mesh has a normal list");
        }

        // One list per UV set of the mesh, left empty for a set this polygon doesn't use. With two
        // sets and a triangle giving "uvs": [0, 1, null], uvs[0] is 0, 1, -1 and uvs[1] is empty.
        polygon.uvs.assign(mesh.uvSets.size(), {});
        // Notes which sets have had their UVs, since "uvs" and "uvSets" can both name the first
        // one. Without it, cornerIndices would append a second run of indices to the same list.
        std::vector<bool> given(mesh.uvSets.size(), false);
        if (const JsonValue* uvs = v.find("uvs")) {
            if (mesh.uvSets.empty()) {
                return fail(ErrorKind::IndexRange, uvs->line,
                            label + " has \"uvs\" but the mesh has no UV set");
            }
            // "uvs" is a short form for the first UV set, and null marks a corner without a UV.
            if (!cornerIndices(*uvs, label + " \"uvs\"", corners, mesh.uvSets[0].us.size(),
                               "UVs in " + quoted(mesh.uvSets[0].name), true, polygon.uvs[0])) {
                return false;
            }
            given[0] = true;
        }
        if (const JsonValue* sets = v.find("uvSets")) {
            if (!expect(*sets, Kind::Object, label + " \"uvSets\"", "an object")) {
                return false;
            }
            for (const auto& [name, item] : sets->members) {
                const auto set = uvSetIndex(mesh, name);
                if (!set) {
                    return fail(ErrorKind::UnknownNode, item.line,
                                label + ": the mesh has no UV set " + quoted(name));
                }
                // Met, for instance, when a polygon has "uvs" and also names the first set under
                // "uvSets".
                if (given[*set]) {
                    return fail(ErrorKind::Schema, item.line,
                                label + ": UVs of set " + quoted(name) + " are given twice");
                }
                given[*set] = true;
                if (!cornerIndices(item, label + " UV set " + quoted(name), corners,
                                   mesh.uvSets[*set].us.size(), "UVs in " + quoted(name), true,
                                   polygon.uvs[*set])) {
                    return false;
                }
            }
        }
        return true;
    }

    // ---- references between nodes ----------------------------------------------------------

    const Node* findNode(const std::string& name) const {
        const auto it = byName_.find(name);
        return it == byName_.end() ? nullptr : &nodes_[it->second];
    }

    // Resolves names in an order that later steps lean on: parents first, because orderDag looks
    // them up without checking, then the instance counts, then the members that are measured
    // against those counts, and last the connections.
    bool checkReferences() {
        for (const Node& node : nodes_) {
            // Started afresh for each node. A parent listed twice would otherwise count as two
            // paths and give the node an instance too many.
            std::set<std::string> seen;
            for (const std::string& parent : node.parents) {
                const Node* p = findNode(parent);
                if (p == nullptr) {
                    return failAt(ErrorKind::UnknownNode, node.parentLine, node.name,
                                  "unknown parent " + quoted(parent));
                }
                // This also means that a mesh or a shading node never has children in the DAG.
                if (p->type != "transform") {
                    return failAt(ErrorKind::Schema, node.parentLine, node.name,
                                  "parent " + quoted(parent) + " is a " + p->type +
                                      "; only a transform can be a parent");
                }
                if (!seen.insert(parent).second) {
                    return failAt(ErrorKind::Schema, node.parentLine, node.name,
                                  "parent " + quoted(parent) + " is listed twice");
                }
            }
        }
        // Filled by orderDag, with one count per node at the same index as in nodes_.
        std::vector<unsigned long long> paths;
        if (!orderDag(paths)) {
            return false;
        }
        for (const Node& node : nodes_) {
            for (const Member& member : node.members) {
                const Node* mesh = findNode(member.mesh);
                if (mesh == nullptr) {
                    return failAt(ErrorKind::UnknownNode, member.line, node.name,
                                  "member " + quoted(member.mesh) + " is not a node");
                }
                if (mesh->type != "mesh") {
                    return failAt(
                        ErrorKind::Schema, member.line, node.name,
                        "member " + quoted(member.mesh) + " is a " + mesh->type + ", not a mesh");
                }
                // The name has just been found, so operator[] doesn't add an entry here.
                const unsigned long long instances = paths[byName_[member.mesh]];
                // A mesh reached by two paths has instances 0 and 1, so 2 is the first number
                // refused.
                if (member.instance >= instances) {
                    return failAt(ErrorKind::IndexRange, member.line, node.name,
                                  "member " + quoted(member.mesh) + " instance " +
                                      std::to_string(member.instance) + " is out of range (" +
                                      std::to_string(instances) + " instances)");
                }
                // A member without "faces" becomes an empty list, so there is nothing to check.
                // The indices are those of the polygons as the file lists them, before the
                // splitter has seen the mesh.
                for (const unsigned int face : member.faces.value_or(std::vector<unsigned int>{})) {
                    if (face >= mesh->mesh.polygons.size()) {
                        return failAt(ErrorKind::IndexRange, member.line, node.name,
                                      "member " + quoted(member.mesh) + " face " +
                                          std::to_string(face) + " is out of range (" +
                                          std::to_string(mesh->mesh.polygons.size()) +
                                          " polygons)");
                    }
                }
            }
        }
        // Only the nodes are checked here, not whether they have the attributes. The error carries
        // the missing name as its node.
        for (const Connection& c : connections_) {
            for (const std::string* plug : {&c.source, &c.destination}) {
                const std::string node = plug->substr(0, plug->find('.'));
                if (findNode(node) == nullptr) {
                    return failAt(ErrorKind::UnknownNode, c.line, node,
                                  "connection " + quoted(c.source) + " -> " +
                                      quoted(c.destination) + " names a missing node");
                }
            }
        }
        return true;
    }

    // Orders the DAG parents first and counts each node's paths from the world (its instances).
    // Done without recursion: a file may nest transforms very deeply.
    bool orderDag(std::vector<unsigned long long>& paths) {
        const std::size_t n = nodes_.size();
        std::vector<std::vector<std::size_t>> children(n);
        // How many parents of each node have not been handled yet.
        std::vector<std::size_t> waiting(n, 0);
        std::vector<std::size_t> ready;
        for (std::size_t i = 0; i < n; ++i) {
            for (const std::string& parent : nodes_[i].parents) {
                children[byName_[parent]].push_back(i);
            }
            waiting[i] = nodes_[i].parents.size();
            // No parents: the node is a root, or not a DAG node at all. Both start with one path.
            if (waiting[i] == 0) {
                ready.push_back(i);
            }
        }
        paths.assign(n, 0);
        std::vector<bool> done(n, false);
        for (const std::size_t i : ready) {
            paths[i] = 1;
        }
        // Paths can double at each level: with two transforms per level, each under both of the
        // level above, level 32 would have 4294967296, one more than the cap. Both terms of the
        // sum are at most the cap, so adding them can't overflow 64 bits.
        const unsigned long long cap = std::numeric_limits<unsigned int>::max();
        // The last one added is taken first, but the order among ready nodes doesn't change the
        // counts: a child is added only when its last parent has been handled, so its own count is
        // final by then.
        while (!ready.empty()) {
            const std::size_t i = ready.back();
            ready.pop_back();
            done[i] = true;
            for (const std::size_t child : children[i]) {
                paths[child] = std::min(cap, paths[child] + paths[i]);
                if (--waiting[child] == 0) {
                    ready.push_back(child);
                }
            }
        }
        // A node that never became ready shows a cycle. The search starts from the first such node
        // in file order.
        for (std::size_t i = 0; i < n; ++i) {
            if (!done[i]) {
                return cycleFrom(i, done);
            }
        }
        return true;
    }

    // Every node left undone has a parent left undone, so following those parents from any of
    // them must come round to a node met before.
    bool cycleFrom(std::size_t start, const std::vector<bool>& done) {
        std::vector<std::size_t> trail;
        // Where each node stands in trail. It serves both to notice the return and to find where
        // the cycle begins.
        std::map<std::size_t, std::size_t> position;
        std::size_t at = start;
        while (position.count(at) == 0) {
            position[at] = trail.size();
            trail.push_back(at);
            // Any parent left undone will do. Parents that are done are skipped, as no cycle runs
            // through them.
            for (const std::string& parent : nodes_[at].parents) {
                const std::size_t p = byName_[parent];
                if (!done[p]) {
                    at = p;
                    break;
                }
            }
        }
        // Cuts off the nodes that only led to the cycle, keeping the trail from the first visit of
        // at.
        std::vector<std::size_t> cycle(trail.begin() + static_cast<std::ptrdiff_t>(position[at]),
                                       trail.end());
        // Turns the cycle so that the node defined first in the file leads. The message and its
        // line then don't depend on where the walk came in.
        const auto first = std::min_element(cycle.begin(), cycle.end());
        std::rotate(cycle.begin(), first, cycle.end());
        std::string words;
        for (const std::size_t i : cycle) {
            words += nodes_[i].name + " -> ";
        }
        words += nodes_[cycle.front()].name;
        const Node& node = nodes_[cycle.front()];
        return failAt(ErrorKind::Cycle, node.parentLine, node.name,
                      "cycle in the DAG (each node's parent follows it): " + words);
    }

    // ---- building ----------------------------------------------------------------------------

    host::SceneBuilder::Result build() {
        host::SceneBuilder builder;
        // One splitter serves both loops: it is given each mesh in the first and asked about
        // members' faces in the second, so the loops can't be merged without asking it about
        // meshes it hasn't had yet.
        MeshSplitter split(options_);
        for (const Node& node : nodes_) {
            if (node.type == "transform") {
                builder.transform(node.name, node.parents, node.transform);
            } else if (node.type == "mesh") {
                builder.mesh(node.name, node.parents, split.mesh(node.name, node.mesh));
            } else {
                builder.node(node.type, node.name);
            }
        }
        for (const Node& node : nodes_) {
            for (const auto& [name, value] : node.attributes) {
                if (const auto* t = std::get_if<std::string>(&value)) {
                    builder.attribute(node.name, name, *t);
                } else {
                    builder.attribute(node.name, name, std::get<double>(value));
                }
            }
            for (const Member& member : node.members) {
                // faces goes through the splitter because the member's indices count the file's
                // polygons, while the builder was given the mesh the splitter returned.
                builder.member(node.name, member.mesh, member.instance,
                               split.faces(member.mesh, member.faces));
            }
        }
        for (const Connection& c : connections_) {
            builder.connect(c.source, c.destination);
        }
        host::SceneBuilder::Result result = builder.build();
        if (result.error) {
            // The builder knows the scene, not the file: give its error a place in the file.
            result.error->file = file_;
            // The line is that of the node as a whole. If the error names no node of the file, the
            // line stays as the builder set it.
            if (const Node* node = findNode(result.error->node)) {
                result.error->line = node->line;
            }
        }
        return result;
    }

    std::string file_;
    ReadOptions options_;
    std::string node_;  // the node being read, for errors
    // Set once by fail and not replaced; while it is empty, no check has failed.
    std::optional<SceneError> error_;
    // In file order, which is also the order the builder is given them.
    std::vector<Node> nodes_;
    // Name to index in nodes_. Indices stay right as the vector grows, where pointers would not.
    std::map<std::string, std::size_t> byName_;
    std::vector<Connection> connections_;
};

}  // namespace

// Reads a scene from text already in memory. file is only used to name the source in errors and is
// not opened. Malformed JSON is returned as a Syntax error with the parser's line and no node,
// before any SceneReader exists.
host::SceneBuilder::Result parseJsonScene(const std::string& text, const std::string& file,
                                          const ReadOptions& options) {
    const JsonParse parsed = parseJson(text);
    if (!parsed.ok) {
        host::SceneBuilder::Result result;
        result.error = SceneError{ErrorKind::Syntax, file, parsed.errorLine, "",
                                  "malformed JSON: " + parsed.errorText};
        return result;
    }
    // parsed outlives the call, so the reader can take the tree by reference; what it keeps, it
    // copies into its own records.
    return SceneReader(file, options).read(parsed.root);
}

// Loads the file and hands its text on, with the path as the name shown in errors. If the file
// can't be read, that error is returned as it is and nothing is parsed.
host::SceneBuilder::Result readJsonScene(const std::string& path, const ReadOptions& options) {
    std::string text;
    if (auto error = readFileText(path, text)) {
        host::SceneBuilder::Result result;
        result.error = std::move(error);
        return result;
    }
    return parseJsonScene(text, path, options);
}

}  // namespace readers
