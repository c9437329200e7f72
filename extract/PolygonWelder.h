#pragma once
// Corner sampling and welding of a mesh's polygons, as the export runs them.
#include <cstddef>
#include <cstdint>

#include "extract/ExportTables.h"
#include "extract/WeldIndex.h"
#include "host/MFnMesh.h"
#include "host/MGeometry.h"

// Takes the polygons of a mesh in the iterator's order and fills the export tables: for each
// polygon, corners 0, 1 and 2 are sampled (world-space position and normal, u and v of the
// current UV set; 0 and 0 for an unmapped corner; the default point or the zero normal for an
// index outside its array) and welded into uniqueVerts, a corner taking the first welded vertex
// equal to it under verticesEqual or else appended as a new one, so that vertices are numbered
// in order of first meeting; the polygon's face entry gets the three positions. A corner holding
// a NaN in a compared field equals nothing: it is appended each time and its face field is the
// position it was appended at.
//
// The work runs a few polygons behind the iterator: the host arrays' entries a polygon's corners
// name, then the index's slots their search reads, start loading while the polygons before it
// are welded, so that a large mesh waits for memory far less. The tables are complete once
// finish() has run.
//
// uniqueVerts needs room for three vertices per polygon added; faces an entry at every index()
// added. The lookup is chosen once, when the welder is made: the index when it is reserved (for
// the table's capacity), else the plain scan, which gives the same tables, much more slowly. An
// index that cannot grow partway leaves the rest of the export to the scan. The arrays, tables
// and index must outlive the welder.
class PolygonWelder {
  public:
    // Welds into uniqueVerts from position vertCounter on.
    PolygonWelder(const MPointArray& points, const MFloatVectorArray& meshNormals,
                  const MFloatArray& meshUs, const MFloatArray& meshVs, ExportVertex* uniqueVerts,
                  std::uint32_t vertCounter, ExportFace* faces, WeldIndex& index);
    // Takes the polygon faceIterator stands on, with these host calls in this order:
    // vertexIndex, normalIndex and getUVIndex of corners 0, 1 and 2, then index. It does not move
    // the iterator. Its face entry is set by a later add or by finish.
    void add(const MItMeshPolygon& faceIterator);
    // Welds the polygons still waiting; returns the vertex count.
    std::uint32_t finish();

  private:
    struct Waiting {
        int point[3];   // -1: the default point
        int normal[3];  // -1: the zero normal
        int uv[3];      // -1: unmapped
        int face;
        ExportVertex vertex[3];
        std::uint64_t hash[3];
    };
    void sample(Waiting& polygon) const;
    void weld(Waiting& polygon);
    std::uint32_t append(const ExportVertex& vertex);
    // How many polygons behind the newest one a polygon is sampled, then welded: far enough for
    // its loads to arrive, near enough for them to stay in cache.
    static constexpr std::size_t kSampleBehind = 4;
    static constexpr std::size_t kWeldBehind = 8;
    // The ring the polygons wait in, from add to weld.
    static constexpr std::size_t kWaiting = 16;
    static_assert(kSampleBehind < kWeldBehind,
                  "a polygon is sampled before it is welded, and its slots need time to load");
    static_assert(kWeldBehind < kWaiting,
                  "a polygon's place in the ring is taken again only once it is welded");
    static_assert((kWaiting & (kWaiting - 1)) == 0,
                  "a polygon's place is its count modulo the ring's size, which should be a mask");
    const MPointArray& points_;
    const MFloatVectorArray& normals_;
    const MFloatArray& us_;
    const MFloatArray& vs_;
    ExportVertex* uniqueVerts_;
    std::uint32_t vertCounter_;
    ExportFace* faces_;
    WeldIndex& index_;
    bool indexed_;  // false: the plain scan
    std::size_t added_ = 0;
    std::size_t sampled_ = 0;
    std::size_t welded_ = 0;
    Waiting waiting_[kWaiting];
};
