// The JSON scene reader: recursive descent, one function per object of the format, each looping
// over its own keys and putting what it reads straight into the scene's own arrays.
// The reader checks only the document's shape (known fields, the type of each value, numbers
// in their field's precision); every rule about the scene itself is the builder's.
//
// The text's structure, literals and numbers are scanned here (numbers stay text until their
// field converts them, once); a string with escapes or bytes beyond ASCII goes to RapidJSON,
// which decodes and checks its UTF-8.
#include "scenefiles/JsonScene.h"

#include <rapidjson/error/en.h>
#include <rapidjson/reader.h>
#include <rapidjson/stream.h>

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <system_error>
#include <type_traits>
#include <utility>
#include <variant>
#include <vector>

#include "platform/MessageText.h"
#include "scenefiles/FileText.h"

namespace scenefiles {
namespace {

using host::SceneError;
using ErrorKind = SceneError::Kind;

std::string inQuotes(std::string_view text) {
    return messagetext::quoted(text);
}

// Lines of positions asked for in nearly increasing order: counting moves forward and only
// steps back a little.
class LineCounter {
  public:
    explicit LineCounter(const char* begin) : counted_(begin), begin_(begin) {}
    int lineOf(const char* at) {
        at = std::max(at, begin_);
        if (counted_ < at) {
            // Newlines are far apart: jumping from one to the next beats looking at each byte.
            for (const char* p = counted_;
                 (p = static_cast<const char*>(
                      std::memchr(p, '\n', static_cast<std::size_t>(at - p)))) != nullptr;
                 ++p) {
                ++newlines_;
            }
        } else if (counted_ > at) {
            newlines_ -= static_cast<int>(std::count(at, counted_, '\n'));
        }
        counted_ = at;
        return newlines_ + 1;
    }

  private:
    const char* counted_;
    const char* begin_;
    int newlines_ = 0;
};

// Takes the one string RapidJSON is asked for, decoded where it stood.
struct StringCatch : rapidjson::BaseReaderHandler<rapidjson::UTF8<>, StringCatch> {
    std::string_view text;
    bool String(const char* chars, rapidjson::SizeType length, bool /*copy*/) {
        text = std::string_view(chars, length);
        return true;
    }
};

// One value of the text: a container just opened, or a scalar read whole.
struct Value {
    enum class Kind { Object, Array, Null, Boolean, Number, String };
    Kind kind = Kind::Null;
    std::string_view text;  // a number's characters; a string's, decoded
    bool integral = false;  // a number without fraction or exponent
    bool truth = false;     // a boolean's value
};

// A number's text as a whole number, when it is one that fits 64 bits.
struct Whole {
    bool negative = false;           // written with a minus, "-0" too
    long long value = 0;             // negative ones
    unsigned long long natural = 0;  // the others
};

// One part of the words that name a place in the document ("point 3", "\"points\"",
// "attribute \"gain\""). A part replaces the words before it or adds to them; some are said
// only of the value itself, not of what lies inside it.
struct Place {
    static constexpr std::size_t kNoIndex = std::numeric_limits<std::size_t>::max();
    const char* word;
    bool replaces = false;
    bool onlyLast = false;
    std::size_t index = kNoIndex;
    const std::string* key = nullptr;
};

Place replacing(const char* word) {
    return Place{word, true, false, Place::kNoIndex, nullptr};
}
Place adding(const char* word) {
    return Place{word, false, false, Place::kNoIndex, nullptr};
}
Place addingLast(const char* word) {
    return Place{word, false, true, Place::kNoIndex, nullptr};
}

// The fields of a node, a bit each in the set of those given.
enum class Field : unsigned {
    Name,
    Type,
    Parent,
    Attributes,
    Translate,
    Rotate,
    Scale,
    Matrix,
    Points,
    Normals,
    UVSets,
    CurrentUVSet,
    Polygons,
    FileTextureName,
    Members,
    IntermediateObject,
};

struct FieldName {
    const char* name;
    Field field;
};

const FieldName kNodeFields[] = {
    {"name", Field::Name},           {"type", Field::Type},
    {"parent", Field::Parent},       {"attributes", Field::Attributes},
    {"translate", Field::Translate}, {"rotate", Field::Rotate},
    {"scale", Field::Scale},         {"matrix", Field::Matrix},
    {"points", Field::Points},       {"normals", Field::Normals},
    {"uvSets", Field::UVSets},       {"currentUVSet", Field::CurrentUVSet},
    {"polygons", Field::Polygons},   {"fileTextureName", Field::FileTextureName},
    {"members", Field::Members},     {"intermediateObject", Field::IntermediateObject},
};

const char* fieldName(Field field) {
    return kNodeFields[static_cast<unsigned>(field)].name;
}

unsigned bit(Field f) {
    return 1u << static_cast<unsigned>(f);
}

bool isMeshField(Field f) {
    return f == Field::Points || f == Field::Normals || f == Field::UVSets ||
           f == Field::CurrentUVSet || f == Field::Polygons || f == Field::IntermediateObject;
}

bool isTransformField(Field f) {
    return f == Field::Translate || f == Field::Rotate || f == Field::Scale || f == Field::Matrix;
}

// Whether a node of the type may have the field.
bool fieldFits(Field f, const std::string& type) {
    const bool dag = type == "transform" || type == "mesh";
    switch (f) {
        case Field::Name:
        case Field::Type:
        case Field::Attributes:
            return true;
        case Field::Parent:
            return dag;
        case Field::FileTextureName:
            return type == "file";
        case Field::Members:
            return type == "shadingEngine";
        default:
            return (isMeshField(f) && type == "mesh") ||
                   (isTransformField(f) && type == "transform");
    }
}

// The node being read, until its object closes.
struct PendingNode {
    std::string name;
    std::string type;
    int line = 0;
    int parentLine = 0;
    unsigned given = 0;  // a bit per field
    std::vector<std::string> parents;
    std::vector<std::pair<Field, int>> fields;  // fields in the order given, with their lines
    host::Transform transform;
    host::MeshData mesh;
    std::vector<int> polygonLines;
    // The lists of the polygon being read, until its object closes: its keys come in any order,
    // so its corners are known only then.
    std::vector<int> vertices;
    std::vector<int> normals;
    std::vector<int> uvs;
    std::string currentUVSet;
    int currentUVSetLine = 0;
    // UV indices given by set name, kept until all the mesh's sets are known.
    struct NamedUVs {
        std::size_t polygon;
        std::string set;
        std::vector<int> indices;
        int line;
    };
    std::vector<NamedUVs> namedUVs;
    std::vector<std::pair<std::string, std::variant<std::string, double>>> attributes;
    std::vector<int> attributeLines;
    struct Member {
        std::string mesh;
        bool named = false;
        unsigned int instance = 0;
        std::optional<std::vector<unsigned int>> faces;
        int line = 0;
    };
    std::vector<Member> members;
};

class SceneReader {
  public:
    // bytes, when given, holds the text and is told how far the reader has got.
    SceneReader(std::string_view text, std::string file, bool triangulate,
                const ReadProgress& progress, FileBytes* bytes)
        : bytes_(bytes),
          begin_(text.data()),
          at_(text.data()),
          end_(text.data() + text.size()),
          last_(text.data()),
          lines_(text.data()),
          file_(std::move(file)),
          progress_(progress),
          nextReport_(progress ? 0 : std::numeric_limits<std::size_t>::max()),
          nextLetGo_(bytes != nullptr ? kLetGoStep : std::numeric_limits<std::size_t>::max()),
          nextCheck_(std::min(nextReport_, nextLetGo_)) {
        builder_.triangulate(triangulate);
    }

