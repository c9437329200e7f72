/*
 * Turns the result of an import into one stream of bytes and back again. Encoding runs the same
 * Encoder twice: first into a sink that only adds up lengths, then, once that total has been sent,
 * into the real sink, with a Choices object carrying the first run's decisions into the second.
 * Decoding reads the total and a tag, then lets Decoder follow Encoder field by field while it
 * counts down the bytes still owed. Nothing in the stream names its fields, so a change to what
 * Encoder writes, or in which order, needs the same change in Decoder, including the smallest
 * element sizes it gives to count.
 */
#include "scenefiles/ImportHandOver.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <new>
#include <optional>
#include <stdexcept>
#include <type_traits>
#include <utility>
#include <vector>

#include "platform/PageFiller.h"

namespace scenefiles {
namespace {

using host::SceneError;
using ErrorKind = SceneError::Kind;
using childprocess::ChildInput;

// Native byte order and sizes: both ends are the same program. The form's size comes first, then
// a scene tagged 'S' or an error tagged 'X'; the whole form ends with 'E'. Counts are 64-bit.
constexpr char kScene = 'S';
constexpr char kError = 'X';
constexpr char kEnd = 'E';
// The two forms of a corner list: '=' stands alone for a copy of the mesh's vertices, 'l' is
// followed by a count and the indices.
constexpr char kSameAsVertices = '=';
constexpr char kList = 'l';

// Serves the sizing pass: it adds up the lengths and leaves the data unread, so the total equals
// what the writing pass sends only if both passes make the same calls.
class CountingSink : public FormSink {
  public:
    void bytes(const void*, std::size_t size) override { total += size; }
    std::uint64_t total = 0;
};

// What the encoding chose by looking at the data (a compact form or the plain one), made in the
// sizing pass and replayed in the writing pass, so that the data is looked at once.
class Choices {
  public:
    // Before replay() this runs decide and records its answer; afterwards decide is not called and
    // the recorded answers come back in order. Both passes must therefore ask the same questions
    // in the same order, which holds as long as the result is unchanged between them; one question
    // more would read past the end of made_.
    template <typename Decide>
    bool operator()(Decide decide) {
        if (replaying_) {
            return made_[next_++];
        }
        made_.push_back(decide());
        return made_.back();
    }
    void replay() {
        replaying_ = true;
        next_ = 0;
    }

  private:
    std::vector<bool> made_;
    std::size_t next_ = 0;
    bool replaying_ = false;
};

class StringSink : public FormSink {
  public:
    void bytes(const void* data, std::size_t size) override {
        text.append(static_cast<const char*>(data), size);
    }
    std::string text;
};

// Keeps no state between fields, so two runs over an unchanged result give the same bytes. The
// sink, the choices and lent (which may be null) are borrowed and must outlive the encoder.
class Encoder {
  public:
    Encoder(FormSink& sink, Choices& choices, const LentArrays* lent)
        : sink_(sink), choices_(choices), lent_(lent) {}

    // Sends the object's bytes as they lie in memory. The assertion keeps out types such as
    // std::string, whose own bytes would mean nothing in another process.
    template <typename T>
    void value(const T& v) {
        static_assert(std::is_trivially_copyable_v<T>);
        sink_.bytes(&v, sizeof v);
    }
    void count(std::size_t n) { value(static_cast<std::uint64_t>(n)); }
    void text(const std::string& s) {
        count(s.size());
        if (!s.empty()) {
            sink_.bytes(s.data(), s.size());
        }
    }
    // An element count of 8 bytes, then the elements as one block: three ints take 8 + 12 = 20
    // bytes. An empty vector sends its count alone, as its data pointer may be null.
    template <typename T>
    void array(const std::vector<T>& v) {
        count(v.size());
        if (!v.empty()) {
            sink_.bytes(v.data(), v.size() * sizeof(T));
        }
    }

