#include "extract/PolygonWelder.h"

#include <cstdint>
#include <new>

#include "platform/Prefetch.h"

namespace {

// How far beyond the stores the welder starts loading their lines, in records. The vertex
// table's end moves by 0 to 3 records a polygon, about 0.7 on a smooth mesh, so 6 records lie
// some eight polygons ahead, about as long as a polygon waits between add and weld; the face
// table's moves by one 12-byte entry a polygon, so 24 entries lie four to five lines ahead and
// each line is asked for some twenty polygons before its first store. At 4M polygons both are
// tables far beyond the cache, and stores that wait for their lines fill the store buffer and
// stall the host calls that follow.
constexpr std::size_t kVerticesAhead = 6;
constexpr std::size_t kFacesAhead = 24;

// Starts loading, to be written, the line bytes beyond at. It may lie past the table's end: the
// address is only computed, and a prefetch never faults.
void prefetchForWrite(const void* at, std::size_t bytes) {
    TESSARY_PREFETCH(reinterpret_cast<const void*>(reinterpret_cast<std::uintptr_t>(at) + bytes),
                     1);
}

}  // namespace

PolygonWelder::PolygonWelder(const MPointArray& points, const MFloatVectorArray& meshNormals,
                             const MFloatArray& meshUs, const MFloatArray& meshVs,
                             ExportVertex* uniqueVerts, std::uint32_t vertCounter,
                             ExportFace* faces, WeldIndex& index)
    : points_(points),
      normals_(meshNormals),
      us_(meshUs),
      vs_(meshVs),
      uniqueVerts_(uniqueVerts),
      vertCounter_(vertCounter),
      faces_(faces),
      index_(index),
      indexed_(index.reserved()) {}

void PolygonWelder::add(const MItMeshPolygon& faceIterator) {
    Waiting& polygon = waiting_[added_ % kWaiting];
    for (int j = 0; j < 3; ++j) {
        // Indices come from the host; one outside its array samples the default value rather
        // than memory beyond it.
        const int p = faceIterator.vertexIndex(j);
        polygon.point[j] = p >= 0 && static_cast<unsigned int>(p) < points_.length() ? p : -1;
        const int n = faceIterator.normalIndex(j);
        polygon.normal[j] = n >= 0 && static_cast<unsigned int>(n) < normals_.length() ? n : -1;
        // An unmapped corner reads 0, 0, not the UV of the corner sampled before it.
        int uv = -1;
        const bool mapped = faceIterator.getUVIndex(j, uv) && uv >= 0 &&
                            static_cast<unsigned int>(uv) < us_.length() &&
                            static_cast<unsigned int>(uv) < vs_.length();
        polygon.uv[j] = mapped ? uv : -1;
        if (polygon.point[j] >= 0) {
            TESSARY_PREFETCH(&points_[static_cast<unsigned int>(p)], 0);
        }
        if (polygon.normal[j] >= 0) {
            TESSARY_PREFETCH(&normals_[static_cast<unsigned int>(n)], 0);
        }
        if (mapped) {
            TESSARY_PREFETCH(&us_[static_cast<unsigned int>(uv)], 0);
            TESSARY_PREFETCH(&vs_[static_cast<unsigned int>(uv)], 0);
        }
    }
    polygon.face = faceIterator.index();
    ++added_;
    if (added_ - sampled_ > kSampleBehind) {
        sample(waiting_[sampled_++ % kWaiting]);
    }
    if (added_ - welded_ > kWeldBehind) {
        weld(waiting_[welded_++ % kWaiting]);
    }
}

std::uint32_t PolygonWelder::finish() {
    while (sampled_ < added_) {
        sample(waiting_[sampled_++ % kWaiting]);
    }
    while (welded_ < added_) {
        weld(waiting_[welded_++ % kWaiting]);
    }
    return vertCounter_;
}

void PolygonWelder::sample(Waiting& polygon) const {
    for (int j = 0; j < 3; ++j) {
        ExportVertex& vertex = polygon.vertex[j];
        vertex.point = polygon.point[j] >= 0 ? points_[static_cast<unsigned int>(polygon.point[j])]
                                             : MPoint::origin;
        vertex.normal = polygon.normal[j] >= 0
                            ? normals_[static_cast<unsigned int>(polygon.normal[j])]
                            : MFloatVector::zero;
        const bool mapped = polygon.uv[j] >= 0;
        vertex.u = mapped ? us_[static_cast<unsigned int>(polygon.uv[j])] : 0.0f;
        vertex.v = mapped ? vs_[static_cast<unsigned int>(polygon.uv[j])] : 0.0f;
    }
    if (indexed_) {
        for (int j = 0; j < 3; ++j) {
            polygon.hash[j] = WeldIndex::hashOf(polygon.vertex[j]);
            index_.prefetch(polygon.hash[j]);
        }
    }
}

std::uint32_t PolygonWelder::append(const ExportVertex& vertex) {
    // The table's room beyond vertCounter holds no records yet: this builds one.
    new (&uniqueVerts_[vertCounter_]) ExportVertex(vertex);
    return vertCounter_++;
}

void PolygonWelder::weld(Waiting& polygon) {
    std::uint32_t position[3];
    int j = 0;
    if (indexed_) {
        for (; j < 3; ++j) {
            ExportVertex& vertex = polygon.vertex[j];
            position[j] = index_.find(vertex, polygon.hash[j], uniqueVerts_);
            vertex.isUnique = position[j] == kNoVertex;
            if (vertex.isUnique) {
                position[j] = append(vertex);
                if (!index_.insert(vertex, polygon.hash[j], position[j])) {
                    // The index could not grow and holds nothing now: the scan takes over.
                    indexed_ = false;
                    ++j;
                    break;
                }
            }
        }
    }
    for (; j < 3; ++j) {
        ExportVertex& vertex = polygon.vertex[j];
        position[j] = findUniqueVertex(vertex, uniqueVerts_, vertCounter_);
        vertex.isUnique = position[j] == kNoVertex;
        if (vertex.isUnique) {
            position[j] = append(vertex);
        }
    }
    // The lines the next polygons' records go to start loading now.
    prefetchForWrite(uniqueVerts_ + vertCounter_, kVerticesAhead * sizeof(ExportVertex));
    prefetchForWrite(faces_ + polygon.face, kFacesAhead * sizeof(ExportFace));
    ExportFace& face = faces_[polygon.face];
    face.a = position[0];
    face.b = position[1];
    face.c = position[2];
}
