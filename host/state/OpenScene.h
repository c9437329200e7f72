#pragma once
// Host-internal: the one open scene of the process, for the API's sources and the application.
// Not installed; plug-ins never include it. Handles carry the id of the scene they were made in;
// every resolver here checks that id first, so a handle to a closed scene finds nothing instead
// of a freed node.
#include <optional>
#include <vector>

#include "host/scene/Scene.h"

namespace host {

namespace detail {
// Written only by installScene; read through currentSceneId.
extern unsigned long long openSceneId;
}  // namespace detail

// Replaces the open scene. Handles to the scene before become null.
void installScene(Scene scene);
// The open scene; an empty one until a scene is installed.
const Scene& currentScene();

// Id of the open scene; every installScene gives a new one, never 0. Inline, as every call of a
// polygon iterator compares it.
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

// ---- paths, each given as the scene it was made in and its nodes from the top down

// A path's end: the node and its index.
struct PathEnd {
    const Node* node = nullptr;
    unsigned int index = 0;
};
// The end of a path of the open scene: a chain from a child of the world down, parent to child
// at every step. Nothing when the path is stale, empty or not such a chain.
std::optional<PathEnd> pathEnd(unsigned long long scene, const std::vector<unsigned int>& nodes);
// Which of its end node's paths a live path is, counting in depth-first walk order from 0;
// nothing when the path is not live.
std::optional<unsigned int> instanceOf(unsigned long long scene,
                                       const std::vector<unsigned int>& nodes);
// The first path to a DAG node of the open scene in walk order; empty when there is none.
std::vector<unsigned int> firstPath(unsigned int node);

}  // namespace host