    host::SceneResult read() {
        skipByteOrderMark();
        if ((readDocument() && atEnd()) || (!error_ && builder_.full())) {
            host::SceneResult result = std::move(builder_).build();
            if (SceneError* error = result.error()) {
                error->file = file_;
            }
            return result;
        }
        return std::move(*error_);
    }

  private:
    // ---- the document

    bool readDocument() {
        if (!open(Value::Kind::Object, "an object")) {
            return false;
        }
        bool nodes = false;
        bool connections = false;
        return members([&](std::string_view key) {
            const bool isNodes = key == "nodes";
            if (!isNodes && key != "connections") {
                return fail(ErrorKind::Schema, lineNow(), "unknown field " + inQuotes(key));
            }
            bool& given = isNodes ? nodes : connections;
            if (given) {
                return givenTwice(key);
            }
            given = true;
            const Pushed field(places_, replacing(isNodes ? "\"nodes\"" : "\"connections\""));
            return isNodes ? readNodes() : readConnections();
        });
    }

    bool readNodes() {
        if (!open(Value::Kind::Array, "a list of nodes")) {
            return false;
        }
        const Pushed item(places_, replacing("node"));
        return items([&](std::size_t i) {
            places_.back().index = i;
            // Past the limit of DAG nodes the scene is refused by the node that passed it: the
            // rest of the file is not read.
            return readNode(i) && !builder_.full();
        });
    }

    bool readNode(std::size_t index) {
        if (!open(Value::Kind::Object, "an object")) {
            return false;
        }
        node_ = PendingNode{};
        node_.line = lineNow();
        return members([&](std::string_view key) { return readNodeField(key); }) && endNode(index);
    }

    bool readNodeField(std::string_view key) {
        const FieldName* found = nullptr;
        for (const FieldName& f : kNodeFields) {
            if (key == f.name) {
                found = &f;
                break;
            }
        }
        if (found == nullptr || (!node_.type.empty() && !fieldFits(found->field, node_.type))) {
            std::string what = "unknown field " + inQuotes(key);
            if (!node_.type.empty()) {
                what += " for a node of type " + inQuotes(node_.type);
            }
            return fail(ErrorKind::Schema, lineNow(), what);
        }
        const Field field = found->field;
        if ((node_.given & bit(field)) != 0) {
            return givenTwice(key);
        }
        if (isTransformField(field)) {
            const bool matrix = field == Field::Matrix;
            for (const Field other : {Field::Translate, Field::Rotate, Field::Scale}) {
                if ((matrix && (node_.given & bit(other)) != 0) ||
                    (!matrix && (node_.given & bit(Field::Matrix)) != 0)) {
                    return fail(ErrorKind::Schema, lineNow(),
                                "give either \"matrix\" or " +
                                    inQuotes(matrix ? fieldName(other) : found->name) +
                                    ", not both");
                }
            }
        }
        node_.given |= bit(field);
        node_.fields.emplace_back(field, lineNow());
        if (field == Field::Parent) {
            node_.parentLine = lineNow();
        }
        // A node's name is said with its index; any other field is said alone.
        const std::string quoted = inQuotes(found->name);
        const Pushed place(
            places_, field == Field::Name ? adding(quoted.c_str()) : replacing(quoted.c_str()));
        switch (field) {
            case Field::Name:
                return readText(node_.name);
            case Field::Type:
                return readText(node_.type) && checkFieldsFit();
            case Field::CurrentUVSet:
                if (!readText(node_.currentUVSet)) {
                    return false;
                }
                node_.currentUVSetLine = lineNow();
                return true;
            case Field::FileTextureName: {
                std::string name;
                if (!readText(name)) {
                    return false;
                }
                node_.attributes.emplace_back("fileTextureName", std::move(name));
                node_.attributeLines.push_back(lineNow());
                return true;
            }
            case Field::Parent:
                return readParent();
            case Field::Attributes:
                return readAttributes();
            case Field::Translate:
                return readTriple(node_.transform.translate);
            case Field::Rotate:
                return readTriple(node_.transform.rotate);
            case Field::Scale:
                return readTriple(node_.transform.scale);
            case Field::Matrix:
                return readMatrix();
            case Field::Points:
                return readPoints();
            case Field::Normals:
                return readNormals();
            case Field::UVSets:
                return readUVSets();
            case Field::Polygons:
                return readPolygons();
            case Field::Members:
                return readMembers();
            case Field::IntermediateObject: {
                Value v;
                if (!next(v)) {
                    return false;
                }
                if (v.kind != Value::Kind::Boolean) {
                    return wrongType("true or false", v);
                }
                node_.mesh.intermediateObject = v.truth;
                return true;
            }
        }
        return true;
    }

