#pragma once
// Export tables and host scenes for the writer tests.
#include <cmath>
#include <string>
#include <utility>
#include <vector>

#include "extract/ExportTables.h"
#include "host/MDagPath.h"
#include "host/MString.h"
#include "host/app/HostApp.h"
#include "host/scene/SceneBuilder.h"

namespace meshfixtures {

struct Tables {
    std::vector<ExportVertex> verts;
    std::vector<ExportFace> faces;
    MStringArray texNames;
};

inline ExportVertex vertex(MPoint p, MFloatVector n, float u, float v) {
    ExportVertex e{};
    e.point = p;
    e.normal = n;
    e.u = u;
    e.v = v;
    e.isUnique = true;
    return e;
}

// The one-triangle hull of the documented worked example.
inline Tables workedExample() {
    const MFloatVector n(0.0f, 0.70710677f, 0.70710677f);
    Tables t;
    t.verts = {vertex(MPoint(0, 0, 0), n, 0.0f, 0.0f),
               vertex(MPoint(2.5, 0, 1.1920928955078125e-7), n, 1.0f, 0.0f),
               vertex(MPoint(0, 1, -1), n, 0.0f, 1.0f / 3.0f)};
    t.faces = {{0, 1, 2}};
    t.texNames.append("C:/textures/hull.tga");
    return t;
}

// Opens a scene with one triangle mesh under one transform and returns the mesh's path.
inline MDagPath openSingleMesh(const std::string& transformName, const std::string& meshName) {
    host::MeshData data;
    data.points = {MPoint(0, 0, 0), MPoint(1, 0, 0), MPoint(0, 1, 0)};
    host::addPolygon(data, {0, 1, 2});
    host::SceneBuilder builder;
    builder.transform(transformName).mesh(meshName, {transformName}, data);
    host::SceneResult built = builder.build();
    if (!built.scene()) {
        return MDagPath();
    }
    host::openScene(std::move(*built.scene()));
    MItDag walk(MItDag::kDepthFirst, MFn::kMesh);
    MDagPath path;
    walk.getPath(path);
    return path;
}

}  // namespace meshfixtures
