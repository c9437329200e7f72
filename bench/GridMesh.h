#pragma once
// A square grid of quads over a gentle wave, the test piece of the weld and export benchmarks
// and of the scene generator: side x side polygons, (side + 1)^2 points, each point with its own
// normal and texture coordinate, so that neighbouring polygons share welded vertices as smooth
// meshes do.
#include <cmath>
#include <string>
#include <utility>
#include <vector>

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
    const std::size_t polygons = static_cast<std::size_t>(side) * side;
    data.polygonStarts.reserve(polygons + 1);
    data.vertices.reserve(4 * polygons);
    data.polygonStarts.push_back(0);
    for (unsigned j = 0; j < side; ++j) {
        for (unsigned i = 0; i < side; ++i) {
            const int a = static_cast<int>(j * row + i);
            for (const int corner :
                 {a, a + 1, a + 1 + static_cast<int>(row), a + static_cast<int>(row)}) {
                data.vertices.push_back(corner);
            }
            data.polygonStarts.push_back(data.vertices.size());
        }
    }
    // Every corner's normal and UV are those of its point.
    data.normalIndices = data.vertices;
    data.uvIndices.resize(1);
    data.uvIndices[0].mapped.assign(polygons, host::PolygonUVs::kMapped);
    data.uvIndices[0].corners = data.vertices;
    return data;
}

// The export's test piece for a real asset: width x height quads over the same wave, each split
// into two triangles, cut into panels of kPanel x kPanel quads. Every panel border is a hard
// edge across the width (the points on it carry one normal for each side) and a UV seam across
// the height (one texture coordinate for each side), so 2 x width x height triangles weld to
// (width + width / kPanel) x (height + height / kPanel) vertices, 0.72 per triangle.
constexpr unsigned kPanel = 5;

