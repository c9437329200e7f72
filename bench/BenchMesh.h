#pragma once
// The export tables the writer and reader benchmarks work on, and the one-triangle scene whose
// mesh the XML writer names.
#include <cstdint>
#include <random>
#include <utility>
#include <vector>

#include "extract/ExportTables.h"
#include "host/MDagPath.h"
#include "host/MFnMesh.h"
#include "host/app/HostApp.h"
#include "host/scene/SceneBuilder.h"

namespace benchmesh {

struct Tables {
    std::vector<ExportVertex> verts;
    std::vector<ExportFace> faces;
    MStringArray texNames;
};

// Coordinates of a few metres, unit-ish normals, UVs in [0, 1], faces over the whole vertex
// table and one texture name; the same tables for the same seed.
inline Tables randomTables(std::uint32_t vertices, std::uint32_t faces, unsigned seed) {
    Tables m;
    std::mt19937 rng(seed);
    std::uniform_real_distribution<double> coord(-5.0, 5.0);
    std::uniform_real_distribution<float> unit(-1.0f, 1.0f);
    std::uniform_real_distribution<float> uv(0.0f, 1.0f);
    m.verts.resize(vertices);
    for (ExportVertex& v : m.verts) {
        v.point = MPoint(coord(rng), coord(rng), coord(rng));
        v.normal = MFloatVector(unit(rng), unit(rng), unit(rng));
        v.u = uv(rng);
        v.v = uv(rng);
        v.isUnique = true;
    }
    std::uniform_int_distribution<std::uint32_t> index(0, vertices - 1);
    m.faces.resize(faces);
    for (ExportFace& f : m.faces) {
        f = {index(rng), index(rng), index(rng)};
    }
    m.texNames.append("textures/hull_diffuse.tga");
    return m;
}

// Opens a scene of one triangle, "hullShape" under "hull", and returns the mesh's path.
inline MDagPath openHullScene() {
    host::MeshData data;
    data.points = {MPoint(0, 0, 0), MPoint(1, 0, 0), MPoint(0, 1, 0)};
    host::addPolygon(data, {0, 1, 2});
    host::SceneBuilder builder;
    builder.transform("hull").mesh("hullShape", {"hull"}, std::move(data));
    host::SceneResult built = std::move(builder).build();
    if (built.scene() != nullptr) {
        host::openScene(std::move(*built.scene()));
    }
    MItDag walk(MItDag::kDepthFirst, MFn::kMesh);
    MDagPath path;
    walk.getPath(path);
    return path;
}

}  // namespace benchmesh