    // Once the type is known, the fields given before it must fit it too.
    bool checkFieldsFit() {
        for (const auto& [field, line] : node_.fields) {
            if (!fieldFits(field, node_.type)) {
                return fail(ErrorKind::Schema, line,
                            "unknown field " + inQuotes(fieldName(field)) + " for a node of type " +
                                inQuotes(node_.type));
            }
        }
        return true;
    }

    bool readText(std::string& out) {
        Value v;
        if (!next(v)) {
            return false;
        }
        if (v.kind != Value::Kind::String) {
            return wrongType("a text", v);
        }
        out.assign(v.text);
        return true;
    }

    bool readParent() {
        Value v;
        if (!next(v)) {
            return false;
        }
        if (v.kind == Value::Kind::String) {
            node_.parents.emplace_back(v.text);
            return true;
        }
        if (v.kind != Value::Kind::Array) {
            return wrongType("a node name or a list of names", v);
        }
        return items([&](std::size_t /*i*/) {
            std::string name;
            if (!readText(name)) {
                return false;
            }
            node_.parents.push_back(std::move(name));
            return true;
        });
    }

    bool readAttributes() {
        if (!open(Value::Kind::Object, "an object")) {
            return false;
        }
        std::set<std::string> given;
        std::string key;
        const Pushed place(places_, Place{"attribute", true, false, Place::kNoIndex, &key});
        return members([&](std::string_view name) {
            key.assign(name);
            if (!given.insert(key).second) {
                return givenTwice(key);
            }
            Value value;
            if (!next(value)) {
                return false;
            }
            if (value.kind == Value::Kind::String) {
                node_.attributes.emplace_back(key, std::string(value.text));
            } else if (value.kind == Value::Kind::Number) {
                double number = 0.0;
                real(value, number);
                node_.attributes.emplace_back(key, number);
            } else {
                return wrongType("a text or a number", value);
            }
            node_.attributeLines.push_back(lineNow());
            return true;
        });
    }

    // ---- lists of numbers

    // The numbers of a list just opened, each in the precision of Real, the first
    // out.size() of them kept; count says how many were given. itemWords names each number
    // by its place in the list.
    template <typename Real, std::size_t N>
    bool readNumbers(std::array<Real, N>& out, std::size_t& count, bool itemWords) {
        count = 0;
        std::optional<Pushed> item;
        if (itemWords) {
            item.emplace(places_, adding("item"));
        }
        return items([&](std::size_t i) {
            if (itemWords) {
                places_.back().index = i;
            }
            Value v;
            if (!next(v)) {
                return false;
            }
            Real number = 0;
            if (!real(v, number)) {
                return false;
            }
            if (i < N) {
                out[i] = number;
            }
            count = i + 1;
            return true;
        });
    }

    // Whether a list of count numbers has between low and high of them; its words are those
    // of the place at the top.
    // The list opened at the byte opening; its line is counted only for an error.
    bool counted(std::size_t count, std::size_t low, std::size_t high, const char* opening) {
        if (count >= low && count <= high) {
            return true;
        }
        const int line = lines_.lineOf(opening);
        const std::string want =
            low == high ? std::to_string(low) : std::to_string(low) + " or " + std::to_string(high);
        return fail(ErrorKind::Schema, line,
                    label() + ": expected " + want + " numbers, got " + std::to_string(count));
    }

    // A list of low to N numbers of type Real (exactly N unless low is given), at the place at
    // the top; count says how many it had.
    template <typename Real, std::size_t N>
    bool readFixed(std::array<Real, N>& out, std::size_t& count, const char* expected,
                   bool itemWords, std::size_t low = N) {
        if (!open(Value::Kind::Array, expected)) {
            return false;
        }
        const char* opening = last_;
        return readNumbers(out, count, itemWords) && counted(count, low, N, opening);
    }
    template <typename Real, std::size_t N>
    bool readFixed(std::array<Real, N>& out, const char* expected, bool itemWords) {
        std::size_t count = 0;
        return readFixed(out, count, expected, itemWords);
    }

    bool readTriple(std::array<double, 3>& out) {
        return readFixed(out, "a list of 3 numbers", true);
    }

    bool readMatrix() {
        std::array<double, 16> m{};
        if (!readFixed(m, "a list of 16 numbers", true)) {
            return false;
        }
        node_.transform.matrix = m;
        return true;
    }

    // A list of items, each named by its index after word, read by readItem.
    template <typename ReadItem>
    bool readList(const char* expected, const char* word, ReadItem&& readItem) {
        if (!open(Value::Kind::Array, expected)) {
            return false;
        }
        const Pushed item(places_, replacing(word));
        return items([&](std::size_t i) {
            places_.back().index = i;
            return readItem(i);
        });
    }