inline host::MeshData panelGrid(unsigned width, unsigned height) {
    host::MeshData data;
    const unsigned row = width + 1;
    const double stepX = 10.0 / width;
    const double stepY = 5.0 / height;
    // Columns of normals and rows of UVs, with the panel borders doubled.
    const unsigned normalColumns = width + (width - 1) / kPanel + 1;
    const unsigned uvRows = height + (height - 1) / kPanel + 1;
    const unsigned panelRows = (height + kPanel - 1) / kPanel;
    auto surface = [&](unsigned i, unsigned j, double* x, double* y) {
        *x = -5.0 + stepX * i;
        *y = -2.5 + stepY * j;
    };
    data.points.reserve(static_cast<std::size_t>(row) * (height + 1));
    for (unsigned j = 0; j <= height; ++j) {
        for (unsigned i = 0; i <= width; ++i) {
            double x;
            double y;
            surface(i, j, &x, &y);
            data.points.emplace_back(x, y, 0.25 * std::sin(x) * std::cos(y));
        }
    }
    // Each panel tilts its normals its own way, so the two sides of a border differ.
    data.normals.resize(static_cast<std::size_t>(normalColumns) * (height + 1));
    for (unsigned j = 0; j <= height; ++j) {
        for (unsigned i = 0; i <= width; ++i) {
            double x;
            double y;
            surface(i, j, &x, &y);
            const double dx = 0.25 * std::cos(x) * std::cos(y);
            const double dy = -0.25 * std::sin(x) * std::sin(y);
            // Both panels a point can belong to: the one left of it and the one right of it.
            for (unsigned side = 0; side < 2; ++side) {
                if ((side == 0 && i == 0) || (side == 1 && i == width)) {
                    continue;
                }
                const unsigned quadColumn = side == 0 ? i - 1 : i;
                const unsigned e = i + quadColumn / kPanel;
                const double tilt = (quadColumn / kPanel) % 2 == 0 ? 0.05 : -0.05;
                const double nx = -dx + tilt;
                const double length = std::sqrt(nx * nx + dy * dy + 1.0);
                data.normals[static_cast<std::size_t>(j) * normalColumns + e] =
                    MFloatVector(static_cast<float>(nx / length), static_cast<float>(-dy / length),
                                 static_cast<float>(1.0 / length));
            }
        }
    }
    // Each panel row is its own UV island of height 0.9 / panelRows.
    host::UVSet uvs;
    uvs.name = "map1";
    uvs.us.resize(static_cast<std::size_t>(row) * uvRows);
    uvs.vs.resize(static_cast<std::size_t>(row) * uvRows);
    for (unsigned j = 0; j <= height; ++j) {
        for (unsigned side = 0; side < 2; ++side) {
            if ((side == 0 && j == 0) || (side == 1 && j == height)) {
                continue;
            }
            const unsigned quadRow = side == 0 ? j - 1 : j;
            const unsigned panel = quadRow / kPanel;
            const unsigned e = j + panel;
            const float v = (static_cast<float>(panel) +
                             0.9f * static_cast<float>(j - panel * kPanel) / kPanel) /
                            static_cast<float>(panelRows);
            for (unsigned i = 0; i <= width; ++i) {
                const std::size_t k = static_cast<std::size_t>(e) * row + i;
                uvs.us[k] = static_cast<float>(i) / static_cast<float>(width);
                uvs.vs[k] = v;
            }
        }
    }
    data.uvSets.push_back(std::move(uvs));
    const std::size_t triangles = 2 * static_cast<std::size_t>(width) * height;
    data.polygonStarts.reserve(triangles + 1);
    data.polygonStarts.push_back(0);
    data.vertices.reserve(3 * triangles);
    data.normalIndices.reserve(3 * triangles);
    data.uvIndices.resize(1);
    data.uvIndices[0].mapped.assign(triangles, host::PolygonUVs::kMapped);
    std::vector<int>& uvCorners = data.uvIndices[0].corners;
    uvCorners.reserve(3 * triangles);
    for (unsigned j = 0; j < height; ++j) {
        for (unsigned i = 0; i < width; ++i) {
            // Corner (ci, cj) of quad (i, j): its point, its normal on this quad's side of a
            // hard edge, its UV on this quad's side of a seam.
            auto point = [&](unsigned ci, unsigned cj) { return static_cast<int>(cj * row + ci); };
            auto normal = [&](unsigned ci, unsigned cj) {
                return static_cast<int>(cj * normalColumns + ci + i / kPanel);
            };
            auto uv = [&](unsigned ci, unsigned cj) {
                return static_cast<int>((cj + j / kPanel) * row + ci);
            };
            const unsigned corners[2][3][2] = {{{i, j}, {i + 1, j}, {i + 1, j + 1}},
                                               {{i, j}, {i + 1, j + 1}, {i, j + 1}}};
            for (const auto& triangle : corners) {
                for (const auto& c : triangle) {
                    data.vertices.push_back(point(c[0], c[1]));
                    data.normalIndices.push_back(normal(c[0], c[1]));
                    uvCorners.push_back(uv(c[0], c[1]));
                }
                data.polygonStarts.push_back(data.vertices.size());
            }
        }
    }
    return data;
}

// Opens a scene holding the mesh as "gridShape" under the transform "grid" and returns the
// mesh's path (an invalid one if the scene could not be built).
inline MDagPath openMeshScene(host::MeshData data) {
    host::SceneBuilder builder;
    builder.transform("grid").mesh("gridShape", {"grid"}, std::move(data));
    host::SceneResult built = std::move(builder).build();
    MDagPath path;
    if (!built.scene()) {
        return path;
    }
    host::openScene(std::move(*built.scene()));
    MItDag walk(MItDag::kDepthFirst, MFn::kMesh);
    walk.getPath(path);
    return path;
}

inline MDagPath openGridScene(unsigned side) {
    return openMeshScene(grid(side));
}

}  // namespace gridmesh
