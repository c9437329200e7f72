#pragma once
// Splitting polygons into triangles as a scene is built, so that an export that keeps one
// triangle per polygon keeps every face. Every reader goes through the scene builder, so a
// polygon gives the same triangles whichever file it came in.
#include <array>
#include <cstddef>
#include <vector>

#include "host/HostExport.h"
#include "host/scene/Scene.h"

namespace host {

// The triangles covering one polygon, as triples of corner positions (0 to corners - 1), in the
// polygon's own winding. Ear clipping in the plane that the polygon's Newell normal defines, so a
// concave polygon is covered without a triangle outside it; a convex one gives the fan from its
// first corner, whose first triangle is its first three corners. A polygon without area, or one
// whose ears run out (it crosses itself), is finished as a fan. vertices must index points.
HOST_API std::vector<std::array<std::size_t, 3>> triangulatePolygon(
    const std::vector<MPoint>& points, IndexList vertices);

// Where the triangles of each polygon went: polygon i became polygons first[i] to
// first[i + 1] - 1; first has one entry more than there were polygons.
struct FaceMap {
    std::vector<unsigned int> first;
};

// Replaces every polygon of more than three corners by its triangles, in place and in order;
// normal and UV indices follow their corners, and a triangle is mapped in a set as its polygon
// is. The mesh's arrays must fit together, as the scene builder's checks make them; a polygon
// with a point index out of range is kept whole.
HOST_API FaceMap triangulateMesh(MeshData& mesh);

// Face indices of the polygons before triangulateMesh, as indices of their triangles, in the
// order given. An index beyond the old polygons stays beyond the new ones.
HOST_API std::vector<unsigned int> remapFaces(const FaceMap& map,
                                              const std::vector<unsigned int>& faces);

}  // namespace host
