/*
 * Decodes the binary mesh layout: three little-endian counts, then one block each of positions,
 * normals, texture coordinates and face indices. viewBinary checks the size against the counts
 * before it points into the blocks, scans the values and returns a view that borrows the caller's
 * bytes. readBinary builds on that view and copies it into a Mesh that owns its data, with bounds
 * from boundsOf. A wrong size yields a report and no view, whereas bad values are reported beside
 * a view that is still returned.
 */
#include <cmath>
#include <cstring>

#include "ReaderInternal.h"

namespace tessary {

namespace {

using detail::problem;

// Three 32-bit counts at offsets 0, 4 and 8; the position block starts right behind them.
constexpr std::uint64_t kHeaderSize = 12;

// Where the host stores values as the file does, a block element is one plain load.
constexpr bool kLittleEndianHost = __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__;

// The copy through memcpy lets p have any alignment and keeps to the aliasing rules, which a cast
// to a word pointer would not.
inline std::uint32_t wordAt(const unsigned char* p) {
    if constexpr (kLittleEndianHost) {
        std::uint32_t v;
        std::memcpy(&v, p, sizeof v);
        return v;
    } else {
        return loadU32(p);
    }
}

// Exponent bits all set mean infinity or NaN. The mask drops the sign, so both infinities match;
// the largest finite float, 0x7F7FFFFF, leaves 0x7F000000 and does not.
inline bool nonFiniteBits(std::uint32_t bits) {
    return (bits & 0x7F800000u) == 0x7F800000u;
}

// The scans below run over every block, so they are written to go at memory speed: four
// words at a time in vector registers (plain C++ vector extensions, no intrinsics) where the
// host stores words as the file does, a plain loop otherwise.
typedef std::uint32_t Words __attribute__((vector_size(16)));

inline Words wordsAt(const unsigned char* p) {
    Words w;
    std::memcpy(&w, p, sizeof w);
    return w;
}

// A vector has no truth value of its own, so its four lanes are folded into two 64-bit halves and
// tested together.
inline bool anyLane(Words w) {
    std::uint64_t halves[2];
    std::memcpy(halves, &w, sizeof halves);
    return (halves[0] | halves[1]) != 0;
}

// True when any of count words is not finite as a float.
bool anyNonFinite(const unsigned char* p, std::size_t count) {
    // Shared by both loops: the vector loop takes whole groups of 16 words and the plain loop goes
    // on from there. With 40 words the first covers 0 to 31 and the second 32 to 39.
    std::size_t k = 0;
    if constexpr (kLittleEndianHost) {
        const Words exponent = {0x7F800000u, 0x7F800000u, 0x7F800000u, 0x7F800000u};
        Words seen = {0, 0, 0, 0};
        for (; k + 16 <= count; k += 16) {
            const Words a = wordsAt(p + 4 * k) & exponent;
            const Words b = wordsAt(p + 4 * k + 16) & exponent;
            const Words c = wordsAt(p + 4 * k + 32) & exponent;
            const Words d = wordsAt(p + 4 * k + 48) & exponent;
            // Comparing vectors gives signed lanes, all ones for a hit and zero otherwise, hence
            // the cast back to Words. Hits only pile up in seen; they are tested once after the
            // loop, so the loop body has no branch.
            seen |= reinterpret_cast<Words>((a == exponent) | (b == exponent) | (c == exponent) |
                                            (d == exponent));
        }
        if (anyLane(seen)) {
            return true;
        }
    }
    for (; k < count; ++k) {
        if (nonFiniteBits(wordAt(p + 4 * k))) {
            return true;
        }
    }
    return false;
}

// True when any of count words is limit or more.
bool anyAtOrAbove(const unsigned char* p, std::size_t count, std::uint32_t limit) {
    std::size_t k = 0;
    if constexpr (kLittleEndianHost) {
        const Words bound = {limit, limit, limit, limit};
        Words seen = {0, 0, 0, 0};
        // Written as k + 16 <= count because count - 16 would wrap for fewer than 16 words. The
        // lanes are unsigned, so 0xFFFFFFFF compares as a huge index and not as -1.
        for (; k + 16 <= count; k += 16) {
            seen |= reinterpret_cast<Words>(
                (wordsAt(p + 4 * k) >= bound) | (wordsAt(p + 4 * k + 16) >= bound) |
                (wordsAt(p + 4 * k + 32) >= bound) | (wordsAt(p + 4 * k + 48) >= bound));
        }
        if (anyLane(seen)) {
            return true;
        }
    }
    for (; k < count; ++k) {
        if (wordAt(p + 4 * k) >= limit) {
            return true;
        }
    }
    return false;
}

// The slow path, taken only when the fast scan saw something: one warning per value.
void reportNonFinite(detail::ReportBuilder& report, const unsigned char* base,
                     std::uint64_t blockOffset, std::size_t perVertex, std::uint32_t vertices,
                     const char* const* names) {
    // The block offset comes apart from base because the reported places count from the start of
    // the file, not of the block.
    const unsigned char* block = base + blockOffset;
    for (std::size_t k = 0; k < perVertex * vertices; ++k) {
        if (nonFiniteBits(wordAt(block + 4 * k))) {
            Problem p = problem(ProblemCode::NonFinite, Severity::Warning, Place::Offset,
                                blockOffset + 4 * k);
            // With three values per vertex, k = 7 is vertex 2 and name 1, the y value.
            p.index = k / perVertex;
            p.subject = names[k % perVertex];
            report.add(std::move(p));
        }
    }
}

const char* const kPositionNames[] = {"position x", "position y", "position z"};
const char* const kNormalNames[] = {"normal x", "normal y", "normal z"};
const char* const kUvNames[] = {"u", "v"};
const char* const kCorners[] = {"a", "b", "c"};

}  // namespace

// The view points into data, so those bytes must stay in place for as long as the view is used.
// Both size checks return early with an error and no view.
BinaryViewResult viewBinary(const void* data, std::size_t size) {
    const auto* bytes = static_cast<const unsigned char*>(data);
    detail::ReportBuilder report;
    BinaryViewResult result;
    // Has to come before the counts are loaded, since they are read from these very bytes.
    if (size < kHeaderSize) {
        Problem p = problem(ProblemCode::Truncated, Severity::Error, Place::Offset, size);
        p.subject = "header";
        p.value = size;
        p.expected = kHeaderSize;
        report.add(std::move(p));
        result.report = report.finish();
        return result;
    }
    BinaryView view;
    view.vertexCount = loadU32(bytes);
    view.faceCount = loadU32(bytes + 4);
    view.textureCount = loadU32(bytes + 8);
    // Widened before multiplying: in 32 bits, 32 * n would wrap from 2^27 vertices on and a short
    // file could match.
    const std::uint64_t n = view.vertexCount;
    const std::uint64_t f = view.faceCount;
    // At most 12 + 44 * (2^32 - 1): no overflow in 64 bits.
    const std::uint64_t expected = kHeaderSize + 32 * n + 12 * f;
    // The exact match is what keeps the block pointers and the scans below inside the buffer.
    // Three vertices and one face need 12 + 96 + 12 = 120 bytes; the texture count adds none.
    if (size != expected) {
        const bool shorter = size < expected;
        // The place is where the data stops in a short file, and the first surplus byte in a long
        // one.
        Problem p = problem(shorter ? ProblemCode::Truncated : ProblemCode::TrailingBytes,
                            Severity::Error, Place::Offset, shorter ? size : expected);
        p.value = size;
        p.expected = expected;
        report.add(std::move(p));
        result.report = report.finish();
        return result;
    }
    // For three vertices the blocks start at bytes 12, 48, 84 and 108.
    view.positions = bytes + kHeaderSize;
    view.normals = view.positions + 12 * n;
    view.uvs = view.normals + 12 * n;
    view.faces = view.uvs + 8 * n;

    // The three float blocks lie back to back, eight words per vertex, so one scan covers them
    // all. Only a hit costs the second walk, block by block, that finds the vertex and the value's
    // name.
    if (anyNonFinite(view.positions, 8 * n)) {
        reportNonFinite(report, bytes, kHeaderSize, 3, view.vertexCount, kPositionNames);
        reportNonFinite(report, bytes, kHeaderSize + 12 * n, 3, view.vertexCount, kNormalNames);
        reportNonFinite(report, bytes, kHeaderSize + 24 * n, 2, view.vertexCount, kUvNames);
    }
    // Valid indices run from 0 to vertexCount - 1, so with no vertices any index is out of range.
    if (anyAtOrAbove(view.faces, 3 * f, view.vertexCount)) {
        const std::uint64_t faceOffset = kHeaderSize + 32 * n;
        for (std::size_t k = 0; k < 3 * f; ++k) {
            const std::uint32_t index = wordAt(view.faces + 4 * k);
            if (index >= view.vertexCount) {
                Problem p = problem(ProblemCode::FaceIndexRange, Severity::Error, Place::Offset,
                                    faceOffset + 4 * k);
                // Three words per face: k = 5 is corner c of face 1.
                p.index = k / 3;
                p.subject = kCorners[k % 3];
                p.value = index;
                p.expected = n;
                report.add(std::move(p));
            }
        }
    }
    // Index errors do not withhold the view, so code that follows the indices has to consult the
    // report first.
    result.view = view;
    result.report = report.finish();
    return result;
}

Bounds boundsOf(const BinaryView& view) {
    // Branch-free: a coordinate that is not finite leaves the bounds as they are.
    float lo[3] = {HUGE_VALF, HUGE_VALF, HUGE_VALF};
    // Inverted infinities let the first finite value on an axis replace both ends. An axis without
    // one keeps lo above hi.
    float hi[3] = {-HUGE_VALF, -HUGE_VALF, -HUGE_VALF};
    for (std::uint32_t i = 0; i < view.vertexCount; ++i) {
        for (int k = 0; k < 3; ++k) {
            const unsigned char* p = view.positions + 12 * std::size_t{i} + 4 * k;
            const std::uint32_t bits = wordAt(p);
            float x;
            std::memcpy(&x, &bits, sizeof x);
            const bool finite = !nonFiniteBits(bits);
            lo[k] = finite && x < lo[k] ? x : lo[k];
            hi[k] = finite && x > hi[k] ? x : hi[k];
        }
    }
    Bounds b;
    // One axis without a finite value is enough to make the whole bounds empty; min and max then
    // keep their defaults.
    b.empty = !(lo[0] <= hi[0] && lo[1] <= hi[1] && lo[2] <= hi[2]);
    if (!b.empty) {
        for (int k = 0; k < 3; ++k) {
            b.min[k] = lo[k];
            b.max[k] = hi[k];
        }
    }
    return b;
}

namespace detail {

namespace {

void copyFloats(std::vector<float>& out, const unsigned char* p, std::size_t count) {
    out.resize(count);
    if constexpr (kLittleEndianHost) {
        // An empty vector may have a null data pointer, which memcpy does not accept even for zero
        // bytes.
        if (count != 0) {
            std::memcpy(out.data(), p, 4 * count);
        }
    } else {
        for (std::size_t k = 0; k < count; ++k) {
            out[k] = loadF32(p + 4 * k);
        }
    }
}

}  // namespace

// Goes through viewBinary for all checks, then copies the blocks. The mesh keeps no pointer into
// data.
ReadResult readBinary(const unsigned char* data, std::size_t size) {
    BinaryViewResult viewed = viewBinary(data, size);
    ReadResult result;
    result.kind = FileKind::Binary;
    // Read from the header again because a file of the wrong size has no view, yet its stated
    // counts are still worth returning with the report.
    if (size >= kHeaderSize) {
        result.statedVertices = loadU32(data);
        result.statedFaces = loadU32(data + 4);
        result.statedTextures = loadU32(data + 8);
    }
    result.report = std::move(viewed.report);
    if (!viewed.view) {
        return result;
    }
    const BinaryView& view = *viewed.view;
    const std::size_t n = view.vertexCount;
    const std::size_t f = view.faceCount;
    Mesh mesh;
    mesh.kind = FileKind::Binary;
    mesh.textureCount = view.textureCount;
    copyFloats(mesh.positions, view.positions, 3 * n);
    copyFloats(mesh.normals, view.normals, 3 * n);
    copyFloats(mesh.uvs, view.uvs, 2 * n);
    mesh.indices.resize(3 * f);
    if constexpr (kLittleEndianHost) {
        if (f != 0) {
            std::memcpy(mesh.indices.data(), view.faces, 12 * f);
        }
    } else {
        for (std::size_t k = 0; k < 3 * f; ++k) {
            mesh.indices[k] = loadU32(view.faces + 4 * k);
        }
    }
    // The mesh is delivered even when the report holds index errors or warnings about values.
    mesh.bounds = boundsOf(view);
    result.mesh = std::move(mesh);
    return result;
}

}  // namespace detail

}  // namespace tessary
