/*
 * Samples the corners of a polygon and merges those that are exactly equal, so that faces refer to
 * shared vertex records. weldPolygon builds three corners, looks each up and appends the ones not
 * found. The lookup goes through WeldIndex, a hash table with linear probing that stores only
 * positions in uniqueVerts, or through a linear scan when the index is not reserved. Both use the
 * same equality test. A record has to be in uniqueVerts before its position is inserted, because
 * the index reads the vertex from there.
 */
#include "extract/Weld.h"

#include <cmath>
#include <cstring>
#include <new>

namespace {

// Normals first: on real meshes they differ between neighbours more often than positions do.
bool fieldsEqual(const ExportVertex& x, const ExportVertex& y) {
    // Compares values, not bytes: a byte comparison would separate +0 from -0, match identical
    // NaNs and take isUnique into account.
    return x.normal.x == y.normal.x && x.normal.y == y.normal.y && x.normal.z == y.normal.z &&
           x.point.x == y.point.x && x.point.y == y.point.y && x.point.z == y.point.z &&
           x.point.w == y.point.w && x.u == y.u && x.v == y.v;
}

bool hasNaN(const ExportVertex& x) {
    return std::isnan(x.normal.x) || std::isnan(x.normal.y) || std::isnan(x.normal.z) ||
           std::isnan(x.point.x) || std::isnan(x.point.y) || std::isnan(x.point.z) ||
           std::isnan(x.point.w) || std::isnan(x.u) || std::isnan(x.v);
}

// Adding +0.0 turns -0.0 into +0.0 and leaves every other value alone, so the two zeros, which
// compare equal, also hash equal.
std::uint64_t bitsOf(double d) {
    d += 0.0;
    std::uint64_t bits;
    std::memcpy(&bits, &d, sizeof bits);
    return bits;
}

std::uint64_t bitsOf(float f) {
    f += 0.0f;
    std::uint32_t bits;
    std::memcpy(&bits, &f, sizeof bits);
    return bits;
}

// Both steps can be undone, so no state is lost between fields. The multiplication carries bits
// only upwards; the shift brings high bits down again. Mixing field by field makes the order
// count, so swapped u and v normally hash differently.
std::uint64_t mix(std::uint64_t h, std::uint64_t bits) {
    h ^= bits;
    h *= 0x9E3779B97F4A7C15ull;
    return h ^ (h >> 29);
}

// Must cover no field that fieldsEqual ignores: equal vertices have to hash equal, or find would
// start its probe in the wrong place.
std::uint64_t hashOf(const ExportVertex& x) {
    std::uint64_t h = 0x243F6A8885A308D3ull;
    h = mix(h, bitsOf(x.normal.x));
    h = mix(h, bitsOf(x.normal.y));
    h = mix(h, bitsOf(x.normal.z));
    h = mix(h, bitsOf(x.point.x));
    h = mix(h, bitsOf(x.point.y));
    h = mix(h, bitsOf(x.point.z));
    h = mix(h, bitsOf(x.point.w));
    h = mix(h, bitsOf(x.u));
    h = mix(h, bitsOf(x.v));
    // Final avalanche so the low bits, which pick the slot, depend on every field.
    h ^= h >> 33;
    h *= 0xFF51AFD7ED558CCDull;
    h ^= h >> 33;
    return h;
}

}  // namespace

bool verticesEqual(const ExportVertex& x, const ExportVertex& y) {
    return fieldsEqual(x, y);
}

std::uint32_t findUniqueVertex(const ExportVertex& corner, const ExportVertex* uniqueVerts,
                               std::uint32_t vertCounter) {
    for (std::uint32_t k = 0; k < vertCounter; ++k) {
        if (verticesEqual(corner, uniqueVerts[k])) {
            return k;
        }
    }
    return kNoVertex;
}

bool WeldIndex::reserve(std::uint32_t maxVertices) {
    // Releases the old table before allocating, so the two never exist together and every failure
    // below leaves the index unreserved.
    slots_.reset();
    mask_ = 0;
    // At most half full, so a probe run stays short and always meets a free slot.
    const std::size_t wanted = 2 * static_cast<std::size_t>(maxVertices);
    // Sizes are powers of two so that a mask can replace the modulo: maxVertices 5 wants 10 slots
    // and gets 16, with mask 15. Starting at 2 leaves a free slot even for 0 or 1 vertices.
    std::size_t size = 2;
    while (size < wanted) {
        // Tested before doubling, so neither the slot count nor its size in bytes can overflow.
        if (size > static_cast<std::size_t>(-1) / 2 / sizeof(std::uint32_t)) {
            return false;
        }
        size *= 2;
    }
    std::unique_ptr<std::uint32_t[]> slots(new (std::nothrow) std::uint32_t[size]);
    if (!slots) {
        return false;
    }
    // The array comes uninitialised; kNoVertex marks a slot as free.
    for (std::size_t i = 0; i < size; ++i) {
        slots[i] = kNoVertex;
    }
    slots_ = std::move(slots);
    mask_ = size - 1;
    return true;
}