    void scene(const ImportedScene& scene) {
        value(kScene);
        count(scene.nodes.size());
        for (std::size_t i = 0; i < scene.nodes.size(); ++i) {
            const ImportedScene::Node& node = scene.nodes[i];
            // Goes out at the size of the enum's underlying type, while Decoder::scene reads a
            // std::uint8_t here, so NodeKind has to stay one byte wide.
            value(node.kind);
            text(node.type);
            text(node.name);
            text(node.parent);
            if (node.kind == ImportedScene::NodeKind::Transform) {
                value(node.matrix);
            } else if (node.kind == ImportedScene::NodeKind::Mesh) {
                // Lent arrays are found by the node's position in scene.nodes, so the nodes must
                // keep their order from the filling of lent until here. A null answer means that
                // the mesh's own points and normals are written.
                mesh(node.mesh, lent_ != nullptr ? lent_->of(i) : nullptr);
            }
        }
        count(scene.attributes.size());
        for (const ImportedScene::Attribute& a : scene.attributes) {
            text(a.node);
            text(a.name);
            text(a.text);
        }
        count(scene.connections.size());
        for (const auto& [source, destination] : scene.connections) {
            text(source);
            text(destination);
        }
        count(scene.members.size());
        for (const ImportedScene::Member& m : scene.members) {
            text(m.set);
            text(m.mesh);
            // Written as exactly 0 or 1, since the decoder refuses any other value.
            value(static_cast<std::uint8_t>(m.whole ? 1 : 0));
            array(m.faces);
        }
        value(scene.pointsLeftOut);
        value(scene.linesLeftOut);
        count(scene.filesRead.size());
        for (const std::string& file : scene.filesRead) {
            text(file);
        }
        value(kEnd);
    }

    // Sends the kind, the node and the text. The file name stays behind: decodeImport fills in the
    // one its caller gave.
    void error(const SceneError& e) {
        value(kError);
        value(static_cast<std::uint8_t>(e.kind));
        text(e.node);
        text(e.what);
        value(kEnd);
    }

