#pragma once
// Host-internal: what a handle names in the open scene, for the function sets' sources. Not
// installed; plug-ins never include it.
#include <optional>

#include "host/MDagPath.h"
#include "host/MObject.h"
#include "host/state/OpenScene.h"

namespace host {

// The node a handle names, when it is a node of the open scene; otherwise null.
inline const Node* nodeOf(const MObject& object) {
    return object.kind() == MObject::Kind::Node ? liveNode(object.sceneId(), object.nodeIndex())
                                                : nullptr;
}
// The end of a path of the open scene; nothing when the path is not live.
inline std::optional<PathEnd> pathEnd(const MDagPath& path) {
    return pathEnd(path.sceneId(), path.nodes());
}
// The mesh a path of the open scene ends at; null when the path is not live or ends elsewhere.
inline const MeshData* meshOf(const MDagPath& path) {
    const std::optional<PathEnd> end = pathEnd(path);
    return end && end->node->type == MFn::kMesh ? &*end->node->mesh : nullptr;
}

}  // namespace host