    bool readPoints() {
        return readList("a list of points", "point", [&](std::size_t /*i*/) {
            std::array<double, 4> p{0, 0, 0, 1};
            std::size_t count = 0;
            if (!readFixed(p, count, "a list of 3 or 4 numbers", false, 3)) {
                return false;
            }
            node_.mesh.points.emplace_back(p[0], p[1], p[2], count == 4 ? p[3] : 1.0);
            return true;
        });
    }

    bool readNormals() {
        return readList("a list of normals", "normal", [&](std::size_t /*i*/) {
            std::array<float, 3> n{};
            if (!readFixed(n, "a list of 3 numbers", true)) {
                return false;
            }
            node_.mesh.normals.emplace_back(n[0], n[1], n[2]);
            return true;
        });
    }

    // ---- UV sets

    bool readUVSets() {
        return readList("a list of UV sets", "UV set",
                        [&](std::size_t /*i*/) { return readUVSet(); });
    }

    bool readUVSet() {
        if (!open(Value::Kind::Object, "an object")) {
            return false;
        }
        const int line = lineNow();
        node_.mesh.uvSets.emplace_back();
        bool named = false;
        bool uvs = false;
        return members([&](std::string_view key) {
                   const bool isName = key == "name";
                   if (!isName && key != "uvs") {
                       return unknownField(key);
                   }
                   bool& given = isName ? named : uvs;
                   if (given) {
                       return givenTwice(key);
                   }
                   given = true;
                   if (isName) {
                       const Pushed place(places_, addingLast("\"name\""));
                       return readText(node_.mesh.uvSets.back().name);
                   }
                   const Pushed place(places_, addingLast("\"uvs\""));
                   return readUVs();
               }) &&
               (named || fail(ErrorKind::Schema, line, label() + " has no \"name\""));
    }

    bool readUVs() {
        if (!open(Value::Kind::Array, "a list of UVs")) {
            return false;
        }
        host::UVSet& set = node_.mesh.uvSets.back();
        const Pushed item(places_, adding("UV"));
        return items([&](std::size_t i) {
            places_.back().index = i;
            std::array<float, 2> uv{};
            if (!readFixed(uv, "a list of 2 numbers", true)) {
                return false;
            }
            set.us.push_back(uv[0]);
            set.vs.push_back(uv[1]);
            return true;
        });
    }

    // ---- polygons

    bool readPolygons() {
        return readList("a list of polygons", "polygon",
                        [&](std::size_t /*i*/) { return readPolygon(); });
    }

    bool readPolygon() {
        if (!open(Value::Kind::Object, "an object")) {
            return false;
        }
        const int line = lineNow();
        node_.vertices.clear();
        node_.normals.clear();
        node_.uvs.clear();
        node_.polygonLines.push_back(line);
        unsigned given = 0;
        const auto once = [&](unsigned field) {
            const bool first = (given & field) == 0;
            given |= field;
            return first;
        };
        const bool read = members([&](std::string_view key) {
            if (key == "vertices") {
                if (!once(1)) {
                    return givenTwice(key);
                }
                const Pushed place(places_, adding("\"vertices\""));
                return readIndices(node_.vertices, false);
            }
            if (key == "normals") {
                if (!once(2)) {
                    return givenTwice(key);
                }
                const Pushed place(places_, adding("\"normals\""));
                return readIndices(node_.normals, false);
            }
            if (key == "uvs") {
                if (!once(4)) {
                    return givenTwice(key);
                }
                const Pushed place(places_, adding("\"uvs\""));
                return readIndices(node_.uvs, true);
            }
            if (key == "uvSets") {
                if (!once(8)) {
                    return givenTwice(key);
                }
                const Pushed place(places_, addingLast("\"uvSets\""));
                return readPolygonUVSets();
            }
            return unknownField(key);
        });
        if (!read) {
            return false;
        }
        if ((given & 1) == 0) {
            return fail(ErrorKind::Schema, line, label() + " has no \"vertices\"");
        }
        // Its "uvs" are those of the first set.
        const host::IndexList uvs(node_.uvs);
        host::appendPolygon(node_.mesh, node_.vertices, node_.normals, &uvs,
                            node_.uvs.empty() ? 0 : 1);
        return true;
    }

    // A polygon's UV indices by set name: kept until the mesh's sets are all known.
    bool readPolygonUVSets() {
        if (!open(Value::Kind::Object, "an object")) {
            return false;
        }
        std::set<std::string> given;
        std::string key;
        const Pushed place(places_, Place{"UV set", false, false, Place::kNoIndex, &key});
        return members([&](std::string_view name) {
            key.assign(name);
            if (!given.insert(key).second) {
                return givenTwice(key);
            }
            if (!open(Value::Kind::Array, "a list of indices")) {
                return false;
            }
            node_.namedUVs.push_back(
                PendingNode::NamedUVs{node_.polygonLines.size() - 1, key, {}, lineNow()});
            return readIndexItems(node_.namedUVs.back().indices, true);
        });
    }

    // A list of indices; with nullable, null is a corner without one (-1).
    bool readIndices(std::vector<int>& out, bool nullable) {
        if (!open(Value::Kind::Array, "a list of indices")) {
            return false;
        }
        return readIndexItems(out, nullable);
    }

    bool readIndexItems(std::vector<int>& out, bool nullable) {
        const Pushed corner(places_, adding("corner"));
        const char* expected = nullable ? "an index or null" : "an index";
        return items([&](std::size_t i) {
            places_.back().index = i;
            Value v;
            if (!next(v)) {
                return false;
            }
            if (nullable && v.kind == Value::Kind::Null) {
                out.push_back(-1);
                return true;
            }
            Whole w;
            if (!wholeOf(v, w) || (nullable && w.negative && w.value < 0)) {
                return wrongType(expected, v);  // an unmapped corner is null, not a number
            }
            long long index = 0;
            if (!inRange(v, w, std::numeric_limits<int>::min(),
                         static_cast<unsigned long long>(std::numeric_limits<int>::max()), index)) {
                return false;
            }
            out.push_back(static_cast<int>(index));
            return true;
        });
    }