  private:
    // The length of each of a mesh's arrays first, in the order they follow, so that the reader
    // can make room for all of them before the first arrives. A corner list equal to the point
    // indices (every corner its own vertex, as most importers give them) goes as a mark.
    // Points and normals that lent holds go from where they lie, in place of the mesh's own.
    void mesh(const FlatMesh& m, const LentArrays::Mesh* lent) {
        // Points are announced in floats but normals in whole normals: 8 points and 6 normals give
        // 24 and 6, whether lent or the mesh's own. Decoder::makeRoom counts on these units.
        count(lent != nullptr ? floatsIn(lent->points) : 3 * m.points.size());
        count(lent != nullptr ? floatsIn(lent->normals) / 3 : m.normals.size());
        count(m.sizes.size());
        count(m.vertices.size());
        count(m.normalIndices.size());
        count(m.uvSets.size());
        for (const FlatMesh::UVs& set : m.uvSets) {
            count(set.us.size());
            count(set.vs.size());
            count(set.mapped.size());
            count(set.corners.size());
        }
        // Both branches must produce the same layout, as the reader cannot tell them apart: points
        // as a count of floats, normals as a count of triples, each followed by the floats.
        if (lent != nullptr) {
            spans(lent->points, 1);
            spans(lent->normals, 3);
        } else {
            points(m.points);
            array(m.normals);
        }
        array(m.sizes);
        // Has to go before any corner list, because the reader replaces an '=' mark by the
        // vertices it has already taken in.
        array(m.vertices);
        corners(m.normalIndices, m.vertices);
        // Sent a second time: the lengths above only help the reader make room, and this count
        // decides how many sets it reads.
        count(m.uvSets.size());
        for (const FlatMesh::UVs& set : m.uvSets) {
            text(set.name);
            array(set.us);
            array(set.vs);
            array(set.mapped);
            corners(set.corners, m.vertices);
        }
    }
    static std::size_t floatsIn(const std::vector<LentArrays::Span>& pieces) {
        std::size_t floats = 0;
        for (const LentArrays::Span& span : pieces) {
            floats += span.count;
        }
        return floats;
    }
    // An array of floats, floatsPer to an element, passed on from where it lies.
    void spans(const std::vector<LentArrays::Span>& pieces, std::size_t floatsPer) {
        // The total over all spans must be a multiple of floatsPer, or the count would be rounded
        // down and disagree with the bytes that follow. Ten normals in two spans of 12 and 18
        // floats give a count of 10 and 120 bytes.
        count(floatsIn(pieces) / floatsPer);
        for (const LentArrays::Span& span : pieces) {
            if (span.count != 0) {
                sink_.bytes(span.floats, span.count * sizeof(float));
            }
        }
    }
    // As the float triples they were read from.
    void points(const std::vector<MPoint>& points) {
        count(3 * points.size());
        // Holds 1024 whole points, so 2500 points go as pieces of 1024, 1024 and 452. Its size
        // must stay a multiple of 3, since the steps below divide by 3 to count points. The fourth
        // coordinate is not sent; the reader sets it to 1.
        std::array<float, 3 * 1024> piece;
        for (std::size_t done = 0; done < points.size(); done += piece.size() / 3) {
            const std::size_t part = std::min(piece.size() / 3, points.size() - done);
            for (std::size_t k = 0; k < part; ++k) {
                const MPoint& p = points[done + k];
                piece[3 * k] = static_cast<float>(p.x);
                piece[3 * k + 1] = static_cast<float>(p.y);
                piece[3 * k + 2] = static_cast<float>(p.z);
            }
            sink_.bytes(piece.data(), 3 * part * sizeof(float));
        }
    }
    void corners(const std::vector<int>& list, const std::vector<int>& vertices) {
        // Comparing the lists can mean walking through both, so the question goes through choices_
        // and is worked out in the sizing pass alone. For 10,000 corners the mark takes 1 byte in
        // place of 1 + 8 + 40,000. An empty list goes in the plain form, as a count of 0.
        if (choices_([&] { return !list.empty() && list == vertices; })) {
            value(kSameAsVertices);
            return;
        }
        value(kList);
        array(list);
    }

    FormSink& sink_;
    Choices& choices_;
    const LentArrays* lent_;
};

void encodeBody(const ImportResult& result, FormSink& sink, Choices& choices,
                const LentArrays* lent) {
    Encoder encoder(sink, choices, lent);
    if (const ImportedScene* scene = result.scene()) {
        encoder.scene(*scene);
    } else {
        encoder.error(*result.error());
    }
}

// The form's size first, so that the reader can check every count against it.
void encode(const ImportResult& result, FormSink& sink, const LentArrays* lent) {
    CountingSink counter;
    Choices choices;
    encodeBody(result, counter, choices, lent);
    // The total leaves out its own 8 bytes, which matches the decoder: it starts counting after it
    // has read them.
    sink.bytes(&counter.total, sizeof counter.total);
    // Without this the second run would compare the corner lists all over again.
    choices.replay();
    encodeBody(result, sink, choices, lent);
}

// Reads the binary form; the first fault found stops it. No count is trusted beyond the form's
// announced size, so a garbled count cannot ask for more memory than a small multiple of the
// form's own size (a point takes 12 bytes there and 32 in the scene model).
class Decoder {
  public:
    Decoder(ChildInput& input, std::uint64_t size) : input_(input), rest_(size) {}

    const std::string& problem() const { return problem_; }
    bool ok() const { return problem_.empty(); }

