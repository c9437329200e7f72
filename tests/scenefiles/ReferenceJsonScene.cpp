// The JSON scene reader as it stood before the recursive-descent one: a SAX handler on the
// nlohmann library. Kept only as the reference the differential test compares the reader with.
#include "ReferenceJsonScene.h"
#include "platform/MessageText.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <cstdlib>
#include <iterator>
#include <limits>
#include <map>
#include <nlohmann/json.hpp>
#include <optional>
#include <set>
#include <string>
#include <type_traits>
#include <utility>
#include <variant>
#include <vector>

namespace referencejson {
namespace {

using host::SceneError;
using ErrorKind = SceneError::Kind;
using Json = nlohmann::json;

std::string inQuotes(const std::string& text) {
    return messagetext::quoted(text);
}

// An input iterator over the text that records how far the parser has read, so that every
// event can be placed in the text.
class Cursor {
  public:
    using iterator_category = std::input_iterator_tag;
    using value_type = char;
    using difference_type = std::ptrdiff_t;
    using pointer = const char*;
    using reference = const char&;

    // furthest points at a variable shared by all copies, so however the parser copies its
    // iterators, they report to one place. Both the text and that variable must outlive the
    // cursor.
    Cursor(const char* at, const char** furthest) : at_(at), furthest_(furthest) {}
    reference operator*() const { return *at_; }
    Cursor& operator++() {
        // Records the position just past the character consumed; lastRead steps back one to get
        // the character itself.
        ++at_;
        *furthest_ = at_;
        return *this;
    }
    // Goes through the prefix form, so the progress is recorded here as well.
    Cursor operator++(int) {
        Cursor before = *this;
        ++*this;
        return before;
    }
    bool operator==(const Cursor& other) const { return at_ == other.at_; }
    bool operator!=(const Cursor& other) const { return at_ != other.at_; }

