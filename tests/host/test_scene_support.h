#pragma once
// Scenes for the host's scene-side tests, which then reach them only through the host API.
#include <gtest/gtest.h>

#include <utility>

#include "host/app/HostApp.h"
#include "host/scene/SceneBuilder.h"

namespace scenetest {

// One triangle in the XY plane, no normals (the host gives a flat one) and no UVs.
inline host::MeshData triangle() {
    host::MeshData mesh;
    mesh.points = {MPoint(0, 0, 0), MPoint(1, 0, 0), MPoint(0, 1, 0)};
    host::addPolygon(mesh, {0, 1, 2});
    return mesh;
}

// Builds and opens the scene; a build error fails the test with its text.
inline void open(const host::SceneBuilder& builder) {
    host::SceneResult result = builder.build();
    ASSERT_TRUE(result.scene()) << host::describe(*result.error());
    host::openScene(std::move(*result.scene()));
}

}  // namespace scenetest
