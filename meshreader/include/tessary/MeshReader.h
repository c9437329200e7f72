#pragma once
// Reading Tessary mesh files back: the little-endian binary kind (.mrf) and the XML document.
//
// Every function validates as it reads and never trusts a count or an index from the file: what
// is wrong comes back as a list of problems, each with a stable code, a severity and the place
// (byte offset or line). No function throws for a damaged file; only running out of memory
// raises std::bad_alloc.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#if defined(_WIN32)
#define TESSARY_READER_API
#else
#define TESSARY_READER_API __attribute__((visibility("default")))
#endif

namespace tessary {

// Foreign: the bytes of another format (a glTF asset, a scene, an archive, an empty file), named
// by their signature. Unreadable: a file that could not be opened or read; only a ReadResult
// has this kind.
enum class FileKind { Binary, Xml, Foreign, Unreadable };

enum class Severity { Error, Warning };

enum class ProblemCode {
    CannotRead,         // the file could not be opened or read
    Truncated,          // the binary kind ends before its header or blocks do
    TrailingBytes,      // the binary kind goes on after its last block
    FaceIndexRange,     // a face index at or beyond the vertex count
    NonFinite,          // an infinite or NaN value (legal, hence a warning)
    XmlMalformed,       // not well-formed XML
    UnexpectedElement,  // an element (or text) the document structure does not have there
    MissingElement,     // an element the document structure needs is absent
    NotANumber,         // a real value whose text is not a number
    NotAnInteger,       // a count or index that is not an unsigned 32-bit decimal number
    CountMismatch,      // numVerts, numFaces or numTextures disagrees with its list
    ForeignFile,        // not a mesh file of either kind: another format, or an empty file
};

// Where a problem is: a byte offset into the binary kind, a line (from 1) of the XML kind, or
// nowhere in particular (a file that cannot be read).
enum class Place { None, Offset, Line };

struct Problem {
    ProblemCode code = ProblemCode::CannotRead;
    Severity severity = Severity::Error;
    Place place = Place::None;
    std::uint64_t at = 0;  // the offset or line that place names
    // What the text is made of; which fields a code uses is up to describe().
    std::string subject;      // element name, attribute ("position"), offending text, or a reason
    std::uint64_t index = 0;  // vertex or face number
    std::uint64_t value = 0;  // the value found (index, count, size)
    std::uint64_t expected = 0;  // the limit or the value wanted
};

// The stable short name of a code, e.g. "face-index-range"; the same names as the shared test
// files' manifest uses.
TESSARY_READER_API std::string_view codeName(ProblemCode code);

// One line of text for a problem, e.g. "error at byte 116: face-index-range: face 0 corner c
// is 3, at or beyond the vertex count 3". The only place problem texts are made.
TESSARY_READER_API std::string describe(const Problem& problem);

// Every problem found, in file order. At most kProblemLimit are kept; the rest are only counted
// in omitted, so that a huge damaged file cannot fill memory with reports.
struct Report {
    static constexpr std::size_t kProblemLimit = 1000;
    std::vector<Problem> problems;
    std::uint64_t omitted = 0;
    std::uint64_t errors = 0;    // of all problems, kept or omitted
    std::uint64_t warnings = 0;  // of all problems, kept or omitted
    // True when there is no error (warnings allowed).
    bool valid() const { return errors == 0; }
};

// Bounds of the positions as the file states them (the binary kind's floats, the XML kind's
// values), coordinates that are not finite left out. empty when no finite coordinate was seen.
struct Bounds {
    bool empty = true;
    double min[3] = {0, 0, 0};
    double max[3] = {0, 0, 0};
};

// A little-endian binary block read in place: element k of a block of floats or 32-bit
// unsigned values, whatever the host's byte order or the buffer's alignment.
inline std::uint32_t loadU32(const unsigned char* p) {
    return static_cast<std::uint32_t>(p[0]) | static_cast<std::uint32_t>(p[1]) << 8 |
           static_cast<std::uint32_t>(p[2]) << 16 | static_cast<std::uint32_t>(p[3]) << 24;
}
inline float loadF32(const unsigned char* p) {
    const std::uint32_t bits = loadU32(p);
    float f;
    std::memcpy(&f, &bits, sizeof f);
    return f;
}

// A zero-copy view of a binary file's blocks inside a buffer the caller keeps alive. The
// pointers point into that buffer; nothing is copied. Only a view of a file whose size matches
// its counts is ever made, so every accessor below is in bounds for i < vertexCount and
// j < faceCount (and k < 3, or k < 2 for uv).
struct BinaryView {
    std::uint32_t vertexCount = 0;
    std::uint32_t faceCount = 0;
    std::uint32_t textureCount = 0;
    const unsigned char* positions = nullptr;  // 12 bytes per vertex: x, y, z
    const unsigned char* normals = nullptr;    // 12 bytes per vertex: x, y, z
    const unsigned char* uvs = nullptr;        // 8 bytes per vertex: u, v
    const unsigned char* faces = nullptr;      // 12 bytes per face: a, b, c