  private:
    const char* at_;
    const char** furthest_;
};

// Lines of positions asked for in nearly increasing order: counting moves forward and only
// steps back over the parser's one character of look-ahead.
class LineCounter {
  public:
    // newlines_ is the count of line ends from the start of the text up to counted_, and lineOf
    // keeps the two in step by adding or removing the stretch between the old position and the
    // new. A whole pass over the document therefore scans the text about once.
    explicit LineCounter(const char* begin) : counted_(begin), begin_(begin) {}
    int lineOf(const char* at) {
        at = std::max(at, begin_);
        if (counted_ < at) {
            newlines_ += static_cast<int>(std::count(counted_, at, '\n'));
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

// What a value at some place in the document must be.
enum class Slot {
    // A slot is worked out from the innermost open container by wanted(), and the reader's checks,
    // storage and error words all hang on it. A new slot needs a place in wanted(), in open() or
    // scalar(), and words in expected() and label().
    Root,
    Nodes,
    Node,
    Text,
    // Parent takes a single text or a list of them; inside the list each entry is a ParentItem.
    Parent,
    ParentItem,
    Attributes,
    AttributeValue,
    Numbers,  // a fixed-length list of numbers: translate, rotate, scale, matrix, point, ...
    Number,
    Points,
    Normals,
    UVSets,
    UVSet,
    UVs,
    Polygons,
    Polygon,
    Indices,
    Index,
    UVIndices,
    UVIndex,
    PolygonUVSets,
    Members,
    Member,
    // Serves both a member's "instance" and each entry of its "faces"; memberWhole tells them
    // apart.
    Whole,
    Faces,
    Connections,
    Connection,
    Plug,
    Flag,  // true or false
};

// The fields of the document's objects.
enum class Field {
    // The values double as bit positions in Frame::seen through bit(), so they have to stay below
    // 64. A field stands in no more than one of the tables below, because fieldSlot searches all
    // the tables for the field alone.
    None,
    // the document
    NodeList,
    ConnectionList,
    // a node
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
    // a UV set
    SetName,
    SetUVs,
    // a polygon
    Vertices,
    CornerNormals,
    CornerUVs,
    CornerUVSets,
    // a member
    MemberNode,
    Instance,
    MemberFaces,
    // objects whose keys are names of their own (attributes, a polygon's UV sets)
    Free,
};

// One row links a key in the text to the field it sets and the slot its value fills. The key alone
// is not enough: "normals" is a list of vectors in a node and a list of indices in a polygon, so
// each kind of object has its own table.
struct FieldName {
    const char* name;
    Field field;
    Slot slot = Slot::Root;
};

const FieldName kRootFields[] = {{"nodes", Field::NodeList, Slot::Nodes},
                                 {"connections", Field::ConnectionList, Slot::Connections}};
const FieldName kNodeFields[] = {
    {"name", Field::Name, Slot::Text},
    {"type", Field::Type, Slot::Text},
    {"parent", Field::Parent, Slot::Parent},
    {"attributes", Field::Attributes, Slot::Attributes},
    {"translate", Field::Translate, Slot::Numbers},
    {"rotate", Field::Rotate, Slot::Numbers},
    {"scale", Field::Scale, Slot::Numbers},
    {"matrix", Field::Matrix, Slot::Numbers},
    {"points", Field::Points, Slot::Points},
    {"normals", Field::Normals, Slot::Normals},
    {"uvSets", Field::UVSets, Slot::UVSets},
    {"currentUVSet", Field::CurrentUVSet, Slot::Text},
    {"polygons", Field::Polygons, Slot::Polygons},
    {"fileTextureName", Field::FileTextureName, Slot::Text},
    {"members", Field::Members, Slot::Members},
    {"intermediateObject", Field::IntermediateObject, Slot::Flag},
};
const FieldName kUVSetFields[] = {{"name", Field::SetName, Slot::Text},
                                  {"uvs", Field::SetUVs, Slot::UVs}};
const FieldName kPolygonFields[] = {{"vertices", Field::Vertices, Slot::Indices},
                                    {"normals", Field::CornerNormals, Slot::Indices},
                                    {"uvs", Field::CornerUVs, Slot::UVIndices},
                                    {"uvSets", Field::CornerUVSets, Slot::PolygonUVSets}};
const FieldName kMemberFields[] = {{"node", Field::MemberNode, Slot::Text},
                                   {"instance", Field::Instance, Slot::Whole},
                                   {"faces", Field::MemberFaces, Slot::Faces}};

// Returns a row of a static table, so the pointer stays valid, or null for an unknown key.
template <std::size_t N>
const FieldName* findField(const FieldName (&fields)[N], const std::string& key) {
    for (const FieldName& f : fields) {
        if (key == f.name) {
            return &f;
        }
    }
    return nullptr;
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
            // A type other than the four named in this function, such as "lambert", is left with
            // name, type and attributes.
            return (isMeshField(f) && type == "mesh") ||
                   (isTransformField(f) && type == "transform");
    }
}

// A JSON scalar as the parser hands it over.
struct Scalar {
    // The kind says which member holds the value: integer for Integer and, as 0 or 1, for Boolean;
    // whole for Unsigned; text for Float and String.
    enum class Kind { Null, Boolean, Integer, Unsigned, Float, String };
    Kind kind = Kind::Null;
    long long integer = 0;
    unsigned long long whole = 0;
    // Borrowed from the parser for the length of one event; code that keeps the characters copies
    // them.
    const std::string* text = nullptr;  // a float's digits, a string's characters
    bool negativeZero = false;          // the integer 0 written "-0"
};

// One open container. Kept small: a large mesh opens millions of them.
struct Frame {
    // Frames are pushed by open() and popped by close(), so the stack spells out the path from the
    // document to the current value; label() reads that path for messages.
    Slot slot = Slot::Root;
    const char* start = nullptr;  // where it starts; its line is counted only when wanted
    std::size_t items = 0;        // arrays: items so far
    Field field = Field::None;    // objects: the member being read
    unsigned long long seen = 0;  // objects with fixed fields: a bit per field given
};

// An open object whose keys are names of its own (attributes, a polygon's UV sets).
struct FreeKeys {
    // Held in a stack of its own beside the frames, so that the string and the set cost nothing
    // for containers that have no free keys.
    std::string key;             // the member being read
    std::set<std::string> keys;  // the keys given
};

// The node being read, until its object closes.
struct PendingNode {
    // Filled by the events between a node's opening and closing bracket, then checked and handed
    // to the builder by endNode, which resets it. Fields can come in any order, so whatever
    // depends on another field waits here together with its line for a later message.
    std::string name;
    std::string type;
    int line = 0;
    int parentLine = 0;
    std::vector<std::string> parents;
    std::vector<std::pair<Field, int>> fields;  // fields in the order given, with their lines
    host::Transform transform;
    host::MeshData mesh;
    // One line for each polygon opened so far; its size less one is also the index of the polygon
    // being read.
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
    // Paired by position with attributeLines: an entry pushed to one needs a push to the other.
    std::vector<std::pair<std::string, std::variant<std::string, double>>> attributes;
    std::vector<int> attributeLines;
    struct Member {
        std::string mesh;
        // Set when "node" was given, so that an empty name is not taken for a missing one.
        bool named = false;
        unsigned int instance = 0;
        // Left without a value when the member has no "faces", which is not the same as an empty
        // list.
        std::optional<std::vector<unsigned int>> faces;
        int line = 0;
    };
    std::vector<Member> members;
};

// Receives the parser's events and turns them into builder calls in one pass. Opening a container
// pushes a frame, a key sets the top frame's field, a scalar goes where wanted() says, and closing
// checks the container and passes it on, a finished node into the builder. An event that returns
// false stops the parse; the first error stays in error_. Use an object for one document: parse,
// then call finish once, as it moves the result out.
class SceneReader : public nlohmann::json_sax<Json> {
  public:
    // progress is kept as a reference and furthest as a pointer, so both have to outlive the
    // reader. Without a progress function nextReport_ starts at the largest offset, a point the
    // text does not reach, and the empty function is never called.
    SceneReader(const std::string& text, std::string file, const char** furthest, bool triangulate,
                const scenefiles::ReadProgress& progress)
        : begin_(text.data()),
          furthest_(furthest),
          lines_(text.data()),
          file_(std::move(file)),
          progress_(progress),
          size_(text.size()),
          nextReport_(progress ? 0 : std::numeric_limits<std::size_t>::max()) {
        builder_.triangulate(triangulate);
    }

    // The builder's result once the parse has ended, well or not.
    host::SceneResult finish(bool parsed) {
        // A parse that failed without an error recorded by an event still has to end as an error.
        if (!error_ && !parsed) {
            syntax("malformed JSON");
        }
        if (error_) {
            return std::move(*error_);
        }
        host::SceneResult result = std::move(builder_).build();
        // The builder is not told the file name, so its errors get it here.
        if (SceneError* error = result.error()) {
            error->file = file_;
        }
        return result;
    }

    // ---- the parser's events

    bool null() override { return scalar(Scalar{}); }
    bool boolean(bool value) override {
        Scalar s;
        s.kind = Scalar::Kind::Boolean;
        s.integer = value ? 1 : 0;
        return scalar(s);
    }
    bool number_integer(number_integer_t value) override {
        Scalar s;
        s.kind = Scalar::Kind::Integer;
        s.integer = value;
        // The integer 0 has no sign, so for "-0" the sign is looked up in the text itself; real()
        // needs it to give minus zero.
        s.negativeZero = value == 0 && writtenNegative();
        return scalar(s);
    }
    bool number_unsigned(number_unsigned_t value) override {
        Scalar s;
        s.kind = Scalar::Kind::Unsigned;
        s.whole = value;
        return scalar(s);
    }
    // The parsed double is ignored and the digits are kept: a float field rounded from that double
    // could be rounded twice.
    bool number_float(number_float_t /*value*/, const string_t& text) override {
        Scalar s;
        s.kind = Scalar::Kind::Float;
        s.text = &text;
        return scalar(s);
    }
    bool string(string_t& value) override {
        Scalar s;
        s.kind = Scalar::Kind::String;
        s.text = &value;
        return scalar(s);
    }
    bool binary(binary_t& /*value*/) override { return syntax("binary data is not JSON"); }
    bool start_object(std::size_t /*size*/) override { return open(false); }
    bool start_array(std::size_t /*size*/) override { return open(true); }
    bool end_object() override { return close(); }
    bool end_array() override { return close(); }
    bool key(string_t& name) override { return member(name); }
    bool parse_error(std::size_t /*position*/, const std::string& /*token*/,
                     const nlohmann::detail::exception& error) override {
        return syntax(plainMessage(error.what()));
    }

  private:
    // ---- errors

    // The library's message without its error code and position, which we give ourselves.
    static std::string plainMessage(const std::string& message) {
        std::string text = message;
        if (!text.empty() && text[0] == '[') {
            const auto close = text.find("] ");
            if (close != std::string::npos) {
                text.erase(0, close + 2);
            }
        }
        const auto column = text.find(", column ");
        if (column != std::string::npos) {
            const auto colon = text.find(": ", column);
            if (colon != std::string::npos) {
                text.erase(0, colon + 2);
            }
        }
        return text;
    }

    // furthest_ is one past the last character consumed. Before anything was consumed the start of
    // the text stands in, so the pointer never falls before it.
    const char* lastRead() const { return *furthest_ > begin_ ? *furthest_ - 1 : begin_; }
    int lineNow() { return lines_.lineOf(lastRead()); }
    int lineOf(const Frame& f) { return lines_.lineOf(f.start); }
    // Slots that own an entry in freeKeys_. open(), close() and label() all ask here, which keeps
    // that stack matched to the frames.
    static bool hasFreeKeys(Slot slot) {
        return slot == Slot::Attributes || slot == Slot::PolygonUVSets;
    }

    bool fail(ErrorKind kind, int line, std::string what) {
        // Keeps the first error and ignores later ones. Returning false lets a handler end the
        // parse with a plain return of this call. The node name is empty until "name" has been
        // read.
        if (!error_) {
            error_ = SceneError{kind, file_, line, node_.name, std::move(what)};
        }
        return false;
    }
    bool syntax(const std::string& what) {
        if (!error_) {
            error_ = SceneError{ErrorKind::Syntax, file_, lineNow(), "", "malformed JSON: " + what};
        }
        return false;
    }

    // The parser has read one character past a number unless the text ended there; a number
    // always ends in a digit, which tells the two apart.
    std::string numberText() const {
        const char* end = *furthest_;
        // In "[12, 3]" the parser has taken the comma before it reports 12, so end steps back over
        // it and the loop below walks to the bracket, leaving "12". This works only while the
        // number is the last thing read, that is, during its own event.
        if (end > begin_ && !(end[-1] >= '0' && end[-1] <= '9')) {
            --end;
        }
        const char* start = end;
        const auto numberChar = [](char c) {
            return (c >= '0' && c <= '9') || c == '-' || c == '+' || c == '.' || c == 'e' ||
                   c == 'E';
        };
        while (start > begin_ && numberChar(start[-1])) {
            --start;
        }
        return std::string(start, end);
    }
    bool writtenNegative() const {
        const std::string text = numberText();
        return !text.empty() && text[0] == '-';
    }

    std::string describe(const Scalar& s) const {
        switch (s.kind) {
            case Scalar::Kind::Null:
                return "null";
            case Scalar::Kind::Boolean:
                return "a boolean";
            case Scalar::Kind::String:
                return "a string";
            default:
                // Numbers are quoted as they were written, digits and exponent included.
                return numberText();
        }
    }

    // The words for the value expected at the top of the stack, and for what it is.
    std::string label(std::size_t depth) const;
    std::string label() const { return label(stack_.size()); }
    std::string containerLabel() const { return label(stack_.size() - 1); }
    static const char* expected(Slot slot);
    bool wrongType(const std::string& got) {
        // Works on the stack as it stands, so it has to be called before a frame for the rejected
        // value is pushed.
        const Slot want = wanted();
        return fail(ErrorKind::Schema, lineNow(),
                    label() + ": expected " + expectedHere(want) + ", got " + got);
    }
    // A list of numbers says how many.
    std::string expectedHere(Slot want) const {
        if (want != Slot::Numbers) {
            return expected(want);
        }
        // Number lists look alike on the stack, so the node's field decides the count; UVSets here
        // means one UV of a set, with 2 numbers.
        switch (nodeField()) {
            case Field::Points:
                return "a list of 3 or 4 numbers";
            case Field::Matrix:
                return "a list of 16 numbers";
            case Field::UVSets:
                return "a list of 2 numbers";
            default:
                return "a list of 3 numbers";
        }
    }

    // ---- where the parser stands

    Slot wanted() const {
        // A list frame gives the slot of its items; an object with fixed fields falls to the
        // default, where the key read last gives it. A node's points go Points, then Numbers, then
        // Number.
        if (stack_.empty()) {
            return Slot::Root;
        }
        const Frame& top = stack_.back();
        switch (top.slot) {
            case Slot::Nodes:
                return Slot::Node;
            case Slot::Parent:
                return Slot::ParentItem;
            case Slot::Numbers:
                return Slot::Number;
            case Slot::Points:
            case Slot::Normals:
            case Slot::UVs:
                return Slot::Numbers;
            case Slot::UVSets:
                return Slot::UVSet;
            case Slot::Polygons:
                return Slot::Polygon;
            case Slot::Indices:
                return Slot::Index;
            case Slot::UVIndices:
                return Slot::UVIndex;
            case Slot::Members:
                return Slot::Member;
            case Slot::Faces:
                return Slot::Whole;
            case Slot::Connections:
                return Slot::Connection;
            case Slot::Connection:
                return Slot::Plug;
            case Slot::Attributes:
                return Slot::AttributeValue;
            case Slot::PolygonUVSets:
                return Slot::UVIndices;
            default:
                return fieldSlot(top.field);
        }
    }

    static Slot fieldSlot(Field field) {
        const auto in = [field](const auto& fields, Slot& slot) {
            for (const FieldName& f : fields) {
                if (f.field == field) {
                    slot = f.slot;
                    return true;
                }
            }
            return false;
        };
        Slot slot = Slot::Text;
        // The chain stops at the first table that has the field and leaves its slot in place.
        in(kRootFields, slot) || in(kNodeFields, slot) || in(kUVSetFields, slot) ||
            in(kPolygonFields, slot) || in(kMemberFields, slot);
        return slot;
    }

    const Frame* frame(std::size_t fromTop) const {
        // 0 is the innermost frame, 1 the container around it; null when the stack is not that
        // deep.
        return stack_.size() > fromTop ? &stack_[stack_.size() - 1 - fromTop] : nullptr;
    }
    // The field of the node being read that the value belongs to.
    Field nodeField() const {
        // Nodes do not nest, so the first Node frame found from the top is the one being read.
        for (auto it = stack_.rbegin(); it != stack_.rend(); ++it) {
            if (it->slot == Slot::Node) {
                return it->field;
            }
        }
        return Field::None;
    }

    // ---- containers

    bool open(bool array) {
        const auto done = static_cast<std::size_t>(*furthest_ - begin_);
        // Progress is told when a container opens, at most once per 65,536 bytes or a
        // two-hundredth of the text, whichever is more: 20,000,000 bytes give steps of at least
        // 100,000, while 1,000,000 bytes give steps of at least 65,536.
        if (done >= nextReport_) {
            progress_(done, size_);
            nextReport_ = done + std::max<std::size_t>(size_ / 200, 1 << 16);
        }
        const Slot want = wanted();
        const bool isArray = want == Slot::Nodes || want == Slot::Numbers || want == Slot::Points ||
                             want == Slot::Normals || want == Slot::UVSets || want == Slot::UVs ||
                             want == Slot::Polygons || want == Slot::Indices ||
                             want == Slot::UVIndices || want == Slot::Members ||
                             want == Slot::Faces || want == Slot::Connections ||
                             want == Slot::Connection || want == Slot::Parent;
        const bool isObject = want == Slot::Root || want == Slot::Node ||
                              want == Slot::Attributes || want == Slot::UVSet ||
                              want == Slot::Polygon || want == Slot::PolygonUVSets ||
                              want == Slot::Member;
        // Counted before the checks, because messages name the current item as items - 1: the
        // first item has to read as 0.
        countItem();
        // Connections have a single message for every wrong shape, so they leave before the
        // general type check.
        if (want == Slot::Plug || (want == Slot::Connection && !array)) {
            return badConnection();
        }
        if ((array && !isArray) || (!array && !isObject)) {
            return wrongType(array ? "a list" : "an object");
        }
        Frame f;
        f.slot = want;
        // The opening bracket was consumed last, so this points at it.
        f.start = lastRead();
        stack_.push_back(f);
        if (hasFreeKeys(want)) {
            freeKeys_.emplace_back();
        }
        switch (want) {
            case Slot::Node:
                node_ = PendingNode{};
                node_.line = lineOf(stack_.back());
                break;
            case Slot::Numbers:
                // One buffer serves all number lists, which works because they do not nest.
                numbers_.clear();
                break;
            case Slot::Polygon:
                node_.vertices.clear();
                node_.normals.clear();
                node_.uvs.clear();
                node_.polygonLines.push_back(lineOf(stack_.back()));
                break;
            case Slot::UVSet:
                node_.mesh.uvSets.emplace_back();
                break;
            case Slot::Member:
                node_.members.emplace_back();
                node_.members.back().line = lineOf(stack_.back());
                break;
            case Slot::Faces:
                // Marks the faces as given even when the list turns out empty.
                node_.members.back().faces.emplace();
                break;
            case Slot::Connection:
                plugs_.clear();
                break;
            case Slot::UVIndices:
                // The new frame is on the stack already, so frame(1) is the container around it. A
                // list inside "uvSets" is stored under its set name with its polygon's index; a
                // polygon's plain "uvs" needs nothing, since its list was cleared when the polygon
                // opened.
                if (frame(1)->slot == Slot::PolygonUVSets) {
                    node_.namedUVs.push_back(PendingNode::NamedUVs{node_.polygonLines.size() - 1,
                                                                   freeKeys_.back().key,
                                                                   {},
                                                                   lineOf(stack_.back())});
                }
                break;
            default:
                break;
        }
        return true;
    }

    // Counts an item of the array at the top, which the value about to be read is.
    void countItem() {
        if (!stack_.empty()) {
            ++stack_.back().items;
        }
    }

    // Handles the container while its frame is still on the stack, because the checks read its
    // items, its fields and its label; the frame goes last, on failure too.
    bool close() {
        Frame& top = stack_.back();
        bool ok = true;
        switch (top.slot) {
            case Slot::Node:
                ok = endNode();
                break;
            case Slot::Numbers:
                ok = endNumbers();
                break;
            case Slot::UVSet:
                // The name is required; a set without "uvs" is let through with empty lists.
                if ((top.seen & bit(Field::SetName)) == 0) {
                    ok =
                        fail(ErrorKind::Schema, lineOf(top), containerLabel() + " has no \"name\"");
                }
                break;
            case Slot::Polygon:
                if ((top.seen & bit(Field::Vertices)) == 0) {
                    ok = fail(ErrorKind::Schema, lineOf(top),
                              containerLabel() + " has no \"vertices\"");
                } else {
                    addPolygon();
                }
                break;
            case Slot::Member:
                if (!node_.members.back().named) {
                    ok =
                        fail(ErrorKind::Schema, lineOf(top), containerLabel() + " has no \"node\"");
                }
                break;
            case Slot::Connection:
                // plugs_ took every text in the list, so the size catches one too few or one too
                // many.
                if (plugs_.size() != 2) {
                    ok = badConnection();
                } else {
                    builder_.connect(plugs_[0], plugs_[1], host::Origin{lineOf(top), 0, {}});
                }
                break;
            default:
                break;
        }
        if (hasFreeKeys(stack_.back().slot)) {
            freeKeys_.pop_back();
        }
        stack_.pop_back();
        return ok;
    }

    bool badConnection() {
        // Called with the connection's own frame on top or, when the entry was not a list, with
        // the list of connections on top. Either way the entry has been counted, so items - 1 is
        // its index.
        const Frame* list = stack_.back().slot == Slot::Connections ? frame(0) : frame(1);
        return fail(ErrorKind::Schema, lineNow(),
                    "connection " + std::to_string(list->items - 1) +
                        ": expected two plugs [\"node.attribute\", \"node.attribute\"]");
    }

    static unsigned long long bit(Field f) { return 1ULL << static_cast<unsigned>(f); }

    // ---- members of objects

    template <std::size_t N>
    bool fixedMember(Frame& top, const FieldName (&fields)[N], const std::string& key) {
        const FieldName* f = findField(fields, key);
        if (f == nullptr) {
            const std::string where = top.slot == Slot::Root ? "" : containerLabel() + ": ";
            return fail(ErrorKind::Schema, lineNow(), where + "unknown field " + inQuotes(key));
        }
        // The parser passes repeated keys on, so they are caught by the bit of the field and
        // reported as a syntax error.
        if ((top.seen & bit(f->field)) != 0) {
            return syntax("field " + inQuotes(key) + " is given twice");
        }
        top.seen |= bit(f->field);
        // From here on wanted() takes the slot of the next value from this field.
        top.field = f->field;
        return true;
    }

    bool member(const std::string& key) {
        Frame& top = stack_.back();
        switch (top.slot) {
            case Slot::Root:
                return fixedMember(top, kRootFields, key);
            case Slot::Node:
                return nodeMember(top, key);
            case Slot::UVSet:
                return fixedMember(top, kUVSetFields, key);
            case Slot::Polygon:
                return fixedMember(top, kPolygonFields, key);
            case Slot::Member:
                return fixedMember(top, kMemberFields, key);
            default:  // attributes, a polygon's UV sets
                // insert reports whether the key was new; there is no bit for keys that are free
                // names.
                if (!freeKeys_.back().keys.insert(key).second) {
                    return syntax("field " + inQuotes(key) + " is given twice");
                }
                freeKeys_.back().key = key;
                top.field = Field::Free;
                return true;
        }
    }

    bool nodeMember(Frame& top, const std::string& key) {
        const FieldName* f = findField(kNodeFields, key);
        const auto unknown = [&]() {
            std::string what = "unknown field " + inQuotes(key);
            if (!node_.type.empty()) {
                what += " for a node of type " + inQuotes(node_.type);
            }
            return fail(ErrorKind::Schema, lineNow(), what);
        };
        // With the type still unknown the field is let through and recorded with its line, and
        // checkFieldsFit judges it when "type" arrives.
        if (f == nullptr || (!node_.type.empty() && !fieldFits(f->field, node_.type))) {
            return unknown();
        }
        if ((top.seen & bit(f->field)) != 0) {
            return syntax("field " + inQuotes(key) + " is given twice");
        }
        if (isTransformField(f->field)) {
            const bool matrix = f->field == Field::Matrix;
            // For "matrix" the loop looks for an earlier translate, rotate or scale and names it;
            // for one of those three it looks for an earlier matrix, the same test on each pass,
            // and names the key just read.
            for (const Field other : {Field::Translate, Field::Rotate, Field::Scale}) {
                if ((matrix && (top.seen & bit(other)) != 0) ||
                    (!matrix && (top.seen & bit(Field::Matrix)) != 0)) {
                    return fail(ErrorKind::Schema, lineNow(),
                                "give either \"matrix\" or " +
                                    inQuotes(matrix ? fieldName(other) : key) + ", not both");
                }
            }
        }
        top.seen |= bit(f->field);
        top.field = f->field;
        node_.fields.emplace_back(f->field, lineNow());
        if (f->field == Field::Parent) {
            node_.parentLine = lineNow();
        }
        return true;
    }

    static std::string fieldName(Field field) {
        for (const FieldName& f : kNodeFields) {
            if (f.field == field) {
                return f.name;
            }
        }
        return "";
    }

    // ---- scalars

    // A number in the precision of the field it fills, rounded once from the decimal text.
    // Non-finite values are written as the texts "nan", "-nan", "inf" and "-inf".
    template <typename Real>
    bool real(const Scalar& s, Real& out) {
        switch (s.kind) {
            case Scalar::Kind::Integer:
                // An integer has no minus zero, so the flag set by number_integer restores it.
                out = s.negativeZero ? -Real(0) : static_cast<Real>(s.integer);
                return true;
            case Scalar::Kind::Unsigned:
                out = static_cast<Real>(s.whole);
                return true;
            case Scalar::Kind::Float: {
                const std::string& text = *s.text;
                // Reads straight into the target type. Going through double first could round a
                // float twice and land one step off.
                const auto done = std::from_chars(text.data(), text.data() + text.size(), out);
                // from_chars leaves out unchanged here, so the C function supplies the value: for
                // a float, 1e39 becomes infinity and 1e-60 zero.
                if (done.ec == std::errc::result_out_of_range) {
                    // Beyond the type's range: what the C library gives, infinity or zero.
                    if constexpr (std::is_same_v<Real, float>) {
                        out = std::strtof(text.c_str(), nullptr);
                    } else {
                        out = std::strtod(text.c_str(), nullptr);
                    }
                }
                return true;
            }
            case Scalar::Kind::String: {
                const std::string& text = *s.text;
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
                return wrongType("the text " + inQuotes(text));
            }
            default:
                return wrongType(describe(s));
        }
    }

    // A whole number in [0, limit], for indices and counts.
    bool whole(const Scalar& s, long long low, unsigned long long limit, long long& out) {
        if (s.kind == Scalar::Kind::Integer) {
            // The sign is tested before the cast, as a negative number turned unsigned would look
            // huge. A low bound below zero lets negatives through: with the bounds index() gives,
            // -5 is accepted.
            if (s.integer < low ||
                (s.integer >= 0 && static_cast<unsigned long long>(s.integer) > limit)) {
                return outOfRange(low, limit);
            }
            out = s.integer;
            return true;
        }
        if (s.kind == Scalar::Kind::Unsigned) {
            // low is not looked at here: callers pass 0 or less, and an unsigned value is not
            // below that.
            if (s.whole > limit) {
                return outOfRange(low, limit);
            }
            out = static_cast<long long>(s.whole);
            return true;
        }
        // A number with a fraction or exponent arrives as Float and is refused, 1.0 included.
        return wrongType(describe(s));
    }
    bool outOfRange(long long low, unsigned long long limit) {
        return fail(ErrorKind::IndexRange, lineNow(),
                    label() + ": " + numberText() + " is out of range (" + std::to_string(low) +
                        " to " + std::to_string(limit) + ")");
    }

    bool scalar(const Scalar& s) {
        const Slot want = wanted();
        countItem();
        if (want == Slot::Connection) {
            return badConnection();
        }
        switch (want) {
            case Slot::Text:
                if (s.kind != Scalar::Kind::String) {
                    return wrongType(describe(s));
                }
                return text(*s.text);
            case Slot::Parent:
            case Slot::ParentItem:
                if (s.kind != Scalar::Kind::String) {
                    return wrongType(describe(s));
                }
                // A single parent and a list of them end in the same vector, in the order given.
                node_.parents.push_back(*s.text);
                return true;
            case Slot::AttributeValue:
                return attributeValue(s);
            case Slot::Number: {
                double value = 0.0;
                float single = 0.0f;
                // Normals and UVs are read as floats and widened into the shared buffer; widening
                // is exact, so the cast in endNumbers gives back the same float.
                const bool inFloats = numbersAreFloats();
                if (!(inFloats ? real(s, single) : real(s, value))) {
                    return false;
                }
                // Sixteen is the longest list in use. Further numbers are dropped but still
                // counted in the frame, so endNumbers reports the true length and the buffer stays
                // bounded.
                if (numbers_.size() < 16) {
                    numbers_.push_back(inFloats ? static_cast<double>(single) : value);
                }
                return true;
            }
            case Slot::Index:
            case Slot::UVIndex:
                return index(s, want == Slot::UVIndex);
            case Slot::Whole:
                return memberWhole(s);
            case Slot::Flag:
                if (s.kind != Scalar::Kind::Boolean) {
                    return wrongType(describe(s));
                }
                node_.mesh.intermediateObject = s.integer != 0;
                return true;
            case Slot::Plug:
                if (s.kind != Scalar::Kind::String) {
                    return badConnection();
                }
                plugs_.push_back(*s.text);
                return true;
            default:
                return wrongType(describe(s));
        }
    }

    bool text(const std::string& value) {
        const Frame& top = stack_.back();
        switch (top.field) {
            case Field::Name:
                node_.name = value;
                return true;
            case Field::Type:
                node_.type = value;
                return checkFieldsFit();
            case Field::CurrentUVSet:
                node_.currentUVSet = value;
                node_.currentUVSetLine = lineNow();
                return true;
            case Field::FileTextureName:
                // Becomes an ordinary attribute, as if it had been written under "attributes".
                node_.attributes.emplace_back("fileTextureName", value);
                node_.attributeLines.push_back(lineNow());
                return true;
            case Field::SetName:
                node_.mesh.uvSets.back().name = value;
                return true;
            case Field::MemberNode:
                node_.members.back().mesh = value;
                node_.members.back().named = true;
                return true;
            default:
                return true;
        }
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

    bool attributeValue(const Scalar& s) {
        const std::string& key = freeKeys_.back().key;
        if (s.kind == Scalar::Kind::String) {
            node_.attributes.emplace_back(key, *s.text);
        } else if (s.kind == Scalar::Kind::Integer || s.kind == Scalar::Kind::Unsigned ||
                   s.kind == Scalar::Kind::Float) {
            double number = 0.0;
            // Cannot fail: the text case went its own way above, so the result needs no check.
            real(s, number);
            node_.attributes.emplace_back(key, number);
        } else {
            return wrongType(describe(s));
        }
        node_.attributeLines.push_back(lineNow());
        return true;
    }

    bool numbersAreFloats() const {
        const Field field = nodeField();
        return field == Field::Normals || field == Field::UVSets;
    }

    bool index(const Scalar& s, bool nullable) {
        std::vector<int>* list = indexList();
        if (nullable && s.kind == Scalar::Kind::Null) {
            // -1 stands for a corner without a UV. Negative numbers are refused below, so null is
            // the sole way to get it.
            list->push_back(-1);
            return true;
        }
        if (s.kind != Scalar::Kind::Integer && s.kind != Scalar::Kind::Unsigned) {
            return wrongType(describe(s));
        }
        if (nullable && s.kind == Scalar::Kind::Integer && s.integer < 0) {
            return wrongType(describe(s));  // an unmapped corner is null, not a number
        }
        long long value = 0;
        // Vertex and normal indices may be negative or beyond the lists here; the check covers
        // what fits an int.
        if (!whole(s, std::numeric_limits<int>::min(),
                   static_cast<unsigned long long>(std::numeric_limits<int>::max()), value)) {
            return false;
        }
        list->push_back(static_cast<int>(value));
        return true;
    }

    std::vector<int>* indexList() {
        // frame(0) is the index list, so frame(1) is what holds it: "uvSets" for a named list,
        // otherwise the polygon, whose field tells which list is open.
        if (!node_.namedUVs.empty() && frame(1)->slot == Slot::PolygonUVSets) {
            return &node_.namedUVs.back().indices;
        }
        switch (frame(1)->field) {
            case Field::Vertices:
                return &node_.vertices;
            case Field::CornerNormals:
                return &node_.normals;
            default:
                return &node_.uvs;
        }
    }

    // The polygon just read, into the mesh's arrays; its "uvs" are those of the first set.
    void addPolygon() {
        const host::IndexList uvs(node_.uvs);
        // An empty list is passed as no UV set at all, by the count 0 at the end.
        host::appendPolygon(node_.mesh, node_.vertices, node_.normals, &uvs,
                            node_.uvs.empty() ? 0 : 1);
    }

    bool memberWhole(const Scalar& s) {
        PendingNode::Member& m = node_.members.back();
        long long value = 0;
        // In "faces" the top frame is the list; for "instance" it is the member itself. Faces are
        // limited to the int range and the instance to the unsigned one.
        if (stack_.back().slot == Slot::Faces) {
            if (!whole(s, 0, static_cast<unsigned long long>(std::numeric_limits<int>::max()),
                       value)) {
                return false;
            }
            m.faces->push_back(static_cast<unsigned int>(value));
            return true;
        }
        if (!whole(s, 0, std::numeric_limits<unsigned int>::max(), value)) {
            return false;
        }
        m.instance = static_cast<unsigned int>(value);
        return true;
    }

    // A fixed-length list of numbers is whole: it lands in its field.
    bool endNumbers() {
        const Field field = nodeField();
        const Frame& top = stack_.back();
        // The frame's count, not the size of numbers_, which stops at 16: a matrix of 20 numbers
        // is reported as 20.
        const std::size_t n = top.items;
        const auto counted = [&](std::size_t lo, std::size_t hi) {
            if (n >= lo && n <= hi) {
                return true;
            }
            const std::string want =
                lo == hi ? std::to_string(lo) : std::to_string(lo) + " or " + std::to_string(hi);
            return fail(
                ErrorKind::Schema, lineOf(top),
                containerLabel() + ": expected " + want + " numbers, got " + std::to_string(n));
        };
        const auto three = [&](std::array<double, 3>& out) {
            std::copy(numbers_.begin(), numbers_.begin() + 3, out.begin());
        };
        switch (field) {
            case Field::Translate:
                // The copy takes three numbers without looking, so the count has to be checked
                // first; the comma makes the result true.
                return counted(3, 3) && (three(node_.transform.translate), true);
            case Field::Rotate:
                return counted(3, 3) && (three(node_.transform.rotate), true);
            case Field::Scale:
                return counted(3, 3) && (three(node_.transform.scale), true);
            case Field::Matrix: {
                if (!counted(16, 16)) {
                    return false;
                }
                std::array<double, 16> m{};
                std::copy(numbers_.begin(), numbers_.end(), m.begin());
                node_.transform.matrix = m;
                return true;
            }
            case Field::Points:
                if (!counted(3, 4)) {
                    return false;
                }
                // A point of three numbers gets 1.0 as its fourth.
                node_.mesh.points.emplace_back(numbers_[0], numbers_[1], numbers_[2],
                                               n == 4 ? numbers_[3] : 1.0);
                return true;
            case Field::Normals:
                if (!counted(3, 3)) {
                    return false;
                }
                node_.mesh.normals.emplace_back(static_cast<float>(numbers_[0]),
                                                static_cast<float>(numbers_[1]),
                                                static_cast<float>(numbers_[2]));
                return true;
            default: {  // a UV
                if (!counted(2, 2)) {
                    return false;
                }
                // open() added this set when its object began, so the last one is the set being
                // read.
                host::UVSet& set = node_.mesh.uvSets.back();
                set.us.push_back(static_cast<float>(numbers_[0]));
                set.vs.push_back(static_cast<float>(numbers_[1]));
                return true;
            }
        }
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

    // Runs when all of the node's fields are known. It checks the required ones, resolves UV set
    // names to indices, then gives the builder the node first and its attributes and members after
    // it. The name is passed without a move, as those later calls use it again.
    bool endNode() {
        const Frame& top = stack_.back();
        const std::string label = "node " + std::to_string(frame(1)->items - 1);
        if ((top.seen & bit(Field::Name)) == 0) {
            return fail(ErrorKind::Schema, lineOf(top), label + " has no \"name\"");
        }
        if ((top.seen & bit(Field::Type)) == 0) {
            return fail(ErrorKind::Schema, lineOf(top), "no \"type\"");
        }
        // The bit catches a "currentUVSet" given as an empty text, which still has to match a set.
        if (!node_.currentUVSet.empty() || (top.seen & bit(Field::CurrentUVSet)) != 0) {
            const auto set = uvSetIndex(node_.currentUVSet);
            if (!set) {
                return fail(
                    ErrorKind::UnknownNode, node_.currentUVSetLine,
                    "\"currentUVSet\": the mesh has no UV set " + inQuotes(node_.currentUVSet));
            }
            node_.mesh.currentUVSet = *set;
        }
        std::map<std::string, std::size_t> sets;
        // Walking down lets the lower index overwrite: with sets 0 and 1 both called "map1" the
        // entry ends as 0. The map spares a search through the sets for each named list.
        for (std::size_t i = node_.mesh.uvSets.size(); i-- > 0;) {
            sets[node_.mesh.uvSets[i].name] = i;  // the first of a name, as uvSetIndex finds
        }
        for (PendingNode::NamedUVs& named : node_.namedUVs) {
            const auto found = sets.find(named.set);
            const std::optional<std::size_t> set =
                found != sets.end() ? std::optional<std::size_t>(found->second) : std::nullopt;
            const std::string polygon = "polygon " + std::to_string(named.polygon);
            if (!set) {
                return fail(ErrorKind::UnknownNode, named.line,
                            polygon + ": the mesh has no UV set " + inQuotes(named.set));
            }
            if (!host::setPolygonUVs(node_.mesh, named.polygon, *set, named.indices)) {
                return fail(ErrorKind::Schema, named.line,
                            polygon + ": UVs of set " + inQuotes(named.set) + " are given twice");
            }
        }

        host::Origin origin{node_.line, node_.parentLine, {}};
        if (node_.type == "transform") {
            builder_.transform(node_.name, std::move(node_.parents), node_.transform, origin);
        } else if (node_.type == "mesh") {
            // Moved because the list has one entry per polygon and is not needed after this.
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
        // Also clears the name, so that an error after this node, in a connection for example,
        // does not carry it.
        node_ = PendingNode{};
        return true;
    }

    const char* begin_;
    const char** furthest_;
    LineCounter lines_;
    std::string file_;
    // Empty until something fails; once set it is not replaced.
    std::optional<SceneError> error_;
    std::vector<Frame> stack_;
    std::vector<FreeKeys> freeKeys_;  // one per open object of free keys, innermost last
    PendingNode node_;
    std::vector<double> numbers_;
    std::vector<std::string> plugs_;
    host::SceneBuilder builder_;
    const scenefiles::ReadProgress& progress_;
    std::size_t size_;
    std::size_t nextReport_;  // offset where progress is told next; the largest when not asked
};

const char* SceneReader::expected(Slot slot) {
    switch (slot) {
        case Slot::Root:
        case Slot::Node:
        case Slot::Attributes:
        case Slot::UVSet:
        case Slot::Polygon:
        case Slot::PolygonUVSets:
        case Slot::Member:
            return "an object";
        case Slot::Nodes:
            return "a list of nodes";
        case Slot::Text:
        case Slot::ParentItem:
            return "a text";
        case Slot::Parent:
            return "a node name or a list of names";
        case Slot::AttributeValue:
            return "a text or a number";
        case Slot::Number:
            return "a number";
        case Slot::Points:
            return "a list of points";
        case Slot::Normals:
            return "a list of normals";
        case Slot::UVSets:
            return "a list of UV sets";
        case Slot::UVs:
            return "a list of UVs";
        case Slot::Polygons:
            return "a list of polygons";
        case Slot::Indices:
        case Slot::UVIndices:
            return "a list of indices";
        case Slot::Index:
            return "an index";
        case Slot::UVIndex:
            return "an index or null";
        case Slot::Members:
            return "a list of members";
        case Slot::Whole:
            return "a whole number";
        case Slot::Flag:
            return "true or false";
        case Slot::Faces:
            return "a list of face indices";
        case Slot::Connections:
            return "a list of connections";
        // These do not reach a message through here: expectedHere words the number lists itself
        // and connections use badConnection.
        case Slot::Numbers:
        case Slot::Connection:
        case Slot::Plug:
            return "a list of numbers";
    }
    return "a value";
}

// Names a place the way a user finds it in the file: "point 3", "\"points\"",
// "polygon 0 \"vertices\" corner 1". depth frames of the stack are taken: all of them name the
// value being read, one fewer the container at the top.
std::string SceneReader::label(std::size_t depth) const {
    // Walks from the document inwards. set() starts the words afresh where the inner place says
    // enough, and add() extends them: the frames down to polygon 0 replace one another, then
    // "vertices" and corner 1 are added.
    std::string words;
    const auto set = [&words](const std::string& part) { words = part; };
    const auto add = [&words](const std::string& part) {
        words += words.empty() ? part : " " + part;
    };
    std::size_t freeKeys = 0;
    for (std::size_t i = 0; i < depth; ++i) {
        const Frame& f = stack_[i];
        // freeKeys_ has entries for frames with free keys alone, so its index moves on only at
        // those; for the others key is not used.
        const std::string& key = hasFreeKeys(f.slot) ? freeKeys_[freeKeys++].key : words;
        const bool last = i + 1 == depth;
        const std::string item = std::to_string(f.items - 1);
        switch (f.slot) {
            case Slot::Root:
                if (f.field != Field::None) {
                    set(inQuotes(f.field == Field::NodeList ? "nodes" : "connections"));
                }
                break;
            case Slot::Nodes:
                set("node " + item);
                break;
            case Slot::Node:
                // The name keeps the node's number in front, as in node 2 "name"; other fields
                // stand alone, and the error's own node name, once read, says where they belong.
                if (f.field == Field::Name) {
                    add("\"name\"");
                } else if (f.field != Field::None) {
                    set(inQuotes(fieldName(f.field)));
                }
                break;
            case Slot::Points:
                set("point " + item);
                break;
            case Slot::Normals:
                set("normal " + item);
                break;
            case Slot::UVSets:
                set("UV set " + item);
                break;
            case Slot::Polygons:
                set("polygon " + item);
                break;
            case Slot::Members:
                set("member " + item);
                break;
            case Slot::Connections:
                set("connection " + item);
                break;
            case Slot::Attributes:
                set("attribute " + inQuotes(key));
                break;
            case Slot::Parent:
                set("\"parent\"");
                break;
            case Slot::Numbers:
                // The numbers of a point are not told apart: a bad one is "point 3". For a normal
                // it is "normal 3 item 1".
                if (i == 0 || stack_[i - 1].slot != Slot::Points) {
                    add("item " + item);
                }
                break;
            case Slot::UVSet:
                // Named only when it is the place itself. With a deeper frame the words go on
                // instead, as in "UV set 0 UV 3".
                if (last) {
                    add(inQuotes(f.field == Field::SetName ? "name" : "uvs"));
                }
                break;
            case Slot::UVs:
                add("UV " + item);
                break;
            case Slot::Polygon:
                if (f.field == Field::Vertices) {
                    add("\"vertices\"");
                } else if (f.field == Field::CornerNormals) {
                    add("\"normals\"");
                } else if (f.field == Field::CornerUVs) {
                    add("\"uvs\"");
                } else if (last) {
                    // When a named set is open inside, the next frame writes the set's name and
                    // this word is left out.
                    add("\"uvSets\"");
                }
                break;
            case Slot::PolygonUVSets:
                add("UV set " + inQuotes(key));
                break;
            case Slot::Indices:
            case Slot::UVIndices:
                add("corner " + item);
                break;
            case Slot::Member:
                if (last) {
                    add(inQuotes(f.field == Field::MemberNode ? "node"
                                 : f.field == Field::Instance ? "instance"
                                                              : "faces"));
                }
                break;
            case Slot::Faces:
                add("face");
                break;
            default:
                break;
        }
    }
    // Empty for the document itself, before a first key.
    return words.empty() ? "the scene" : words;
}

}  // namespace

// Runs one parse: the cursors record how far the text was read in furthest, and the reader looks
// there to place events, which is why all share its address. They all live in this call, so the
// reader cannot outlast the variable it points to.
host::SceneResult parseJsonScene(const std::string& text, const std::string& file, bool triangulate,
                                 const scenefiles::ReadProgress& progress) {
    const char* furthest = text.data();
    SceneReader reader(text, file, &furthest, triangulate, progress);
    Cursor first(text.data(), &furthest);
    Cursor last(text.data() + text.size(), &furthest);
    // False when the text is malformed or an event returned false; finish gives an error in either
    // case.
    const bool parsed = Json::sax_parse(first, last, &reader);
    host::SceneResult result = reader.finish(parsed);
    // Told once more at the end, also after an error, so the last report is the full size.
    if (progress) {
        progress(text.size(), text.size());
    }
    return result;
}

}  // namespace referencejson
