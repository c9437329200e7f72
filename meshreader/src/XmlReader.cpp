/*
 * Turns an XML mesh document into a ReadResult holding a mesh, the counts the document states and
 * a report of problems. readXml asks readXmlCanonical first and runs the general reader only when
 * that gives no result. The general reader checks the bytes, builds a pugixml tree and walks the
 * root's children, taking vertices before faces because corner indices are checked against the
 * vertex count. The steps share one report and one readable flag: a missing element or an
 * unparsable number clears the flag, after which the walk goes on reporting but no mesh is handed
 * out.
 */
#include <algorithm>
#include <cmath>
#include <cstring>
#include <pugixml.hpp>

#include "ReaderInternal.h"

namespace tessary::detail {

namespace {

// Lines of a byte offset, counted on from the last one asked for (problems come mostly in
// document order, so the whole count costs one pass at most).
class LineCounter {
  public:
    // The bytes are borrowed, so they must outlive the counter.
    LineCounter(const unsigned char* data, std::size_t size) : data_(data), size_(size) {}
    std::uint64_t line(std::uint64_t offset) {
        // An offset past the data is cut to size, so the end of the document is a legal place to
        // ask for and the counts stay inside the buffer.
        offset = std::min<std::uint64_t>(offset, size_);
        if (offset >= offset_) {
            line_ += static_cast<std::uint64_t>(std::count(data_ + offset_, data_ + offset, '\n'));
        } else {
            line_ -= static_cast<std::uint64_t>(std::count(data_ + offset, data_ + offset_, '\n'));
        }
        offset_ = offset;
        return line_;
    }

  private:
    const unsigned char* data_;
    std::size_t size_;
    // Invariant: line_ is one plus the number of newlines before offset_, so the two must change
    // together.
    std::uint64_t offset_ = 0;
    std::uint64_t line_ = 1;
};

// The order is the one required in the document and also that of MeshChild, which indexes the
// found nodes. The compiler catches a wrong array length in children(), but not an enum that has
// drifted from this list.
const char* const kMeshChildren[] = {"name",        "path",        "numVerts", "numFaces",
                                     "numTextures", "textureList", "vertList", "faceList"};
enum MeshChild {
    kName,
    kPath,
    kNumVerts,
    kNumFaces,
    kNumTextures,
    kTextureList,
    kVertList,
    kFaceList
};
// Slots 0 to 2 are the position, 3 to 5 the normal, 6 and 7 the texture coordinates; vertex()
// splits its values by these positions, and kVertexValueNames must keep the same order.
const char* const kVertexChildren[] = {"vertX",  "vertY",  "vertZ", "vertNX",
                                       "vertNY", "vertNZ", "vertU", "vertV"};
const char* const kVertexValueNames[] = {"position x", "position y", "position z", "normal x",
                                         "normal y",   "normal z",   "u",          "v"};
const char* const kFaceChildren[] = {"faceA", "faceB", "faceC"};
const char* const kCorners[] = {"a", "b", "c"};

bool isText(const pugi::xml_node& node) {
    return node.type() == pugi::node_pcdata || node.type() == pugi::node_cdata;
}

// Good for one read: problems, bounds and the flag accumulate, and the mesh is moved out at the
// end.
class XmlMeshReader {
  public:
    XmlMeshReader(const unsigned char* data, std::size_t size) : lines_(data, size) {}

    std::uint64_t lineOf(const pugi::xml_node& node) {
        const std::ptrdiff_t offset = node.offset_debug();
        return lines_.line(offset < 0 ? 0 : static_cast<std::uint64_t>(offset));
    }

    void report(ProblemCode code, const pugi::xml_node& at, std::string subject) {
        Problem p = problem(code, Severity::Error, Place::Line, lineOf(at));
        p.subject = std::move(subject);
        report_.add(std::move(p));
        // These three codes mean data is absent, so the flag goes down and stays down. An
        // unexpected element is an error too, but leaves the mesh deliverable.
        readable_ = readable_ && code != ProblemCode::MissingElement &&
                    code != ProblemCode::NotANumber && code != ProblemCode::NotAnInteger;
    }