    // Fills out without judging what arrived. An enum or a flag is therefore read as a plain
    // integer first, and converted once its range has been checked.
    template <typename T>
    bool value(T& out) {
        static_assert(std::is_trivially_copyable_v<T>);
        return take(&out, sizeof out, "a value");
    }
    // Reads a count and refuses it unless that many elements, at elementSize bytes or more each,
    // can still follow. For elements of varying length elementSize is the least one can take.
    // Dividing rest_ avoids a product that could overflow: with 100 bytes left and 12 to an
    // element, 8 passes and 9 fails. On failure n keeps its old value.
    bool count(std::size_t& n, std::size_t elementSize, const char* what) {
        std::uint64_t raw = 0;
        if (!value(raw)) {
            return false;
        }
        if (raw > rest_ / std::max<std::size_t>(elementSize, 1)) {
            return fail(std::string("a count of ") + what + " runs past the end");
        }
        n = static_cast<std::size_t>(raw);
        return true;
    }
    bool text(std::string& out) {
        std::size_t n = 0;
        if (!count(n, 1, "characters")) {
            return false;
        }
        out.resize(n);
        return take(out.data(), n, "a name");
    }
    template <typename T>
    bool array(std::vector<T>& out, const char* what) {
        static_assert(std::is_trivially_copyable_v<T>);
        std::size_t n = 0;
        if (!count(n, sizeof(T), what)) {
            return false;
        }
        // Filled a piece at a time, so that the new array's pages are touched while the child
        // writes the next piece instead of all of them before the first byte is taken.
        constexpr std::size_t piece = std::max<std::size_t>((256 << 10) / sizeof(T), 1);
        // clear keeps the capacity the vector already has, and after reserve the steps below grow
        // it without moving it. A piece is 256 KiB, or 65,536 ints, so 150,000 ints arrive as
        // 65,536, 65,536 and 18,928.
        out.clear();
        out.reserve(n);
        for (std::size_t done = 0; done < n; done += piece) {
            const std::size_t part = std::min(piece, n - done);
            out.resize(done + part);
            if (!take(out.data() + done, part * sizeof(T), what)) {
                return false;
            }
        }
        return true;
    }
    bool tag(char expected, const char* what) {
        char c = 0;
        if (!value(c)) {
            return false;
        }
        return c == expected || fail(std::string("expected ") + what);
    }
    // The end mark, the announced size and the end of the input must all fall on the same byte. A
    // form whose fields all read well is still refused when its size was announced one byte too
    // large.
    bool end() {
        if (!tag(kEnd, "the end of the form")) {
            return false;
        }
        if (rest_ != 0) {
            return fail("the form is shorter than its announced size");
        }
        return input_.atEnd() || fail("bytes follow the end of the form");
    }
    // Keeps the first message, so that a later failure cannot hide the cause, and returns false so
    // that it can close a chain of conditions.
    bool fail(std::string what) {
        if (problem_.empty()) {
            problem_ = std::move(what);
        }
        return false;
    }

