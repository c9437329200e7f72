// Polygons given as lists, appended to a mesh's flat arrays.
#include <algorithm>

#include "host/scene/Scene.h"

namespace host {
namespace {

// Keeps the first polygon of a kind; polygons may be noted out of order (setPolygonUVs).
void note(OddLists::Count& count, std::size_t polygon, std::size_t given) {
    // With polygon 5 noted, a later call for polygon 2 replaces it and one for 7 is dropped.
    if (count.polygon == OddLists::kNone || polygon < count.polygon) {
        count = OddLists::Count{polygon, given};
    }
}

// The set's arrays, made for every polygon and corner so far when the set is new.
PolygonUVs& uvSet(MeshData& mesh, std::size_t s, std::size_t polygons) {
    // Missing sets below s are made as well: s = 2 on a mesh without UV indices makes three sets.
    while (mesh.uvIndices.size() <= s) {
        PolygonUVs set;
        set.mapped.assign(polygons, 0);
        set.corners.assign(mesh.vertices.size(), -1);
        mesh.uvIndices.push_back(std::move(set));
    }
    // Both callers index uvCount by set, so it must be at least as long as uvIndices.
    if (mesh.oddLists.uvCount.size() < mesh.uvIndices.size()) {
        mesh.oddLists.uvCount.resize(mesh.uvIndices.size());
    }
    return mesh.uvIndices[s];
}

}  // namespace

// Brings each per-corner array from first to end entries. The vertices go in last, because uvSet
// sizes a new set by the corners present before this polygon.
void appendPolygon(MeshData& mesh, IndexList vertices, IndexList normals, const IndexList* uvs,
                   std::size_t lists) {
    if (mesh.polygonStarts.empty()) {
        mesh.polygonStarts.push_back(0);
    }
    OddLists& odd = mesh.oddLists;
    const std::size_t p = mesh.polygonCount();
    const std::size_t first = mesh.vertices.size();
    const std::size_t corners = vertices.size;
    const std::size_t end = first + corners;

    if (normals.empty()) {
        if (odd.withoutNormals == OddLists::kNone) {
            odd.withoutNormals = p;
        }
        // normalIndices stays empty until some polygon brings normals; from then on a polygon
        // without them is padded with -1 to keep the corners aligned.
        if (!mesh.normalIndices.empty()) {
            mesh.normalIndices.resize(end, -1);
        }
    } else {
        mesh.normalIndices.resize(first, -1);  // the polygons before the first with normals
        if (normals.size == corners) {
            mesh.normalIndices.insert(mesh.normalIndices.end(), normals.begin(), normals.end());
        } else {
            note(odd.normalCount, p, normals.size);
            mesh.normalIndices.resize(end, -1);
        }
    }

    if (lists != 0) {
        uvSet(mesh, lists - 1, p);
    }
    for (std::size_t s = 0; s < mesh.uvIndices.size(); ++s) {
        PolygonUVs& set = mesh.uvIndices[s];
        const IndexList list = s < lists ? uvs[s] : IndexList{};
        // A polygon without corners that is given an empty list must not count as mapped, although
        // the two sizes agree.
        if (list.size == corners && corners != 0) {
            set.mapped.push_back(PolygonUVs::kMapped);
            set.corners.insert(set.corners.end(), list.begin(), list.end());
            continue;
        }
        if (!list.empty()) {
            // A list of the wrong length still marks the polygon as mapped, since the mesh check
            // skips unmapped polygons and would miss the noted count. Its indices are dropped and
            // the corners hold -1.
            set.mapped.push_back(PolygonUVs::kMapped);
            note(odd.uvCount[s], p, list.size);
        } else {
            set.mapped.push_back(s < lists ? PolygonUVs::kEmptyList : 0);
        }
        set.corners.resize(end, -1);
    }

    mesh.vertices.insert(mesh.vertices.end(), vertices.begin(), vertices.end());
    mesh.polygonStarts.push_back(end);
}

void addPolygon(MeshData& mesh, const std::vector<int>& vertices, const std::vector<int>& normals,
                const std::vector<std::vector<int>>& uvs) {
    // These are views into uvs, which outlives the call; the indices are copied only when
    // appendPolygon inserts them.
    const std::vector<IndexList> lists(uvs.begin(), uvs.end());
    appendPolygon(mesh, vertices, normals, lists.data(), lists.size());
}

bool setPolygonUVs(MeshData& mesh, std::size_t p, std::size_t s, IndexList uvs) {
    PolygonUVs& set = uvSet(mesh, s, mesh.polygonCount());
    if (set.mapped[p] == PolygonUVs::kMapped) {
        return false;
    }
    // The corners exist already, so the list is written over the -1 entries in place and nothing
    // after them moves.
    const std::size_t first = mesh.polygonStarts[p];
    const std::size_t corners = mesh.polygonStarts[p + 1] - first;
    if (uvs.empty()) {
        set.mapped[p] = PolygonUVs::kEmptyList;
        return true;
    }
    set.mapped[p] = PolygonUVs::kMapped;
    if (uvs.size == corners) {
        std::copy(uvs.begin(), uvs.end(), set.corners.begin() + static_cast<std::ptrdiff_t>(first));
    } else {
        note(mesh.oddLists.uvCount[s], p, uvs.size);
    }
    return true;
}

PolygonLists polygonLists(const MeshData& mesh, std::size_t p) {
    const auto first = static_cast<std::ptrdiff_t>(mesh.polygonStarts[p]);
    const auto last = static_cast<std::ptrdiff_t>(mesh.polygonStarts[p + 1]);
    PolygonLists lists;
    lists.vertices.assign(mesh.vertices.begin() + first, mesh.vertices.begin() + last);
    if (!mesh.normalIndices.empty()) {
        lists.normals.assign(mesh.normalIndices.begin() + first, mesh.normalIndices.begin() + last);
    }
    lists.uvs.resize(mesh.uvIndices.size());
    for (std::size_t s = 0; s < mesh.uvIndices.size(); ++s) {
        const PolygonUVs& set = mesh.uvIndices[s];
        // An empty list and no list at all both come out as an empty list here.
        if (set.mapped[p] == PolygonUVs::kMapped) {
            lists.uvs[s].assign(set.corners.begin() + first, set.corners.begin() + last);
        }
    }
    return lists;
}

}  // namespace host
