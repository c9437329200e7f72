#include "host/scene/Triangulate.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <utility>

namespace host {
namespace {

struct Point2 {
    double u = 0.0;
    double v = 0.0;
};

// Twice the signed area of a, b, c: positive when they turn counter-clockwise.
double turn(const Point2& a, const Point2& b, const Point2& c) {
    return (b.u - a.u) * (c.v - a.v) - (b.v - a.v) * (c.u - a.u);
}

bool samePlace(const Point2& a, const Point2& b) {
    return a.u == b.u && a.v == b.v;
}

// Inside or on the edge of the counter-clockwise triangle a, b, c.
bool inTriangle(const Point2& p, const Point2& a, const Point2& b, const Point2& c) {
    return turn(a, b, p) >= 0.0 && turn(b, c, p) >= 0.0 && turn(c, a, p) >= 0.0;
}

// The corners in the polygon's plane, seen from the side its Newell normal points to, so that
// the polygon winds counter-clockwise. False when the polygon has no area to project by.
bool projectCorners(const std::vector<MPoint>& points, IndexList vertices,
                    std::vector<Point2>& out) {
    const std::size_t n = vertices.size;
    double nx = 0.0;
    double ny = 0.0;
    double nz = 0.0;
    for (std::size_t i = 0; i < n; ++i) {
        const MPoint& p = points[static_cast<std::size_t>(vertices[i])];
        const MPoint& q = points[static_cast<std::size_t>(vertices[(i + 1) % n])];
        nx += (p.y - q.y) * (p.z + q.z);
        ny += (p.z - q.z) * (p.x + q.x);
        nz += (p.x - q.x) * (p.y + q.y);
    }
    const double ax = std::fabs(nx);
    const double ay = std::fabs(ny);
    const double az = std::fabs(nz);
    // Drop the axis the normal leans on most; the order of the other two keeps the winding.
    int axis = 2;
    if (ax >= ay && ax >= az) {
        axis = 0;
    } else if (ay >= az) {
        axis = 1;
    }
    const double along = axis == 0 ? nx : axis == 1 ? ny : nz;
    if (!(std::fabs(along) > 0.0)) {
        return false;  // no area, or not a number
    }
    out.clear();
    out.reserve(n);
    for (const int v : vertices) {
        const MPoint& p = points[static_cast<std::size_t>(v)];
        Point2 q;
        if (axis == 0) {
            q = {p.y, p.z};
        } else if (axis == 1) {
            q = {p.z, p.x};
        } else {
            q = {p.x, p.y};
        }
        if (along < 0.0) {
            std::swap(q.u, q.v);
        }
        out.push_back(q);
    }
    return true;
}

}  // namespace

std::vector<std::array<std::size_t, 3>> triangulatePolygon(const std::vector<MPoint>& points,
                                                           IndexList vertices) {
    const std::size_t n = vertices.size;
    std::vector<std::array<std::size_t, 3>> triangles;
    if (n < 3) {
        return triangles;
    }
    triangles.reserve(n - 2);
    std::vector<Point2> at;
    if (!projectCorners(points, vertices, at)) {
        for (std::size_t k = 1; k + 1 < n; ++k) {
            triangles.push_back({0, k, k + 1});
        }
        return triangles;
    }

    std::vector<std::size_t> ring(n);
    for (std::size_t k = 0; k < n; ++k) {
        ring[k] = k;
    }
    // The corner at position p of the ring is an ear when it turns left and no other corner
    // lies in the triangle it makes with its neighbours.
    const auto isEar = [&](std::size_t p) {
        const std::size_t m = ring.size();
        const Point2& a = at[ring[(p + m - 1) % m]];
        const Point2& b = at[ring[p]];
        const Point2& c = at[ring[(p + 1) % m]];
        if (!(turn(a, b, c) > 0.0)) {
            return false;
        }
        for (std::size_t k = 0; k < m; ++k) {
            const Point2& q = at[ring[k]];
            const bool corner = k == p || k == (p + 1) % m || k == (p + m - 1) % m;
            if (!corner && !samePlace(q, a) && !samePlace(q, b) && !samePlace(q, c) &&
                inTriangle(q, a, b, c)) {
                return false;
            }
        }
        return true;
    };

    // Starting at the second corner and going on from each cut makes a convex polygon's fan.
    std::size_t p = 1;
    while (ring.size() > 3) {
        const std::size_t m = ring.size();
        std::size_t tries = 0;
        while (tries < m && !isEar(p)) {
            p = (p + 1) % m;
            ++tries;
        }
        // With no ear left the polygon crosses itself: cutting anyway still covers every corner.
        triangles.push_back({ring[(p + m - 1) % m], ring[p], ring[(p + 1) % m]});
        ring.erase(ring.begin() + static_cast<std::ptrdiff_t>(p));
        if (p == ring.size()) {
            p = 0;
        }
    }
    triangles.push_back({ring[0], ring[1], ring[2]});
    return triangles;
}

namespace {

// Whether every point index of the polygon is in range, so that it can be cut safely.
bool fits(const MeshData& mesh, IndexList vertices) {
    return std::all_of(vertices.begin(), vertices.end(), [&](int v) {
        return v >= 0 && static_cast<std::size_t>(v) < mesh.points.size();
    });
}

// The per-corner arrays of a mesh, in the same order: vertices, normal indices when withNormals,
// then the UV indices of each set.
std::vector<std::vector<int>*> cornerArrays(MeshData& mesh, bool withNormals) {
    std::vector<std::vector<int>*> arrays{&mesh.vertices};
    if (withNormals) {
        arrays.push_back(&mesh.normalIndices);
    }
    for (PolygonUVs& set : mesh.uvIndices) {
        arrays.push_back(&set.corners);
    }
    return arrays;
}

}  // namespace

FaceMap triangulateMesh(MeshData& mesh) {
    const std::size_t polygons = mesh.polygonCount();
    FaceMap map;
    map.first.reserve(polygons + 1);
    const std::vector<std::size_t>& starts = mesh.polygonStarts;
    bool any = false;
    for (std::size_t p = 0; p < polygons && !any; ++p) {
        any = starts[p + 1] - starts[p] > 3;
    }
    if (!any) {
        for (std::size_t p = 0; p <= polygons; ++p) {
            map.first.push_back(static_cast<unsigned int>(p));
        }
        return map;
    }

    MeshData out;
    out.polygonStarts.reserve(polygons + 1);
    out.polygonStarts.push_back(0);
    out.uvIndices.resize(mesh.uvIndices.size());
    const bool normals = !mesh.normalIndices.empty();
    const std::vector<std::vector<int>*> from = cornerArrays(mesh, normals);
    const std::vector<std::vector<int>*> to = cornerArrays(out, normals);
    for (std::vector<int>* array : to) {
        array->reserve(mesh.vertices.size());
    }
    // A polygon of the result: the mapped flags of polygon p, and the corners given.
    const auto add = [&](std::size_t p, const std::size_t* corners, std::size_t n) {
        for (std::size_t a = 0; a < from.size(); ++a) {
            for (std::size_t k = 0; k < n; ++k) {
                to[a]->push_back((*from[a])[corners[k]]);
            }
        }
        for (std::size_t s = 0; s < mesh.uvIndices.size(); ++s) {
            out.uvIndices[s].mapped.push_back(mesh.uvIndices[s].mapped[p]);
        }
        out.polygonStarts.push_back(out.vertices.size());
    };
    std::vector<std::size_t> whole;
    for (std::size_t p = 0; p < polygons; ++p) {
        map.first.push_back(static_cast<unsigned int>(out.polygonCount()));
        const std::size_t first = starts[p];
        const std::size_t corners = starts[p + 1] - first;
        const IndexList vertices(mesh.vertices.data() + first, corners);
        if (corners <= 3 || !fits(mesh, vertices)) {
            whole.resize(corners);
            for (std::size_t k = 0; k < corners; ++k) {
                whole[k] = first + k;
            }
            add(p, whole.data(), corners);
            continue;
        }
        for (const auto& t : triangulatePolygon(mesh.points, vertices)) {
            const std::size_t triangle[3] = {first + t[0], first + t[1], first + t[2]};
            add(p, triangle, 3);
        }
    }
    map.first.push_back(static_cast<unsigned int>(out.polygonCount()));
    mesh.polygonStarts = std::move(out.polygonStarts);
    mesh.vertices = std::move(out.vertices);
    mesh.normalIndices = std::move(out.normalIndices);
    mesh.uvIndices = std::move(out.uvIndices);
    return map;
}

std::vector<unsigned int> remapFaces(const FaceMap& map, const std::vector<unsigned int>& faces) {
    std::vector<unsigned int> out;
    out.reserve(faces.size());
    const std::size_t before = map.first.empty() ? 0 : map.first.size() - 1;
    const unsigned int after = map.first.empty() ? 0u : map.first.back();
    for (const unsigned int f : faces) {
        if (f >= before) {
            // Never below after, and held at the top rather than wrapped into range.
            const std::uint64_t moved = std::uint64_t{f} - before + after;
            out.push_back(static_cast<unsigned int>(
                std::min<std::uint64_t>(moved, std::numeric_limits<unsigned int>::max())));
            continue;
        }
        for (unsigned int t = map.first[f]; t < map.first[f + 1]; ++t) {
            out.push_back(t);
        }
    }
    return out;
}

}  // namespace host