    // ---- shading engines' members

    bool readMembers() {
        return readList("a list of members", "member",
                        [&](std::size_t /*i*/) { return readMember(); });
    }

    bool readMember() {
        if (!open(Value::Kind::Object, "an object")) {
            return false;
        }
        node_.members.emplace_back();
        PendingNode::Member& m = node_.members.back();
        m.line = lineNow();
        unsigned given = 0;
        const auto once = [&](unsigned field) {
            const bool first = (given & field) == 0;
            given |= field;
            return first;
        };
        return members([&](std::string_view key) {
                   if (key == "node") {
                       if (!once(1)) {
                           return givenTwice(key);
                       }
                       const Pushed place(places_, addingLast("\"node\""));
                       m.named = true;
                       return readText(m.mesh);
                   }
                   if (key == "instance") {
                       if (!once(2)) {
                           return givenTwice(key);
                       }
                       const Pushed place(places_, addingLast("\"instance\""));
                       long long instance = 0;
                       if (!readWhole(std::numeric_limits<unsigned int>::max(), instance)) {
                           return false;
                       }
                       m.instance = static_cast<unsigned int>(instance);
                       return true;
                   }
                   if (key == "faces") {
                       if (!once(4)) {
                           return givenTwice(key);
                       }
                       const Pushed place(places_, addingLast("\"faces\""));
                       return readFaces(m);
                   }
                   return unknownField(key);
               }) &&
               (m.named || fail(ErrorKind::Schema, m.line, label() + " has no \"node\""));
    }

    bool readFaces(PendingNode::Member& m) {
        if (!open(Value::Kind::Array, "a list of face indices")) {
            return false;
        }
        m.faces.emplace();
        const Pushed face(places_, adding("face"));
        return items([&](std::size_t /*i*/) {
            long long index = 0;
            if (!readWhole(static_cast<unsigned long long>(std::numeric_limits<int>::max()),
                           index)) {
                return false;
            }
            m.faces->push_back(static_cast<unsigned int>(index));
            return true;
        });
    }

    // A whole number from 0 to limit.
    bool readWhole(unsigned long long limit, long long& out) {
        Value v;
        if (!next(v)) {
            return false;
        }
        Whole w;
        if (!wholeOf(v, w)) {
            return wrongType("a whole number", v);
        }
        return inRange(v, w, 0, limit, out);
    }

    // ---- connections

    bool readConnections() {
        if (!open(Value::Kind::Array, "a list of connections")) {
            return false;
        }
        std::vector<std::string> plugs;
        return items([&](std::size_t i) {
            Value connection;
            if (!next(connection)) {
                return false;
            }
            if (connection.kind != Value::Kind::Array) {
                return badConnection(i);
            }
            const int line = lineNow();
            plugs.clear();
            return items([&](std::size_t /*j*/) {
                       Value plug;
                       if (!next(plug)) {
                           return false;
                       }
                       if (plug.kind != Value::Kind::String) {
                           return badConnection(i);
                       }
                       plugs.emplace_back(plug.text);
                       return true;
                   }) &&
                   (plugs.size() == 2
                        ? (builder_.connect(plugs[0], plugs[1], host::Origin{line, 0, {}}), true)
                        : badConnection(i));
        });
    }

    bool badConnection(std::size_t i) {
        return fail(ErrorKind::Schema, lineNow(),
                    "connection " + std::to_string(i) +
                        ": expected two plugs [\"node.attribute\", \"node.attribute\"]");
    }

    // ---- a whole node: into the builder

    std::optional<std::size_t> uvSetIndex(const std::string& name) const {
        for (std::size_t i = 0; i < node_.mesh.uvSets.size(); ++i) {
            if (node_.mesh.uvSets[i].name == name) {
                return i;
            }
        }
        return std::nullopt;
    }

    bool endNode(std::size_t index) {
        const std::string label = "node " + std::to_string(index);
        if ((node_.given & bit(Field::Name)) == 0) {
            return fail(ErrorKind::Schema, node_.line, label + " has no \"name\"");
        }
        if ((node_.given & bit(Field::Type)) == 0) {
            return fail(ErrorKind::Schema, node_.line, "no \"type\"");
        }
        if (!node_.currentUVSet.empty() || (node_.given & bit(Field::CurrentUVSet)) != 0) {
            const auto set = uvSetIndex(node_.currentUVSet);
            if (!set) {
                return fail(
                    ErrorKind::UnknownNode, node_.currentUVSetLine,
                    "\"currentUVSet\": the mesh has no UV set " + inQuotes(node_.currentUVSet));
            }
            node_.mesh.currentUVSet = *set;
        }
        std::map<std::string, std::size_t> sets;
        for (std::size_t i = node_.mesh.uvSets.size(); i-- > 0;) {
            sets[node_.mesh.uvSets[i].name] = i;  // the first of a name, as uvSetIndex finds
        }
        for (PendingNode::NamedUVs& named : node_.namedUVs) {
            const auto found = sets.find(named.set);
            const std::string polygon = "polygon " + std::to_string(named.polygon);
            if (found == sets.end()) {
                return fail(ErrorKind::UnknownNode, named.line,
                            polygon + ": the mesh has no UV set " + inQuotes(named.set));
            }
            if (!host::setPolygonUVs(node_.mesh, named.polygon, found->second, named.indices)) {
                return fail(ErrorKind::Schema, named.line,
                            polygon + ": UVs of set " + inQuotes(named.set) + " are given twice");
            }
        }

        host::Origin origin{node_.line, node_.parentLine, {}};
        if (node_.type == "transform") {
            builder_.transform(node_.name, std::move(node_.parents), node_.transform, origin);
        } else if (node_.type == "mesh") {
            origin.polygonLines = std::move(node_.polygonLines);
            builder_.mesh(node_.name, std::move(node_.parents), std::move(node_.mesh),
                          std::move(origin));
        } else {
            builder_.node(node_.type, node_.name, origin);
        }
        for (std::size_t i = 0; i < node_.attributes.size(); ++i) {
            const host::Origin at{node_.attributeLines[i], 0, {}};
            auto& [name, value] = node_.attributes[i];
            if (const auto* t = std::get_if<std::string>(&value)) {
                builder_.attribute(node_.name, name, *t, at);
            } else {
                builder_.attribute(node_.name, name, std::get<double>(value), at);
            }
        }
        for (PendingNode::Member& m : node_.members) {
            builder_.member(node_.name, m.mesh, m.instance, std::move(m.faces),
                            host::Origin{m.line, 0, {}});
        }
        node_ = PendingNode{};
        return true;
    }

