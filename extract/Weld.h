#pragma once
// Corner sampling and exact vertex welding.
#include <cstddef>
#include <cstdint>
#include <memory>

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
// equal vertex. Its table is allocated once, for a known maximum number of vertices, and never
// grows. Corners holding a NaN in a compared field are never entered or found.
class WeldIndex {
  public:
    WeldIndex() = default;
    // Allocates room for maxVertices entries, dropping what was entered before; returns false
    // (and holds nothing) when the memory cannot be had.
    bool reserve(std::uint32_t maxVertices);
    bool reserved() const { return slots_ != nullptr; }
    // Starts loading the slot where corner's search begins, so that the three corners of a
    // polygon wait for memory together rather than one after another. Changes nothing.
    void prefetch(const ExportVertex& corner) const;
    // Position of the welded vertex equal to corner, or kNoVertex.
    std::uint32_t find(const ExportVertex& corner, const ExportVertex* uniqueVerts) const;
    // Records that uniqueVerts[position] now holds a new vertex (not equal to any before it).
    // At most maxVertices entries may be made.
    void insert(const ExportVertex* uniqueVerts, std::uint32_t position);

  private:
    std::unique_ptr<std::uint32_t[]> slots_;  // positions in uniqueVerts; kNoVertex when free
    std::size_t mask_ = 0;                    // slot count - 1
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
