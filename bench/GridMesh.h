#pragma once
// A square grid of quads over a gentle wave, the test piece of the weld and export benchmarks
// and of the scene generator: side x side polygons, (side + 1)^2 points, each point with its own
// normal and texture coordinate, so that neighbouring polygons share welded vertices as smooth
// meshes do.
#include <cmath>
#include <string>
#include <utility>

#include "host/MDagPath.h"
#include "host/MGeometry.h"
#include "host/app/HostApp.h"
#include "host/scene/SceneBuilder.h"

namespace gridmesh {

inline host::MeshData grid(unsigned side) {
    host::MeshData data;
    const unsigned row = side + 1;
    const double step = 10.0 / side;
    data.points.reserve(static_cast<std::size_t>(row) * row);
    data.normals.reserve(static_cast<std::size_t>(row) * row);
    host::UVSet uvs;
    uvs.name = "map1";
    for (unsigned j = 0; j < row; ++j) {
        for (unsigned i = 0; i < row; ++i) {
            const double x = -5.0 + step * i;
            const double y = -5.0 + step * j;
            const double z = 0.25 * std::sin(x) * std::cos(y);
            data.points.emplace_back(x, y, z);
            // The surface normal of z(x, y), normalised.
            const double dx = 0.25 * std::cos(x) * std::cos(y);
            const double dy = -0.25 * std::sin(x) * std::sin(y);
            const double length = std::sqrt(dx * dx + dy * dy + 1.0);
            data.normals.emplace_back(static_cast<float>(-dx / length),
                                      static_cast<float>(-dy / length),
                                      static_cast<float>(1.0 / length));
            uvs.us.push_back(static_cast<float>(i) / static_cast<float>(side));
            uvs.vs.push_back(static_cast<float>(j) / static_cast<float>(side));
        }
    }
    data.uvSets.push_back(std::move(uvs));
    data.polygons.reserve(static_cast<std::size_t>(side) * side);
    for (unsigned j = 0; j < side; ++j) {
        for (unsigned i = 0; i < side; ++i) {
            const int a = static_cast<int>(j * row + i);
            host::Polygon quad;
            quad.vertices = {a, a + 1, a + 1 + static_cast<int>(row), a + static_cast<int>(row)};
            quad.normals = quad.vertices;
            quad.uvs = {quad.vertices};
            data.polygons.push_back(std::move(quad));
        }
    }
    return data;
}

// Opens a scene holding the grid as "gridShape" under the transform "grid" and returns the
// mesh's path (an invalid one if the scene could not be built).
inline MDagPath openGridScene(unsigned side) {
    host::SceneBuilder builder;
    builder.transform("grid").mesh("gridShape", {"grid"}, grid(side));
    host::SceneResult built = builder.build();
    MDagPath path;
    if (!built.scene()) {
        return path;
    }
    host::openScene(std::move(*built.scene()));
    MItDag walk(MItDag::kDepthFirst, MFn::kMesh);
    walk.getPath(path);
    return path;
}

}  // namespace gridmesh