    float position(std::uint32_t i, int k) const {
        return loadF32(positions + 12 * std::size_t{i} + 4 * k);
    }
    float normal(std::uint32_t i, int k) const {
        return loadF32(normals + 12 * std::size_t{i} + 4 * k);
    }
    float uv(std::uint32_t i, int k) const { return loadF32(uvs + 8 * std::size_t{i} + 4 * k); }
    std::uint32_t index(std::uint32_t j, int k) const {
        return loadU32(faces + 12 * std::size_t{j} + 4 * k);
    }
};

// Bounds of a view's positions (see Bounds).
TESSARY_READER_API Bounds boundsOf(const BinaryView& view);

struct BinaryViewResult {
    std::optional<BinaryView> view;  // absent when the size disagrees with the counts
    Report report;
};

// Validates a binary file of size bytes at data and views its blocks in place. The view is
// given whenever the layout is sound (sizes agree), even if a face index is out of range: the
// report says whether the file is valid. data may be null when size is 0.
TESSARY_READER_API BinaryViewResult viewBinary(const void* data, std::size_t size);

// A mesh file loaded into memory of its own.
struct Mesh {
    FileKind kind = FileKind::Binary;
    std::string name;                       // XML kind only: the mesh node's name
    std::string path;                       // XML kind only: its full path
    std::vector<std::string> textureNames;  // XML kind only
    std::uint32_t textureCount = 0;         // the number stated by the file
    std::vector<float> positions;           // 3 per vertex (XML values rounded to float)
    std::vector<float> normals;             // 3 per vertex
    std::vector<float> uvs;                 // 2 per vertex: u, v as in the file
    std::vector<std::uint32_t> indices;     // 3 per face
    Bounds bounds;

    std::uint32_t vertexCount() const { return static_cast<std::uint32_t>(positions.size() / 3); }
    std::uint32_t faceCount() const { return static_cast<std::uint32_t>(indices.size() / 3); }
};

struct ReadResult {
    FileKind kind = FileKind::Binary;
    // Absent when the file cannot be read as a mesh at all (wrong size, malformed XML, a value
    // that is not a number, a missing element). Present with errors in the report when the
    // file could be read but breaks a rule (an index out of range, a count that disagrees).
    std::optional<Mesh> mesh;
    Report report;
    // The counts the file states, where it states them (the binary header, the XML count
    // elements), even when the mesh could not be read.
    std::optional<std::uint32_t> statedVertices, statedFaces, statedTextures;
};

// A file's bytes, mapped read-only into memory where the system allows, read into memory
// otherwise; they stay valid and in place while the object lives, also when it is moved.
class TESSARY_READER_API FileBytes {
  public:
    // Opens the file at path; on failure gives nothing and puts the system's words in reason.
    static std::optional<FileBytes> open(const std::string& path, std::string& reason);
    FileBytes(FileBytes&& other) noexcept;
    FileBytes& operator=(FileBytes&& other) noexcept;
    FileBytes(const FileBytes&) = delete;
    FileBytes& operator=(const FileBytes&) = delete;
    ~FileBytes();
    const unsigned char* data() const { return data_; }
    std::size_t size() const { return size_; }

  private:
    FileBytes() = default;
    void release() noexcept;
    const unsigned char* data_ = nullptr;
    std::size_t size_ = 0;
    bool mapped_ = false;
    std::vector<unsigned char> owned_;
};

// The format that bytes of another kind look like, by their signature: "a glTF binary (.glb)",
// "a glTF JSON document (.gltf)", "a JSON scene", "a JSON document", "an OBJ file (.obj)",
// "a PLY file (.ply)", "an STL file (.stl)", "an FBX file (.fbx)", "a zip archive (.zip)", or
// "an empty file". Empty for anything else, and always for bytes that begin as the XML kind or
// whose size is exactly what their binary header's counts need, so no mesh file is ever named.
TESSARY_READER_API std::string_view foreignFormat(const void* data, std::size_t size);

// Which kind bytes hold: XML when they begin (after an optional byte order mark and white
// space) with "<?xml" or "<mesh"; foreign when foreignFormat names a format; binary otherwise.
TESSARY_READER_API FileKind detectKind(const void* data, std::size_t size);

// Reads and validates a file of the given kind from memory. Foreign gives one ForeignFile
// problem naming the format; Unreadable, one CannotRead problem.
TESSARY_READER_API ReadResult readMesh(const void* data, std::size_t size, FileKind kind);
// Reads and validates a file of the given kind; its kind is detected from its bytes when
// none is given. A file that cannot be read gives one CannotRead problem, and kind Unreadable.
TESSARY_READER_API ReadResult readMeshFile(const std::string& path,
                                           std::optional<FileKind> kind = std::nullopt);

// The text back into a value: the real form's "1.#INF", "-1.#INF", "1.#QNAN", "-1.#QNAN",
// "-1.#IND", and decimal numbers with any exponent ("1e+006"). false for anything else,
// including empty text, signs other than one leading minus, and white space.
TESSARY_READER_API bool parseReal(std::string_view text, double& value);

}  // namespace tessary