    // Text inside an element that holds only elements.
    void checkNoText(const pugi::xml_node& parent) {
        // With parse_embed_pcdata, text before the first child is stored as the element's own
        // value, not as a node, so a loop over the children would miss it. Whitespace between
        // elements is dropped by the parser and does not count.
        if (parent.value()[0] != '\0') {
            report(ProblemCode::UnexpectedElement, parent, "#text");
        }
    }

    // The children of parent that names lists, in that order, into found; anything else, or
    // out of order, is unexpected; what is not there is missing (reported at the parent).
    // False when one is missing.
    template <std::size_t N>
    bool children(const pugi::xml_node& parent, const char* const (&names)[N],
                  pugi::xml_node (&found)[N]) {
        checkNoText(parent);
        // Slots below next are settled, either found or reported missing; next never moves back.
        std::size_t next = 0;
        bool complete = true;
        for (pugi::xml_node child = parent.first_child(); child; child = child.next_sibling()) {
            if (isText(child)) {
                report(ProblemCode::UnexpectedElement, child, "#text");
                continue;
            }
            if (child.type() != pugi::node_element) {
                continue;
            }
            const char* name = child.name();
            if (next < N && std::strcmp(name, names[next]) == 0) {
                found[next++] = child;
                continue;
            }
            // A later name means those between were skipped. For a face with faceA then faceC,
            // next is 1 and k becomes 2: faceB is reported missing and faceC fills slot 2. A faceB
            // after that is no longer searched for and counts as unexpected, as does a second
            // faceA.
            std::size_t k = next;
            while (k < N && std::strcmp(name, names[k]) != 0) {
                ++k;
            }
            if (k == N) {
                report(ProblemCode::UnexpectedElement, child, name);
                continue;
            }
            for (; next < k; ++next) {
                report(ProblemCode::MissingElement, parent, names[next]);
                complete = false;
            }
            found[next++] = child;
        }
        for (; next < N; ++next) {
            report(ProblemCode::MissingElement, parent, names[next]);
            complete = false;
        }
        // Unexpected children alone do not make this false; the slot of a missing one stays a null
        // node.
        return complete;
    }

    // The text of an element that holds only text.
    const char* textOf(const pugi::xml_node& element) {
        for (pugi::xml_node child = element.first_child(); child; child = child.next_sibling()) {
            if (child.type() == pugi::node_element) {
                report(ProblemCode::UnexpectedElement, child, child.name());
            }
        }
        // child_value looks at the embedded value first, then at text and CDATA children, and
        // gives an empty string, not null, when there is no text.
        return element.child_value();
    }

    bool unsignedOf(const pugi::xml_node& element, std::uint32_t& value) {
        const char* text = textOf(element);
        if (parseUnsigned(text, value)) {
            return true;
        }
        report(ProblemCode::NotAnInteger, element, text);
        return false;
    }

    // The items of a list element: every child must be an item element.
    template <typename Each>
    std::uint64_t items(const pugi::xml_node& list, const char* item, Each each) {
        checkNoText(list);
        // Only matching elements are numbered and counted, so a stray child does not shift the
        // index of the items after it.
        std::uint64_t count = 0;
        for (pugi::xml_node child = list.first_child(); child; child = child.next_sibling()) {
            if (child.type() == pugi::node_element && std::strcmp(child.name(), item) == 0) {
                each(child, count++);
            } else if (child.type() == pugi::node_element) {
                report(ProblemCode::UnexpectedElement, child, child.name());
            } else if (isText(child)) {
                report(ProblemCode::UnexpectedElement, child, "#text");
            }
        }
        return count;
    }