    // ---- numbers

    // A number in the precision of the field it fills, rounded once from the decimal text;
    // beyond the type's range it is infinity or zero. Non-finite values are written as the
    // texts "nan", "-nan", "inf" and "-inf".
    template <typename Real>
    bool real(const Value& v, Real& out) {
        if (v.kind == Value::Kind::Number) {
            const char* first = v.text.data();
            const char* last = first + v.text.size();
            const auto done = std::from_chars(first, last, out);
            if (done.ec == std::errc::result_out_of_range) {
                const std::string text(v.text);
                if constexpr (std::is_same_v<Real, float>) {
                    out = std::strtof(text.c_str(), nullptr);
                } else {
                    out = std::strtod(text.c_str(), nullptr);
                }
            }
            return true;
        }
        if (v.kind == Value::Kind::String) {
            const std::string_view text = v.text;
            const Real nan = std::numeric_limits<Real>::quiet_NaN();
            const Real inf = std::numeric_limits<Real>::infinity();
            if (text == "nan" || text == "-nan") {
                out = std::copysign(nan, text[0] == '-' ? Real(-1) : Real(1));
                return true;
            }
            if (text == "inf" || text == "-inf") {
                out = text[0] == '-' ? -inf : inf;
                return true;
            }
            return wrongType("a number", "the text " + inQuotes(text));
        }
        return wrongType("a number", v);
    }

    // The whole number a number's text holds, when it has no fraction or exponent and fits
    // 64 bits (a signed one when negative).
    static bool wholeOf(const Value& v, Whole& w) {
        if (v.kind != Value::Kind::Number || !v.integral) {
            return false;
        }
        const char* first = v.text.data();
        const char* last = first + v.text.size();
        w.negative = *first == '-';
        // Up to 18 digits cannot overflow: added up here, as most indices are.
        const char* digits = first + (w.negative ? 1 : 0);
        if (last - digits <= 18) {
            unsigned long long n = 0;
            for (const char* p = digits; p != last; ++p) {
                n = n * 10 + static_cast<unsigned>(*p - '0');
            }
            w.natural = n;
            w.value = -static_cast<long long>(n);
            return true;
        }
        const std::from_chars_result done = w.negative ? std::from_chars(first, last, w.value)
                                                       : std::from_chars(first, last, w.natural);
        return done.ec == std::errc{} && done.ptr == last;
    }

    // A whole number in [low, limit], for indices and counts.
    bool inRange(const Value& v, const Whole& w, long long low, unsigned long long limit,
                 long long& out) {
        // low is never above 0, limit never below it
        const bool fits = w.negative ? w.value >= low : w.natural <= limit;
        if (!fits) {
            return fail(ErrorKind::IndexRange, lineNow(),
                        label() + ": " + std::string(v.text) + " is out of range (" +
                            std::to_string(low) + " to " + std::to_string(limit) + ")");
        }
        out = w.negative ? w.value : static_cast<long long>(w.natural);
        return true;
    }

    // ---- the text

    static bool isSpace(char c) { return c == ' ' || c == '\n' || c == '\r' || c == '\t'; }
    static bool isDigit(char c) { return c >= '0' && c <= '9'; }

    void skipSpace() {
        while (at_ != end_ && isSpace(*at_)) {
            ++at_;
        }
    }

    void skipByteOrderMark() {
        if (end_ - at_ >= 3 && at_[0] == '\xEF' && at_[1] == '\xBB' && at_[2] == '\xBF') {
            at_ += 3;
        }
    }

    // Only white space may follow the document's value.
    bool atEnd() {
        skipSpace();
        return at_ == end_ ||
               syntaxAt(at_, "text after the scene at byte offset " + std::to_string(at_ - begin_) +
                                 "; only white space may follow it");
    }

    // The next value, which must be a container of the kind: opened, its items left to the
    // caller.
    bool open(Value::Kind kind, const char* expected) {
        Value v;
        return next(v) && (v.kind == kind || wrongType(expected, v));
    }

    // The next value; a container is opened, its items left to items() or members().
    bool next(Value& v) {
        if (colonDue_) {
            colonDue_ = false;
            skipSpace();
            if (at_ == end_ || *at_ != ':') {
                return syntaxAt(at_, "expected ':' after a field name");
            }
            ++at_;
        }
        skipSpace();
        if (at_ == end_) {
            return syntaxAt(at_, "unexpected end of the text");
        }
        switch (*at_) {
            case '{':
            case '[':
                v.kind = *at_ == '{' ? Value::Kind::Object : Value::Kind::Array;
                last_ = at_++;
                tellProgress();
                return true;
            case '"':
                v.kind = Value::Kind::String;
                return string(v.text);
            case 't':
                v.kind = Value::Kind::Boolean;
                v.truth = true;
                return literal("true");
            case 'f':
                v.kind = Value::Kind::Boolean;
                v.truth = false;
                return literal("false");
            case 'n':
                v.kind = Value::Kind::Null;
                return literal("null");
            default:
                if (*at_ == '-' || isDigit(*at_)) {
                    v.kind = Value::Kind::Number;
                    return number(v);
                }
                return syntaxAt(at_, "unexpected character");
        }
    }

