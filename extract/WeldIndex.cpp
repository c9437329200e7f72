#include "extract/WeldIndex.h"

#include <cmath>
#include <cstdint>
#include <cstring>
#include <utility>

namespace {

// Normals first: on real meshes they differ between neighbours more often than positions do.
bool fieldsEqual(const ExportVertex& x, const ExportVertex& y) {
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

// Both halves of the full product, folded: every input bit reaches every output bit.
std::uint64_t fold(std::uint64_t a, std::uint64_t b) {
#ifdef __SIZEOF_INT128__
    __extension__ typedef unsigned __int128 Wide;
    const Wide product = static_cast<Wide>(a) * b;
    return static_cast<std::uint64_t>(product) ^ static_cast<std::uint64_t>(product >> 64);
#else
    std::uint64_t h = (a ^ (b >> 29)) * 0x9E3779B97F4A7C15ull + b;
    return h ^ (h >> 32);
#endif
}

// The same fields as fieldsEqual, every one compared, with no branch between them: on a match,
// which is what a probe that agrees on the hash nearly always finds, all nine are needed anyway.
bool allFieldsEqual(const ExportVertex& x, const ExportVertex& y) {
    const bool normal =
        (x.normal.x == y.normal.x) & (x.normal.y == y.normal.y) & (x.normal.z == y.normal.z);
    const bool point = (x.point.x == y.point.x) & (x.point.y == y.point.y) &
                       (x.point.z == y.point.z) & (x.point.w == y.point.w);
    return normal & point & (x.u == y.u) & (x.v == y.v);
}

// Puts slot into the first free place of its probe run. Slot counts stay at most 2^32, so the
// tag holds every bit of the hash that picks the home slot.
void place(std::uint64_t* slots, std::size_t mask, std::uint64_t slot) {
    std::size_t i = static_cast<std::size_t>(slot >> 32) & mask;
    while (slots[i] != 0) {
        i = (i + 1) & mask;
    }
    slots[i] = slot;
}

// At most this share of the slots in use, so a probe run stays short: with 32 bits of the hash
// in every slot a longer run costs little more than the cache line it already loaded.
constexpr std::size_t kLoadNumerator = 3;
constexpr std::size_t kLoadDenominator = 4;

constexpr std::size_t kFirstSlots = 4096;
// The first table has room for this share of maxVertices: the driver reserves three vertices per
// polygon and a smooth closed mesh welds to about half a vertex per polygon, so most meshes
// never grow the table, and one that welds to fewer leaves the rest of it untouched.
constexpr std::uint64_t kFirstShare = 6;

constexpr std::uint64_t kMostSlots = std::uint64_t{1} << 32;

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

std::size_t WeldIndex::bytes() const {
    return slots_ ? (mask_ + 1 + kRecentMask + 1) * sizeof(std::uint64_t) + (mask_ + 1) : 0;
}

bool WeldIndex::mayHold(std::uint64_t hash) const {
    const std::size_t bit = filterPlace(hash);
    return (filter_[bit / 8] >> (bit % 8) & 1u) != 0;
}

void WeldIndex::flushPending() {
    for (std::size_t k = 0; k < pendingCount_; ++k) {
        place(slots_, mask_, pending_[k]);
    }
    pendingCount_ = 0;
    pendingNext_ = 0;
}

void WeldIndex::drop() {
    memory_ = TableMemory();
    recentMemory_ = TableMemory();
    filterMemory_ = TableMemory();
    slots_ = nullptr;
    recent_ = nullptr;
    filter_ = nullptr;
    pendingCount_ = 0;
    pendingNext_ = 0;
    mask_ = 0;
    entries_ = 0;
}

std::uint64_t WeldIndex::hashOf(const ExportVertex& x) {
    const std::uint64_t normal = bitsOf(x.normal.x) | bitsOf(x.normal.y) << 32;
    const std::uint64_t rest = bitsOf(x.normal.z) | bitsOf(x.u) << 32;
    // Four independent products, so that they overlap in the pipeline.
    const std::uint64_t a =
        fold(bitsOf(x.point.x) ^ 0xA0761D6478BD642Full, bitsOf(x.point.y) ^ 0xE7037ED1A0B428DBull);
    const std::uint64_t b =
        fold(bitsOf(x.point.z) ^ 0x8EBC6AF09C88C6E3ull, bitsOf(x.point.w) ^ 0x589965CC75374CC3ull);
    const std::uint64_t c = fold(normal ^ 0x1D8E4E27C47D124Full, rest ^ 0x9E3779B97F4A7C15ull);
    const std::uint64_t d = bitsOf(x.v) ^ 0xD6E8FEB86659FD93ull;
    return fold(a ^ c ^ 0xCA5A826395121157ull, b ^ d);
}

bool WeldIndex::reserve(std::uint32_t maxVertices, std::size_t mostBytes) {
    drop();
    maxSlots_ = 0;
    mostBytes_ = mostBytes;
    // Enough slots for maxVertices at the load limit, a power of two, at most 2^32 (which still
    // leaves free slots, as maxVertices is below it) and addressable.
    std::uint64_t most = 2;
    while (most < kMostSlots &&
           most * kLoadNumerator < static_cast<std::uint64_t>(maxVertices) * kLoadDenominator) {
        most *= 2;
    }
    if (most > static_cast<std::size_t>(-1) / sizeof(std::uint64_t)) {
        return false;
    }
    std::uint64_t first = kFirstSlots;
    while (first < most && first * kLoadNumerator < static_cast<std::uint64_t>(maxVertices) /
                                                        kFirstShare * kLoadDenominator) {
        first *= 2;
    }
    first = first < most ? first : most;
    memory_ = TableMemory(static_cast<std::size_t>(first), sizeof(std::uint64_t));
    recentMemory_ = TableMemory(kRecentMask + 1, sizeof(std::uint64_t));
    filterMemory_ = TableMemory(static_cast<std::size_t>(first), 1);
    if (!memory_.data() || !recentMemory_.data() || !filterMemory_.data()) {
        drop();
        return false;
    }
    slots_ = static_cast<std::uint64_t*>(memory_.data());
    recent_ = static_cast<std::uint64_t*>(recentMemory_.data());
    filter_ = static_cast<unsigned char*>(filterMemory_.data());
    mask_ = static_cast<std::size_t>(first) - 1;
    filterShift_ = 64 - 3;
    for (std::uint64_t n = first; n > 1; n /= 2) {
        --filterShift_;
    }
    maxSlots_ = static_cast<std::size_t>(most);
    if (bytes() > mostBytes_) {
        drop();
        return false;
    }
    return true;
}

bool WeldIndex::grow() {
    const std::size_t size = 2 * (mask_ + 1);
    if (bytes() + (mask_ + 1) * (sizeof(std::uint64_t) + 1) > mostBytes_) {
        drop();
        return false;
    }
    TableMemory larger(size, sizeof(std::uint64_t));
    TableMemory filter(size, 1);
    auto* const slots = static_cast<std::uint64_t*>(larger.data());
    if (!slots || !filter.data()) {
        drop();
        return false;
    }
    flushPending();
    for (std::size_t i = 0; i <= mask_; ++i) {
        if (slots_[i] != 0) {
            place(slots, size - 1, slots_[i]);
        }
    }
    memory_ = std::move(larger);
    filterMemory_ = std::move(filter);
    slots_ = slots;
    filter_ = static_cast<unsigned char*>(filterMemory_.data());
    mask_ = size - 1;
    --filterShift_;
    for (std::size_t i = 0; i <= mask_; ++i) {
        if (slots_[i] != 0) {
            const std::size_t bit = filterPlace(slots_[i] >> 32);
            filter_[bit / 8] = static_cast<unsigned char>(filter_[bit / 8] | 1u << (bit % 8));
        }
    }
    return true;
}

std::uint32_t WeldIndex::find(const ExportVertex& corner, std::uint64_t hash,
                              const ExportVertex* uniqueVerts) {
    if (!slots_) {
        return kNoVertex;
    }
    const std::uint64_t tag = std::uint64_t{slotTag(hash)} << 32;
    std::uint64_t& recent = recent_[recentPlace(hash)];
    // Welded vertices are never equal, so an equal one found here is the one the table holds.
    if (recent != 0 && (recent & kTagBits) == tag) {
        const std::uint32_t position = static_cast<std::uint32_t>(recent) - 1;
        if (allFieldsEqual(corner, uniqueVerts[position])) {
            return position;
        }
    }
    if (!mayHold(hash)) {
        return kNoVertex;
    }
    for (std::size_t i = hash & mask_;; i = (i + 1) & mask_) {
        const std::uint64_t slot = slots_[i];
        if (slot == 0) {
            break;
        }
        if ((slot & kTagBits) == tag) {
            const std::uint32_t position = static_cast<std::uint32_t>(slot) - 1;
            if (allFieldsEqual(corner, uniqueVerts[position])) {
                recent = slot;
                return position;
            }
        }
    }
    for (std::size_t k = 0; k < pendingCount_; ++k) {
        const std::uint64_t slot = pending_[k];
        if ((slot & kTagBits) == tag) {
            const std::uint32_t position = static_cast<std::uint32_t>(slot) - 1;
            if (allFieldsEqual(corner, uniqueVerts[position])) {
                recent = slot;
                return position;
            }
        }
    }
    return kNoVertex;
}

bool WeldIndex::insert(const ExportVertex& vertex, std::uint64_t hash, std::uint32_t position) {
    if (!slots_) {
        return false;
    }
    if (hasNaN(vertex)) {
        return true;
    }
    const std::size_t size = mask_ + 1;
    if ((entries_ + 1) * kLoadDenominator > size * kLoadNumerator && size < maxSlots_ && !grow()) {
        return false;
    }
    const std::uint64_t slot =
        std::uint64_t{slotTag(hash)} << 32 | (static_cast<std::uint64_t>(position) + 1);
    const std::size_t bit = filterPlace(hash);
    filter_[bit / 8] = static_cast<unsigned char>(filter_[bit / 8] | 1u << (bit % 8));
    recent_[recentPlace(hash)] = slot;
    if (pendingCount_ == kPending) {
        place(slots_, mask_, pending_[pendingNext_]);
    } else {
        ++pendingCount_;
    }
    pending_[pendingNext_] = slot;
    pendingNext_ = (pendingNext_ + 1) % kPending;
    TESSARY_PREFETCH(&slots_[hash & mask_], 1);
    ++entries_;
    return true;
}