    void vertex(const pugi::xml_node& element, std::uint64_t index) {
        pugi::xml_node fields[8];
        // An incomplete vertex stores nothing, but items() still counts it, so later indices and
        // the range check keep to the document's numbering.
        if (!children(element, kVertexChildren, fields)) {
            return;
        }
        float values[8] = {};
        for (int k = 0; k < 8; ++k) {
            const char* text = textOf(fields[k]);
            double x = 0;
            if (!parseReal(text, x)) {
                report(ProblemCode::NotANumber, fields[k], text);
                // The slot stays zero but is never stored, since the report has cleared readable_;
                // the loop goes on to find further bad values.
                continue;
            }
            // A non-finite value is only a warning: it is kept in the vertex but left out of the
            // bounds. Adding the problem directly, not through report(), leaves readable_ alone.
            if (!std::isfinite(x)) {
                Problem p = problem(ProblemCode::NonFinite, Severity::Warning, Place::Line,
                                    lineOf(fields[k]));
                p.index = index;
                p.subject = kVertexValueNames[k];
                report_.add(std::move(p));
            } else if (k < 3) {
                // Each axis starts on its own first finite value. If the first vertex has an
                // infinite x and a y of 2, y is bounded from 2 while x waits for a later vertex.
                if (!anyBound_[k]) {
                    mesh_.bounds.min[k] = mesh_.bounds.max[k] = x;
                    anyBound_[k] = true;
                } else {
                    mesh_.bounds.min[k] = std::min(mesh_.bounds.min[k], x);
                    mesh_.bounds.max[k] = std::max(mesh_.bounds.max[k], x);
                }
            }
            values[k] = k < 3 ? toFloat(x) : static_cast<float>(x);
        }
        // While the flag holds, every vertex so far was complete, so the arrays grow in step by 3,
        // 3 and 2 floats and a vertex's index here matches its index in the document.
        if (readable_) {
            mesh_.positions.insert(mesh_.positions.end(), values, values + 3);
            mesh_.normals.insert(mesh_.normals.end(), values + 3, values + 6);
            mesh_.uvs.insert(mesh_.uvs.end(), values + 6, values + 8);
        }
    }

    void face(const pugi::xml_node& element, std::uint64_t index, std::uint64_t vertices,
              bool checkRange) {
        pugi::xml_node corners[3];
        if (!children(element, kFaceChildren, corners)) {
            return;
        }
        for (int k = 0; k < 3; ++k) {
            std::uint32_t v = 0;
            if (!unsignedOf(corners[k], v)) {
                continue;
            }
            // Indices count from zero: with 4 vertices, 3 passes and 4 is reported with value 4
            // and expected 4. The flag is untouched, so the index is still stored and a delivered
            // mesh may hold it.
            if (checkRange && v >= vertices) {
                Problem p = problem(ProblemCode::FaceIndexRange, Severity::Error, Place::Line,
                                    lineOf(corners[k]));
                p.index = index;
                p.subject = kCorners[k];
                p.value = v;
                p.expected = vertices;
                report_.add(std::move(p));
            }
            if (readable_) {
                mesh_.indices.push_back(v);
            }
        }
    }

    void count(const pugi::xml_node& element, const char* name, std::uint64_t listed,
               std::optional<std::uint32_t>& stated) {
        // A null node was already reported missing by children().
        if (!element) {
            return;
        }
        std::uint32_t value = 0;
        if (!unsignedOf(element, value)) {
            return;
        }
        // Set before the comparison, so the caller sees the stated number even when it is wrong.
        // For a stated 8 with 7 listed, the problem carries value 8 and expected 7.
        stated = value;
        if (value != listed) {
            Problem p =
                problem(ProblemCode::CountMismatch, Severity::Error, Place::Line, lineOf(element));
            p.subject = name;
            p.value = value;
            p.expected = listed;
            report_.add(std::move(p));
        }
    }

