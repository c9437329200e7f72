#pragma once
// The weld's equality rule, the plain scan that defines which vertex a corner welds to, and
// WeldIndex, the hashed lookup that gives the same answers in far fewer steps.
#include <cstddef>
#include <cstdint>

#include "extract/ExportTables.h"
#include "platform/Prefetch.h"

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
// kNoVertex. A plain linear scan: what the weld means, and what it does when the index cannot be
// had.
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
    // (and holds nothing) when the memory cannot be had. The tables never take more than
    // mostBytes: a growth beyond it fails as one whose memory cannot be had.
    bool reserve(std::uint32_t maxVertices, std::size_t mostBytes = static_cast<std::size_t>(-1));
    // False before reserve, and from the moment the table could not grow (see insert).
    bool reserved() const { return slots_ != nullptr; }
    // The hash of corner's compared fields (-0 hashes as +0), which the calls below take.
    static std::uint64_t hashOf(const ExportVertex& corner);
    // Starts loading what the search for hash reads beyond the recent table (the filter's byte and
    // the slot where the probe begins), unless the recent table looks like holding it, so that
    // searches made a little later find them in cache. Changes nothing. Always inlined: a
    // function that does nothing but load and prefetch counts as free of effects, and calls to it
    // are dropped.
    TESSARY_ALWAYS_INLINE void prefetch(std::uint64_t hash) const {
        const std::uint64_t tag = std::uint64_t{slotTag(hash)} << 32;
        if (slots_ && (recent_[recentPlace(hash)] & kTagBits) != tag) {
            TESSARY_PREFETCH(&filter_[filterPlace(hash) / 8], 0);
            TESSARY_PREFETCH(&slots_[hash & mask_], 0);
        }
    }
    // Position of the welded vertex equal to corner, or kNoVertex; hash is hashOf(corner). Notes
    // a vertex found as recent.
    std::uint32_t find(const ExportVertex& corner, std::uint64_t hash,
                       const ExportVertex* uniqueVerts);
    // Records that the vertex at position, with hash hashOf(vertex), is new (not equal to any
    // entered before). At most maxVertices entries may be made. False when the table had to grow
    // and could not: the index then holds nothing (reserved() is false), and the vertices
    // entered so far can only be found by the plain scan.
    bool insert(const ExportVertex& vertex, std::uint64_t hash, std::uint32_t position);
    // Bytes the tables take.
    std::size_t bytes() const;
    // What a slot keeps of hash beside the position (its home slot among them): two vertices
    // whose hashes share it are told apart only by comparing the vertices.
    static std::uint32_t slotTag(std::uint64_t hash) { return static_cast<std::uint32_t>(hash); }
    // The recent table's slot for hash, from bits the tag does not hold.
    static std::size_t recentPlace(std::uint64_t hash) {
        return static_cast<std::size_t>(hash >> 40) & kRecentMask;
    }

  private:
    // Slot layout: the hash's low 32 bits in the upper half, position + 1 in the lower, 0 for
    // free.
    static constexpr std::uint64_t kTagBits = 0xFFFFFFFF00000000ull;
    // Recent vertices: 2^15 slots, 256 kB, which stays in the core's own cache. On a grid the
    // next row of polygons meets a vertex a row's worth of insertions after it was entered.
    static constexpr unsigned kRecentBits = 15;
    static constexpr std::size_t kRecentMask = (std::size_t{1} << kRecentBits) - 1;
    // From the tag alone, so that a grown table rebuilds the filter from its slots.
    std::size_t filterPlace(std::uint64_t hash) const {
        return static_cast<std::size_t>((slotTag(hash) * 0x9E3779B97F4A7C15ull) >> filterShift_);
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
    static_assert((kPending & (kPending - 1)) == 0,
                  "the pending ring's place is taken modulo its size, which should be a mask");
    std::uint64_t pending_[kPending] = {};
    std::size_t pendingCount_ = 0;
    std::size_t pendingNext_ = 0;  // where the next one goes (the oldest once full)
    std::size_t mask_ = 0;         // slot count - 1
    std::size_t entries_ = 0;      // placed and pending
    std::size_t maxSlots_ = 0;
    std::size_t mostBytes_ = 0;
};