    // The members of an object just opened: readMember(key) is called with the colon still to
    // come; it reads the value with next().
    template <typename ReadMember>
    bool members(ReadMember&& readMember) {
        skipSpace();
        if (at_ != end_ && *at_ == '}') {
            last_ = at_++;
            return true;
        }
        for (;;) {
            skipSpace();
            if (at_ == end_ || *at_ != '"') {
                return syntaxAt(at_, "expected a field name in quotes");
            }
            std::string_view key;
            if (!string(key)) {
                return false;
            }
            colonDue_ = true;
            if (!readMember(key)) {
                return false;
            }
            colonDue_ = false;
            skipSpace();
            if (at_ != end_ && *at_ == ',') {
                ++at_;
                continue;
            }
            if (at_ != end_ && *at_ == '}') {
                last_ = at_++;
                return true;
            }
            return syntaxAt(at_, "expected ',' or '}' after a field");
        }
    }

    // The items of a list just opened: readItem(i) reads item i with next().
    template <typename ReadItem>
    bool items(ReadItem&& readItem) {
        skipSpace();
        if (at_ != end_ && *at_ == ']') {
            last_ = at_++;
            return true;
        }
        for (std::size_t i = 0;; ++i) {
            if (!readItem(i)) {
                return false;
            }
            skipSpace();
            if (at_ != end_ && *at_ == ',') {
                ++at_;
                continue;
            }
            if (at_ != end_ && *at_ == ']') {
                last_ = at_++;
                return true;
            }
            return syntaxAt(at_, "expected ',' or ']' after an item");
        }
    }

    bool literal(std::string_view word) {
        for (std::size_t i = 0; i < word.size(); ++i) {
            if (at_ + i == end_ || at_[i] != word[i]) {
                return syntaxAt(at_ + i, "invalid literal");
            }
        }
        at_ += word.size();
        last_ = at_ - 1;
        return true;
    }

    // -?(0|[1-9][0-9]*)(\.[0-9]+)?([eE][+-]?[0-9]+)?
    bool number(Value& v) {
        const char* start = at_;
        const char* p = at_;
        const auto digits = [&]() {
            const char* first = p;
            while (p != end_ && isDigit(*p)) {
                ++p;
            }
            return p != first;
        };
        if (*p == '-') {
            ++p;
        }
        if (p != end_ && *p == '0') {
            ++p;
        } else if (!digits()) {
            return syntaxAt(p, "invalid number: a digit is missing");
        }
        v.integral = true;
        if (p != end_ && *p == '.') {
            ++p;
            v.integral = false;
            if (!digits()) {
                return syntaxAt(p, "invalid number: a digit must follow '.'");
            }
        }
        if (p != end_ && (*p == 'e' || *p == 'E')) {
            ++p;
            v.integral = false;
            if (p != end_ && (*p == '+' || *p == '-')) {
                ++p;
            }
            if (!digits()) {
                return syntaxAt(p, "invalid number: a digit must follow the exponent");
            }
        }
        v.text = std::string_view(start, static_cast<std::size_t>(p - start));
        at_ = p;
        last_ = p != end_ ? p : p - 1;  // a number is known to end where its next byte is
        return true;
    }

    // A string of plain characters is taken as it stands; any other is RapidJSON's to decode.
    bool string(std::string_view& out) {
        for (const char* p = at_ + 1; p != end_; ++p) {
            const auto c = static_cast<unsigned char>(*p);
            if (c == '"') {
                out = std::string_view(at_ + 1, static_cast<std::size_t>(p - at_ - 1));
                last_ = p;
                at_ = p + 1;
                return true;
            }
            if (c == '\\' || c < 0x20 || c >= 0x80) {
                break;
            }
        }
        // Where the string ends, escapes stepped over: RapidJSON decodes a copy of it in place.
        const char* stop = at_ + 1;
        while (stop != end_ && *stop != '"') {
            stop += *stop == '\\' && stop + 1 != end_ ? 2 : 1;
        }
        if (stop != end_) {
            ++stop;
        }
        // RapidJSON takes the bytes of a character cut short by the end without looking; the
        // NUL bytes after the copy stop it there.
        decoded_.assign(at_, stop);
        decoded_.append(8, '\0');
        rapidjson::InsituStringStream stream(decoded_.data());
        StringCatch handler;
        constexpr unsigned flags = rapidjson::kParseInsituFlag | rapidjson::kParseStopWhenDoneFlag |
                                   rapidjson::kParseValidateEncodingFlag;
        const rapidjson::ParseResult done = strings_.Parse<flags>(stream, handler);
        if (done.IsError()) {
            std::string what = rapidjson::GetParseError_En(done.Code());
            if (!what.empty() && what.back() == '.') {
                what.pop_back();
            }
            if (!what.empty() && what[0] >= 'A' && what[0] <= 'Z') {
                what[0] = static_cast<char>(what[0] - 'A' + 'a');
            }
            return syntaxAt(at_ + done.Offset(), what);
        }
        // A UTF-16 surrogate written alone as an escape is no character.
        const std::string_view text = handler.text;
        for (std::size_t i = 0; i + 1 < text.size(); ++i) {
            if (text[i] == '\xED' && static_cast<unsigned char>(text[i + 1]) >= 0xA0) {
                return syntaxAt(at_, "a surrogate escape without its pair in a string");
            }
        }
        out = text;
        at_ = stop;
        last_ = stop - 1;
        return true;
    }