    ReadResult read(const unsigned char* data, std::size_t size) {
        ReadResult result;
        result.kind = FileKind::Xml;
        // A fault found here ends the read before any tree is built, so the report holds just that
        // problem.
        if (std::optional<XmlFault> fault = checkXml(data, size)) {
            Problem p = problem(ProblemCode::XmlMalformed, Severity::Error, Place::Line,
                                lines_.line(fault->offset));
            p.subject = std::move(fault->message);
            report_.add(std::move(p));
            result.report = report_.finish();
            return result;
        }
        pugi::xml_document doc;
        // Comments, declarations and processing instructions are not asked for, so they leave no
        // nodes. Fixing the encoding to UTF-8 avoids a conversion, which keeps node offsets equal
        // to offsets in data, as the line counter needs.
        const unsigned int options =
            pugi::parse_escapes | pugi::parse_cdata | pugi::parse_embed_pcdata;
        const pugi::xml_parse_result parsed =
            doc.load_buffer(data, size, options, pugi::encoding_utf8);
        if (!parsed) {
            // The parser blames the last byte when the data runs out; the place is where it ends.
            const auto offset =
                static_cast<std::uint64_t>(std::max<std::ptrdiff_t>(parsed.offset, 0));
            // For 120 bytes, a parser offset of 119 counts as early and is placed at 120, while an
            // offset of 50 is kept.
            const bool early = offset + 1 >= size;
            Problem p = problem(ProblemCode::XmlMalformed, Severity::Error, Place::Line,
                                lines_.line(early ? size : offset));
            p.subject = early
                            ? std::string("the document ends early (") + parsed.description() + ")"
                            : parsed.description();
            report_.add(std::move(p));
            result.report = report_.finish();
            return result;
        }
        pugi::xml_node root;
        for (pugi::xml_node top = doc.first_child(); top; top = top.next_sibling()) {
            if (top.type() != pugi::node_element) {
                continue;
            }
            // The first element at the top is taken as the root; further ones are reported but do
            // not stop the read.
            if (!root) {
                root = top;
            } else {
                report(ProblemCode::UnexpectedElement, top, top.name());
            }
        }
        if (!root || std::strcmp(root.name(), "mesh") != 0) {
            if (root) {
                report(ProblemCode::UnexpectedElement, root, root.name());
            } else {
                report(ProblemCode::MissingElement, doc, "mesh");
            }
            result.report = report_.finish();
            return result;
        }

        pugi::xml_node parts[8];
        // The result is not needed: missing parts are null and skipped below, and the rest is
        // still read so that one run reports as much as it can.
        children(root, kMeshChildren, parts);
        mesh_.kind = FileKind::Xml;
        if (parts[kName]) {
            mesh_.name = textOf(parts[kName]);
        }
        if (parts[kPath]) {
            mesh_.path = textOf(parts[kPath]);
        }
        std::uint64_t textures = 0;
        if (parts[kTextureList]) {
            textures = items(parts[kTextureList], "texture",
                             [this](const pugi::xml_node& t, std::uint64_t) {
                                 mesh_.textureNames.emplace_back(textOf(t));
                             });
        }
        std::uint64_t vertices = 0;
        if (parts[kVertList]) {
            vertices = items(parts[kVertList], "vertex",
                             [this](const pugi::xml_node& v, std::uint64_t i) { vertex(v, i); });
        }
        std::uint64_t faces = 0;
        if (parts[kFaceList]) {
            // Without a vertList the count is 0 and every corner would be out of range, burying
            // the real problem, which is already reported.
            const bool checkRange = static_cast<bool>(parts[kVertList]);
            faces = items(parts[kFaceList], "face",
                          [this, vertices, checkRange](const pugi::xml_node& f, std::uint64_t j) {
                              face(f, j, vertices, checkRange);
                          });
        }
        // The counts come before the lists in the document but can only be compared once the lists
        // have been walked.
        count(parts[kNumVerts], "numVerts", vertices, result.statedVertices);
        count(parts[kNumFaces], "numFaces", faces, result.statedFaces);
        count(parts[kNumTextures], "numTextures", textures, result.statedTextures);
        if (readable_) {
            // The stated number wins over the list: numTextures 3 with two names gives 3, next to
            // a CountMismatch in the report.
            mesh_.textureCount = result.statedTextures.value_or(
                static_cast<std::uint32_t>(mesh_.textureNames.size()));
            // One axis without a finite value is enough to make the whole box empty.
            mesh_.bounds.empty = !(anyBound_[0] && anyBound_[1] && anyBound_[2]);
            result.mesh = std::move(mesh_);
        }
        result.report = report_.finish();
        return result;
    }

  private:
    LineCounter lines_;
    ReportBuilder report_;
    Mesh mesh_;
    // Once false, never set again; vertex(), face() and read() test it before storing or
    // delivering.
    bool readable_ = true;
    bool anyBound_[3] = {false, false, false};
};

}  // namespace

ReadResult readXmlGeneral(const unsigned char* data, std::size_t size) {
    // The reader needs the same buffer twice, for counting lines and for parsing, and a fresh one
    // per call keeps state from carrying over.
    XmlMeshReader reader(data, size);
    return reader.read(data, size);
}

ReadResult readXml(const unsigned char* data, std::size_t size) {
    std::optional<ReadResult> quick = readXmlCanonical(data, size);
    return quick ? std::move(*quick) : readXmlGeneral(data, size);
}

}  // namespace tessary::detail
