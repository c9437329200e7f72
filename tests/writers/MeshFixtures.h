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
#include "support/TestSupport.h"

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

// The export tables of the test kit's worked example, as the export makes them.
inline Tables workedExample() {
    const host::MeshData mesh = testsupport::workedExampleMesh();
    const host::UVSet& uvs = mesh.uvSets[0];
    Tables t;
    for (std::size_t k = 0; k < 3; ++k) {
        t.verts.push_back(vertex(mesh.points[k], mesh.normals[0], uvs.us[k], uvs.vs[k]));
    }
    t.faces = {{0, 1, 2}};
    t.texNames.append(testsupport::kWorkedExampleTexture);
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
