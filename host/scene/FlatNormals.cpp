// Flat polygon normals by Newell's method, which stays sound for non-planar and concave polygons.
#include <cmath>

#include "host/scene/Scene.h"

namespace host {

// Adds up one term per edge, pairing the last corner with the first, and scales the sum to unit
// length in double. Reversing the corner order flips the normal.
MFloatVector flatNormal(const std::vector<MPoint>& points, IndexList corners) {
    double nx = 0.0;
    double ny = 0.0;
    double nz = 0.0;
    for (std::size_t i = 0; i < corners.size; ++i) {
        const MPoint& a = points[static_cast<std::size_t>(corners[i])];
        const MPoint& b = points[static_cast<std::size_t>(corners[(i + 1) % corners.size])];
        nx += (a.y - b.y) * (a.z + b.z);
        ny += (a.z - b.z) * (a.x + b.x);
        nz += (a.x - b.x) * (a.y + b.y);
    }
    const double length = std::sqrt(nx * nx + ny * ny + nz * nz);
    // A NaN length fails the first test and an infinite one the second; both give the zero vector,
    // as a zero sum does.
    if (!(length > 0.0) || !std::isfinite(length)) {
        return MFloatVector::zero;
    }
    return MFloatVector(static_cast<float>(nx / length), static_cast<float>(ny / length),
                        static_cast<float>(nz / length));
}

}  // namespace host