    // Now and then, at the start of a container: progress told, and the text already read let
    // go of, so that a large file's pages do not all stay in memory beside the scene.
    void tellProgress() {
        const auto done = static_cast<std::size_t>(at_ - begin_);
        if (done < nextCheck_) {
            return;
        }
        if (done >= nextReport_) {
            const auto size = static_cast<std::size_t>(end_ - begin_);
            progress_(done, size);
            nextReport_ = done + std::max<std::size_t>(size / 200, 1 << 16);
        }
        if (done >= nextLetGo_) {
            // Lines are counted up to here first, so that counting never comes back for them.
            lines_.lineOf(at_);
            bytes_->readPast(done - kLetGoStep);
            nextLetGo_ = done + kLetGoStep;
        }
        nextCheck_ = std::min(nextReport_, nextLetGo_);
    }

    // ---- errors

    // The parts of a place on the stack, pushed for as long as a call reads there.
    class Pushed {
      public:
        Pushed(std::vector<Place>& places, Place place) : places_(places) {
            places_.push_back(place);
        }
        ~Pushed() { places_.pop_back(); }
        Pushed(const Pushed&) = delete;
        Pushed& operator=(const Pushed&) = delete;

      private:
        std::vector<Place>& places_;
    };

    // Names the place being read the way a user finds it in the file: "point 3", "\"points\"",
    // "polygon 0 \"vertices\" corner 1".
    std::string label() const {
        std::string words;
        for (std::size_t i = 0; i < places_.size(); ++i) {
            const Place& p = places_[i];
            if (p.onlyLast && i + 1 != places_.size()) {
                continue;
            }
            std::string part = p.word;
            if (p.index != Place::kNoIndex) {
                part += " " + std::to_string(p.index);
            }
            if (p.key != nullptr) {
                part += " " + inQuotes(*p.key);
            }
            if (p.replaces || words.empty()) {
                words = std::move(part);
            } else {
                words += " " + part;
            }
        }
        return words.empty() ? "the scene" : words;
    }

    int lineNow() { return lines_.lineOf(last_); }

    static std::string describe(const Value& v) {
        switch (v.kind) {
            case Value::Kind::Object:
                return "an object";
            case Value::Kind::Array:
                return "a list";
            case Value::Kind::Null:
                return "null";
            case Value::Kind::Boolean:
                return "a boolean";
            case Value::Kind::String:
                return "a string";
            case Value::Kind::Number:
                break;
        }
        return std::string(v.text);
    }

    bool wrongType(const char* expected, const Value& got) {
        return wrongType(expected, describe(got));
    }
    bool wrongType(const char* expected, const std::string& got) {
        return fail(ErrorKind::Schema, lineNow(),
                    label() + ": expected " + expected + ", got " + got);
    }

    bool unknownField(std::string_view key) {
        return fail(ErrorKind::Schema, lineNow(), label() + ": unknown field " + inQuotes(key));
    }

    bool givenTwice(std::string_view key) {
        return syntaxAt(last_, "field " + inQuotes(key) + " is given twice");
    }

    bool fail(ErrorKind kind, int line, std::string what) {
        if (!error_) {
            error_ = SceneError{kind, file_, line, node_.name, std::move(what)};
        }
        return false;
    }

    // A fault of the JSON itself, placed at the byte where it was found. A NUL byte there is
    // named as such, wherever it stands: it ends nothing.
    bool syntaxAt(const char* where, const std::string& what) {
        const bool nul = where < end_ && *where == '\0';
        last_ = begin_ == end_ ? begin_ : std::min(where, end_ - 1);
        if (!error_) {
            error_ = SceneError{
                ErrorKind::Syntax, file_, lineNow(), "",
                "malformed JSON: " +
                    (nul ? "a NUL byte at byte offset " + std::to_string(where - begin_) : what)};
        }
        return false;
    }

    static constexpr std::size_t kLetGoStep = std::size_t{16} << 20;

    FileBytes* bytes_;
    const char* begin_;
    const char* at_;
    const char* end_;
    const char* last_;  // the last byte read of the last token, where its line is counted
    bool colonDue_ = false;
    LineCounter lines_;
    std::string file_;
    std::optional<SceneError> error_;
    std::vector<Place> places_;
    PendingNode node_;
    std::string decoded_;
    rapidjson::Reader strings_;
    host::SceneBuilder builder_;
    const ReadProgress& progress_;
    std::size_t nextReport_;  // offset where progress is told next; the largest when not asked
    std::size_t nextLetGo_;   // offset where read text is let go of next
    std::size_t nextCheck_;   // the nearer of the two
};

}  // namespace

host::SceneResult parseJsonScene(std::string_view text, const std::string& file, bool triangulate,
                                 const ReadProgress& progress) {
    host::SceneResult result = SceneReader(text, file, triangulate, progress, nullptr).read();
    if (progress) {
        progress(text.size(), text.size());
    }
    return result;
}

host::SceneResult readJsonScene(const std::string& path, bool triangulate,
                                const ReadProgress& progress) {
    FileBytes bytes;
    if (auto error = readFileBytes(path, bytes)) {
        return std::move(*error);
    }
    const std::string_view text = bytes.view();
    host::SceneResult result = SceneReader(text, path, triangulate, progress, &bytes).read();
    if (bytes.cutShort()) {
        // What was read past the cut is zeros, not the file: no scene and no error of its text.
        return host::SceneError{host::SceneError::Kind::Io, path, 0, "",
                                "the file was cut short while it was read"};
    }
    if (progress) {
        progress(text.size(), text.size());
    }
    return result;
}

}  // namespace scenefiles