    // Reads the fields in the order Encoder::scene writes them, through to the end of the form.
    // After a false return the scene may be partly filled, and decodeImport drops it.
    bool scene(ImportedScene& scene) {
        std::size_t nodes = 0;
        // The least a node takes is its kind byte and three empty strings of 8 bytes each, 25 in
        // all, so 1000 bytes left allow 40 nodes at most.
        if (!count(nodes, 1 + 3 * sizeof(std::uint64_t), "nodes")) {
            return false;
        }
        for (std::size_t i = 0; i < nodes; ++i) {
            ImportedScene::Node node;
            std::uint8_t kind = 0;
            if (!value(kind)) {
                return false;
            }
            // Checked as a number before the cast. This works as a range check only while Other is
            // the last of the node kinds.
            if (kind > static_cast<std::uint8_t>(ImportedScene::NodeKind::Other)) {
                return fail("a node of no known kind");
            }
            node.kind = static_cast<ImportedScene::NodeKind>(kind);
            if (!text(node.type) || !text(node.name) || !text(node.parent)) {
                return false;
            }
            if (node.kind == ImportedScene::NodeKind::Transform && !value(node.matrix)) {
                return false;
            }
            if (node.kind == ImportedScene::NodeKind::Mesh && !mesh(node.mesh)) {
                return false;
            }
            scene.nodes.push_back(std::move(node));
        }
        std::size_t n = 0;
        if (!count(n, 3 * sizeof(std::uint64_t), "attributes")) {
            return false;
        }
        for (std::size_t i = 0; i < n; ++i) {
            ImportedScene::Attribute a;
            if (!text(a.node) || !text(a.name) || !text(a.text)) {
                return false;
            }
            scene.attributes.push_back(std::move(a));
        }
        if (!count(n, 2 * sizeof(std::uint64_t), "connections")) {
            return false;
        }
        for (std::size_t i = 0; i < n; ++i) {
            std::pair<std::string, std::string> c;
            if (!text(c.first) || !text(c.second)) {
                return false;
            }
            scene.connections.push_back(std::move(c));
        }
        // Two strings and a face list, each with a count of 8 bytes, and the flag byte: at least
        // 25 bytes to a member.
        if (!count(n, 3 * sizeof(std::uint64_t) + 1, "members")) {
            return false;
        }
        for (std::size_t i = 0; i < n; ++i) {
            ImportedScene::Member m;
            std::uint8_t whole = 0;
            if (!text(m.set) || !text(m.mesh) || !value(whole)) {
                return false;
            }
            if (whole > 1) {
                return fail("a member is neither whole nor faces");
            }
            if (!array(m.faces, "faces")) {
                return false;
            }
            m.whole = whole == 1;
            scene.members.push_back(std::move(m));
        }
        if (!value(scene.pointsLeftOut) || !value(scene.linesLeftOut) ||
            !count(n, sizeof(std::uint64_t), "files read")) {
            return false;
        }
        for (std::size_t i = 0; i < n; ++i) {
            std::string file;
            if (!text(file)) {
                return false;
            }
            scene.filesRead.push_back(std::move(file));
        }
        return end();
    }

