#pragma once
// Corner sampling and exact vertex welding.
#include <cstddef>
#include <cstdint>

#include "extract/ExportTables.h"
#include "host/MFnMesh.h"
#include "host/MGeometry.h"

// Exact field-by-field equality: normal x, y, z (as floats), then point x, y, z, w (as doubles),
// then u, v (as floats), stopping at the first pair that differs. +0 equals -0; a NaN equals
// nothing, itself included. isUnique is not compared.
bool verticesEqual(const ExportVertex& x, const ExportVertex& y);

// The smallest position k below vertCounter with verticesEqual(corner, uniqueVerts[k]), or
// kNoVertex. A plain linear scan; welding itself goes through WeldIndex.
std::uint32_t findUniqueVertex(const ExportVertex& corner, const ExportVertex* uniqueVerts,
                               std::uint32_t vertCounter);

// Hashed lookup over the welded vertices, giving exactly what the linear scan gives: the first
// equal vertex (the only one, as welded vertices are never equal). Each slot keeps 32 bits of
// its vertex's hash beside the position, so a probe loads a vertex record only when those agree.
// The table starts small and doubles as vertices are entered, so that it stays near what the
// welded vertices need however large the mesh's capacity. In front of it sits a small
// direct-mapped table of the vertices entered or found last, which stays in cache: polygons that
// share corners tend to come close together, so most corners are found there without touching
// the large table. Corners holding a NaN in a compared field are never entered or found.
class WeldIndex {
  public:
    WeldIndex() = default;
    // Prepares for up to maxVertices entries, dropping what was entered before; returns false
    // (and holds nothing) when the memory cannot be had.
    bool reserve(std::uint32_t maxVertices);
    // False before reserve, and from the moment the table could not grow: the index then holds
    // nothing and welding falls back to the plain scan, which gives the same tables.
    bool reserved() const { return slots_ != nullptr; }
    // The hash of corner's compared fields (-0 hashes as +0), which the calls below take.
    static std::uint64_t hashOf(const ExportVertex& corner);
    // Starts loading the slot where the search for hash begins, unless the recent table looks
    // like holding it, so that the three corners of a polygon wait for memory together rather
    // than one after another. Changes nothing.
    void prefetch(std::uint64_t hash) const;
    // Position of the welded vertex equal to corner, or kNoVertex; hash is hashOf(corner). Notes
    // a vertex found as recent.
    std::uint32_t find(const ExportVertex& corner, std::uint64_t hash,
                       const ExportVertex* uniqueVerts);
    // Records that the vertex at position, with hash hashOf(vertex), is new (not equal to any
    // entered before). At most maxVertices entries may be made.
    void insert(const ExportVertex& vertex, std::uint64_t hash, std::uint32_t position);
    // Bytes the tables take.
    std::size_t bytes() const;

  private:
    bool grow();
    void drop();
    TableMemory memory_;
    TableMemory recentMemory_;
    // Each slot: the hash's low 32 bits above position + 1; 0 when free.
    std::uint64_t* slots_ = nullptr;
    // Slots alike, at a place picked by other bits of the hash; a later entry replaces one.
    std::uint64_t* recent_ = nullptr;
    std::size_t mask_ = 0;  // slot count - 1
    std::size_t entries_ = 0;
    std::size_t maxSlots_ = 0;
};

// Samples corners 0, 1 and 2 of the polygon faceIterator stands on (world-space position and
// normal, u and v of the current UV set; 0 and 0 for an unmapped corner), welds each into
// uniqueVerts (appending when no equal vertex exists, advancing vertCounter) and sets
// faces[faceIterator.index()] to the three positions. uniqueVerts must have room for three more
// vertices, index must have been reserved for the table's capacity (unreserved, the plain scan is
// used) and faces must have an entry at faceIterator.index(). A corner holding a NaN never welds:
// it is appended each time and its face field is the position it was appended at.
void weldPolygon(const MItMeshPolygon& faceIterator, const MPointArray& points,
                 const MFloatVectorArray& meshNormals, const MFloatArray& meshUs,
                 const MFloatArray& meshVs, ExportVertex* uniqueVerts, std::uint32_t& vertCounter,
                 ExportFace* faces, WeldIndex& index);