void WeldIndex::prefetch(const ExportVertex& corner) const {
    if (slots_) {
        __builtin_prefetch(&slots_[hashOf(corner) & mask_]);
    }
}

// Gives kNoVertex for an unreserved index too, so weldPolygon asks reserved() first.
std::uint32_t WeldIndex::find(const ExportVertex& corner, const ExportVertex* uniqueVerts) const {
    if (!slots_ || hasNaN(corner)) {
        return kNoVertex;
    }
    // Ends at an equal vertex or at the first free slot, whose content is already the answer
    // kNoVertex. With mask 15 the probe goes from slot 15 to 0. It terminates only while a slot is
    // free, so insertions must stay within the reserved maximum.
    for (std::size_t i = hashOf(corner) & mask_;; i = (i + 1) & mask_) {
        const std::uint32_t position = slots_[i];
        if (position == kNoVertex || verticesEqual(corner, uniqueVerts[position])) {
            return position;
        }
    }
}

// Does not look for an equal entry; the caller has just searched with find. A NaN vertex is left
// out, as it would use up a slot no search could match.
void WeldIndex::insert(const ExportVertex* uniqueVerts, std::uint32_t position) {
    const ExportVertex& vertex = uniqueVerts[position];
    if (!slots_ || hasNaN(vertex)) {
        return;
    }
    std::size_t i = hashOf(vertex) & mask_;
    while (slots_[i] != kNoVertex) {
        i = (i + 1) & mask_;
    }
    slots_[i] = position;
}

void weldPolygon(const MItMeshPolygon& faceIterator, const MPointArray& points,
                 const MFloatVectorArray& meshNormals, const MFloatArray& meshUs,
                 const MFloatArray& meshVs, ExportVertex* uniqueVerts, std::uint32_t& vertCounter,
                 ExportFace* faces, WeldIndex& index) {
    ExportVertex vertex[3];
    for (int j = 0; j < 3; ++j) {
        // Indices come from the host; one outside its array samples the default value rather
        // than memory beyond it.
        const int p = faceIterator.vertexIndex(j);
        vertex[j].point = p >= 0 && static_cast<unsigned int>(p) < points.length()
                              ? points[static_cast<unsigned int>(p)]
                              : MPoint::origin;
        const int n = faceIterator.normalIndex(j);
        vertex[j].normal = n >= 0 && static_cast<unsigned int>(n) < meshNormals.length()
                               ? meshNormals[static_cast<unsigned int>(n)]
                               : MFloatVector::zero;
        // An unmapped corner reads 0, 0, not the UV of the corner sampled before it.
        int uv = -1;
        const bool mapped = faceIterator.getUVIndex(j, uv) && uv >= 0 &&
                            static_cast<unsigned int>(uv) < meshUs.length() &&
                            static_cast<unsigned int>(uv) < meshVs.length();
        vertex[j].u = mapped ? meshUs[static_cast<unsigned int>(uv)] : 0.0f;
        vertex[j].v = mapped ? meshVs[static_cast<unsigned int>(uv)] : 0.0f;
    }

    // All three loads start before the first search, so they can overlap.
    for (const ExportVertex& corner : vertex) {
        index.prefetch(corner);
    }
    std::uint32_t position[3];
    // Corners are welded one after another so that a later one can find an earlier one. With
    // vertCounter at 10 and three new corners of which 0 and 2 are equal, the positions are 10,
    // 11, 10 and vertCounter ends at 12.
    for (int j = 0; j < 3; ++j) {
        position[j] = index.reserved() ? index.find(vertex[j], uniqueVerts)
                                       : findUniqueVertex(vertex[j], uniqueVerts, vertCounter);
        // Set before the copy below, so the stored record carries the flag as well.
        vertex[j].isUnique = position[j] == kNoVertex;
        if (vertex[j].isUnique) {
            position[j] = vertCounter;
            uniqueVerts[vertCounter] = vertex[j];
            index.insert(uniqueVerts, vertCounter);
            ++vertCounter;
        }
    }

    // Placed by the polygon's own index, not by the order of calls.
    ExportFace& face = faces[faceIterator.index()];
    face.a = position[0];
    face.b = position[1];
    face.c = position[2];
}