  private:
    // The one place that lowers rest_. Checking it before the read means that the input is never
    // asked for bytes beyond the announced size. The two messages tell the cases apart: the
    // announced size was used up, or the input ran dry before it. With n of 0 the input is not
    // called, as to may then be null.
    bool take(void* to, std::size_t n, const char* what) {
        if (n > rest_) {
            return fail(std::string("the form ends inside ") + what);
        }
        if (n != 0 && !input_.read(to, n)) {
            return fail(std::string("the bytes end inside ") + what);
        }
        rest_ -= n;
        return true;
    }
    // The lengths a mesh's arrays are announced with: room is made for them and paged in while
    // they arrive. Only a hint: each array's own count still decides, and whether the arrays
    // agree with each other is the builder calls' to check. The arrays the form holds must fit in
    // what is left of it; room for a corner list, which may go as a mark, is no more than the
    // corners.
    bool makeRoom(FlatMesh& m, pagememory::PageFiller& filler) {
        // Lengths in the order Encoder::mesh sends them: floats of the points, normals, polygon
        // sizes, vertices, normal indices.
        std::size_t n[5] = {};
        std::size_t sets = 0;
        for (std::size_t& k : n) {
            if (!count(k, 1, "a mesh's arrays")) {
                return false;
            }
        }
        if (!count(sets, 4 * sizeof(std::uint64_t), "UV sets")) {
            return false;
        }
        // Grown as the lengths are read, so that a garbled count of sets asks for no more.
        std::vector<std::array<std::size_t, 4>> set;
        for (std::size_t s = 0; s < sets; ++s) {
            std::array<std::size_t, 4> lengths{};
            for (std::size_t& k : lengths) {
                if (!count(k, 1, "a UV set's arrays")) {
                    return false;
                }
            }
            set.push_back(lengths);
        }
        // Each array's bytes are taken from what is left of the form, so that no sum can wrap.
        std::uint64_t left = rest_;
        // Sets length elements of size bytes aside if they still fit. With 100 bytes left, 9
        // normals of 12 bytes are refused, because 100 / 12 gives 8; with 8 of them, 4 bytes
        // remain for the next array.
        const auto claim = [&left](std::size_t length, std::uint64_t size) {
            if (length > left / size) {
                return false;
            }
            left -= length * size;
            return true;
        };
        // The corner lists, n[4] and each set's fourth length, are not claimed: one sent as a mark
        // takes a single byte of the form, whatever length was announced.
        bool fits = claim(n[0], 4) && claim(n[1], 12) && claim(n[2], 4) && claim(n[3], 4);
        for (const std::array<std::size_t, 4>& lengths : set) {
            fits = fits && claim(lengths[0], 4) && claim(lengths[1], 4) && claim(lengths[2], 1);
        }
        if (!fits) {
            return fail("a mesh's arrays run past the end");
        }
        filler.add(m.points, n[0] / 3);
        filler.add(m.normals, n[1]);
        filler.add(m.sizes, n[2]);
        filler.add(m.vertices, n[3]);
        // An announced length of 1,000,000 in a mesh of 3,000 corners asks for room for 3,000, an
        // amount the vertices have already been checked for.
        filler.add(m.normalIndices, std::min(n[4], n[3]));
        m.uvSets.resize(sets);
        for (std::size_t s = 0; s < sets; ++s) {
            filler.add(m.uvSets[s].us, set[s][0]);
            filler.add(m.uvSets[s].vs, set[s][1]);
            filler.add(m.uvSets[s].mapped, set[s][2]);
            filler.add(m.uvSets[s].corners, std::min(set[s][3], n[3]));
        }
        filler.start();
        return true;
    }
    bool mesh(FlatMesh& m) {
        // Declared here and not in makeRoom, so that it lives on while the arrays below are read.
        pagememory::PageFiller filler;
        if (!makeRoom(m, filler)) {
            return false;
        }
        if (!points(m.points) || !array(m.normals, "normals") || !array(m.sizes, "polygons") ||
            !array(m.vertices, "corners") ||
            !corners(m.normalIndices, m.vertices, "normal indices")) {
            return false;
        }
        std::size_t sets = 0;
        if (!count(sets, 5 * sizeof(std::uint64_t), "UV sets")) {
            return false;
        }
        m.uvSets.resize(sets);
        for (FlatMesh::UVs& set : m.uvSets) {
            if (!text(set.name) || !array(set.us, "UVs") || !array(set.vs, "UVs") ||
                !array(set.mapped, "mapped polygons") ||
                !corners(set.corners, m.vertices, "UV indices")) {
                return false;
            }
        }
        return true;
    }
    // Float triples, taken a piece at a time into the model's form.
    bool points(std::vector<MPoint>& out) {
        std::size_t n = 0;
        if (!count(n, sizeof(float), "points")) {
            return false;
        }
        if (n % 3 != 0) {
            return fail("the point list is not made of triples");
        }
        out.clear();
        out.reserve(n / 3);
        // 24,576 floats are 8192 points, and n is a multiple of 3 as well, so every piece holds
        // whole points: 30,000 floats arrive as 24,576 and 5,424. A shorter list gets a buffer of
        // just its own length.
        std::vector<float> piece(std::min<std::size_t>(n, 3 * 8192));
        for (std::size_t done = 0; done < n; done += piece.size()) {
            const std::size_t part = std::min(piece.size(), n - done);
            if (!take(piece.data(), part * sizeof(float), "points")) {
                return false;
            }
            for (std::size_t k = 0; k < part; k += 3) {
                out.emplace_back(piece[k], piece[k + 1], piece[k + 2], 1.0);
            }
        }
        return true;
    }
    bool corners(std::vector<int>& list, const std::vector<int>& vertices, const char* what) {
        char form = 0;
        if (!value(form)) {
            return false;
        }
        if (form == kSameAsVertices) {
            // A full copy, so that later code sees no difference between the two forms.
            list = vertices;
            return true;
        }
        return form == kList ? array(list, what) : fail(std::string(what) + " of no known form");
    }

