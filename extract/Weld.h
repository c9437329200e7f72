#pragma once
// Corner sampling and exact vertex welding.
#include <cstddef>
#include <cstdint>

#include "extract/ExportTables.h"
#include "host/MFnMesh.h"
#include "host/MGeometry.h"

#if defined(__GNUC__)
#define TESSARY_ALWAYS_INLINE __attribute__((always_inline)) inline
#else
#define TESSARY_ALWAYS_INLINE inline
#endif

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
// The table starts at room for half a vertex per polygon and doubles as vertices are entered, so
// that it stays near what the welded vertices need however large the mesh's capacity. Around it
// sit three small structures that keep most searches in cache: a direct-mapped table of the
// vertices entered or found last (polygons that share corners come close together, so most
// corners are found there), a bit filter that answers most searches for a new vertex (a clear
// bit: no vertex has that hash), and the last few entries, placed only once their slot has had
// time to load. Corners holding a NaN in a compared field are never entered or found.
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
    // Starts loading what the search for hash reads beyond the recent table (the filter's byte and
    // the slot where the probe begins), unless the recent table looks like holding it, so that
    // searches made a little later find them in cache. Changes nothing. Always inlined: a
    // function that does nothing but load and prefetch counts as free of effects, and calls to it
    // are dropped.
    TESSARY_ALWAYS_INLINE void prefetch(std::uint64_t hash) const {
        if (slots_ && (recent_[recentPlace(hash)] & kTagBits) != hash << 32) {
            __builtin_prefetch(&filter_[filterPlace(hash) / 8]);
            __builtin_prefetch(&slots_[hash & mask_]);
        }
    }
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
    // Slot layout: the hash's low 32 bits in the upper half, position + 1 in the lower, 0 for
    // free.
    static constexpr std::uint64_t kTagBits = 0xFFFFFFFF00000000ull;
    // Recent vertices: 2^15 slots, 256 kB, which stays in the core's own cache. On a grid the
    // next row of polygons meets a vertex a row's worth of insertions after it was entered.
    static constexpr unsigned kRecentBits = 15;
    static constexpr std::size_t kRecentMask = (std::size_t{1} << kRecentBits) - 1;
    static std::size_t recentPlace(std::uint64_t hash) {
        return static_cast<std::size_t>(hash >> 40) & kRecentMask;
    }
    // From the tag alone, so that a grown table rebuilds the filter from its slots.
    std::size_t filterPlace(std::uint64_t hash) const {
        return static_cast<std::size_t>(((hash & 0xFFFFFFFFull) * 0x9E3779B97F4A7C15ull) >>
                                        filterShift_);
    }
    bool grow();
    void drop();
    void flushPending();
    bool mayHold(std::uint64_t hash) const;
    TableMemory memory_;
    TableMemory recentMemory_;
    TableMemory filterMemory_;
    // Each slot: the hash's low 32 bits above position + 1; 0 when free.
    std::uint64_t* slots_ = nullptr;
    // Slots alike, at a place picked by other bits of the hash; a later entry replaces one.
    std::uint64_t* recent_ = nullptr;
    // One bit per entry at a place picked by its tag, 8 bits per slot: a clear bit means no
    // entry has that hash, which answers most searches for a new vertex without the large table.
    unsigned char* filter_ = nullptr;
    unsigned filterShift_ = 0;  // 64 - log2 of the filter's bits
    // The latest entries, not yet placed: a slot is placed only when its line, loaded on the way
    // in, has had time to arrive. Searches look here after the large table.
    static constexpr std::size_t kPending = 16;
    std::uint64_t pending_[kPending] = {};
    std::size_t pendingCount_ = 0;
    std::size_t pendingNext_ = 0;  // where the next one goes (the oldest once full)
    std::size_t mask_ = 0;         // slot count - 1
    std::size_t entries_ = 0;      // placed and pending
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

// weldPolygon over a run of polygons, giving the same tables, but a few polygons behind the
// iterator: the host arrays' entries a polygon's corners name, then the index's slots their
// search reads, start loading while the polygons before it are welded, so that a large mesh
// waits for memory far less. The arrays, tables and index must outlive the welder; the tables
// are complete once finish() has run.
class PolygonWelder {
  public:
    // Welds into uniqueVerts from position vertCounter on, under the conditions of weldPolygon.
    PolygonWelder(const MPointArray& points, const MFloatVectorArray& meshNormals,
                  const MFloatArray& meshUs, const MFloatArray& meshVs, ExportVertex* uniqueVerts,
                  std::uint32_t vertCounter, ExportFace* faces, WeldIndex& index);
    // Takes the polygon faceIterator stands on, with the host calls weldPolygon makes, in its
    // order: vertexIndex, normalIndex and getUVIndex of corners 0, 1 and 2, then index. Its face
    // entry is set by a later add or by finish.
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
    // How many polygons behind the newest one a polygon is sampled, then welded: far enough for
    // its loads to arrive, near enough for them to stay in cache.
    static constexpr std::size_t kSampleBehind = 4;
    static constexpr std::size_t kWeldBehind = 8;
    static constexpr std::size_t kWaiting = 16;  // a power of two above kWeldBehind
    const MPointArray& points_;
    const MFloatVectorArray& normals_;
    const MFloatArray& us_;
    const MFloatArray& vs_;
    ExportVertex* uniqueVerts_;
    std::uint32_t vertCounter_;
    ExportFace* faces_;
    WeldIndex& index_;
    std::size_t added_ = 0;
    std::size_t sampled_ = 0;
    std::size_t welded_ = 0;
    Waiting waiting_[kWaiting];
};
