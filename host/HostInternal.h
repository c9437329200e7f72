#pragma once
// Host-internal access to the open scene for the host API's own sources. Not installed; plug-ins
// never include it, nor does the scene model below. Handles carry the id of the scene they were
// made in; every resolver here checks that id first, so a handle to a closed scene finds nothing
// instead of a freed node.
#include <optional>
#include <vector>

#include "host/MDagPath.h"
#include "host/MObject.h"
#include "host/MStatus.h"
#include "host/app/HostApp.h"
#include "host/scene/Scene.h"

namespace host {

namespace detail {
// Written only by openScene and newScene; read through currentSceneId.
extern unsigned long long openSceneId;
}  // namespace detail

// Id of the open scene; every openScene and newScene gives a new one, never 0. Inline, as every
// call of a polygon iterator compares it.
inline unsigned long long currentSceneId() {
    return detail::openSceneId;
}
// The node, when scene is the open scene's id and the index is in range; otherwise null.
const Node* liveNode(unsigned long long scene, unsigned int node);
// How many paths lead from the world to a node of the open scene (its instances); 0 for a node
// that is not in the DAG or out of range.
unsigned long long pathCount(unsigned int node);
// Positions in the open scene's connection list of those the node is an end of, in order.
const std::vector<unsigned int>& connectionsOf(unsigned int node);

// ---- resolvers: one per kind of handle

// The node a handle names, when it is a node of the open scene; otherwise null.
const Node* nodeOf(const MObject& object);

// A path's end: the node and its index.
struct PathEnd {
    const Node* node = nullptr;
    unsigned int index = 0;
};
// The end of a path of the open scene: a chain from a child of the world down, parent to child
// at every step. Nothing when the path is stale, empty or not such a chain.
std::optional<PathEnd> pathEnd(const MDagPath& path);
// The mesh a path of the open scene ends at; null when the path is not live or ends elsewhere.
const MeshData* meshOf(const MDagPath& path);
// Which of its end node's paths a live path is, counting in depth-first walk order from 0;
// nothing when the path is not live.
std::optional<unsigned int> instanceOf(const MDagPath& path);
// The first path to a DAG node of the open scene in walk order; empty when there is none.
std::vector<unsigned int> firstPath(unsigned int node);

// Hands a status to a caller that asked for one.
inline void report(MStatus* status, const MStatus& value) {
    if (status != nullptr) {
        *status = value;
    }
}

}  // namespace host