    ChildInput& input_;
    std::uint64_t rest_;
    std::string problem_;
};

// Reads from the caller's bytes without copying them, so they must outlive it. A read delivers all
// n bytes or takes none and returns false.
class StringInput : public ChildInput {
  public:
    explicit StringInput(std::string_view bytes) : rest_(bytes) {}
    bool read(void* to, std::size_t n) override {
        if (n > rest_.size()) {
            return false;
        }
        // memcpy must not be given a null pointer even for 0 bytes, and an empty view or vector
        // may have one.
        if (n != 0) {
            std::memcpy(to, rest_.data(), n);
        }
        rest_.remove_prefix(n);
        return true;
    }
    bool atEnd() override { return rest_.empty(); }

  private:
    std::string_view rest_;
};

}  // namespace

void encodeImport(const ImportResult& result, FormSink& sink, const LentArrays* lent) {
    encode(result, sink, lent);
}

std::string encodeImport(const ImportResult& result) {
    StringSink sink;
    encode(result, sink, nullptr);
    // A member of a local object is not moved by a plain return, so without std::move the whole
    // form would be copied.
    return std::move(sink.text);
}

SceneError garbledAnswer(const std::string& file, const std::string& problem) {
    return SceneError{ErrorKind::Syntax, file, 0, "",
                      "the importer's answer is garbled (" + problem + ")"};
}

ImportResult decodeImport(ChildInput& input, std::uint64_t limit, const std::string& file) {
    std::uint64_t size = 0;
    if (!input.read(&size, sizeof size)) {
        return garbledAnswer(file, "no answer");
    }
    // Refused on the announced size alone, before anything of the body is read.
    if (limit != 0 && size > limit) {
        return garbledAnswer(file,
                             "an answer of " + std::to_string(size) + " bytes, above the limit");
    }
    Decoder decoder(input, size);
    // Stays empty until a scene or an error has been read right through its end, so a form that
    // breaks off halfway yields nothing of what was read.
    std::optional<ImportResult> result;
    char tag = 0;
    try {
        if (decoder.value(tag)) {
            if (tag == kScene) {
                ImportedScene scene;
                if (decoder.scene(scene)) {
                    result = std::move(scene);
                }
            } else if (tag == kError) {
                SceneError error;
                std::uint8_t kind = 0;
                // The chain stops at the first false, and fail returns false, so an unknown kind
                // leaves its message and ends the reading. Unsupported has to stay the last error
                // kind for the comparison to cover them all.
                if (decoder.value(kind) &&
                    (kind <= static_cast<std::uint8_t>(ErrorKind::Unsupported) ||
                     decoder.fail("an error of no known kind")) &&
                    decoder.text(error.node) && decoder.text(error.what) && decoder.end()) {
                    error.kind = static_cast<ErrorKind>(kind);
                    error.file = file;
                    result = std::move(error);
                }
            } else {
                decoder.fail("neither a scene nor an error");
            }
        }
    } catch (const std::bad_alloc&) {
        // Counts are held against the announced size, but that size is itself just a number from
        // the stream, so an allocation can still fail. It then becomes an ordinary error result
        // and does not leave this function as an exception.
        decoder.fail("a count larger than this process's memory");
    } catch (const std::length_error&) {
        // Thrown by the containers when a length is beyond what they could ever hold, before an
        // allocation is tried.
        decoder.fail("a count larger than this process's memory");
    }
    if (!decoder.ok() || !result) {
        return garbledAnswer(file, decoder.problem());
    }
    return std::move(*result);
}

ImportResult decodeImport(std::string_view bytes, const std::string& file) {
    StringInput input(bytes);
    // No limit, as the bytes are in memory already.
    return decodeImport(input, 0, file);
}

}  // namespace scenefiles
