#pragma once
// Host-internal access to the open scene for the host's own sources. Not installed; plug-ins
// never include it. Handles carry the id of the scene they were made in; every lookup here
// checks that id first, so a handle to a closed scene finds nothing instead of a freed node.
#include <optional>
#include <string>
#include <vector>

#include "host/MDagPath.h"
#include "host/MGeometry.h"
#include "host/app/HostApp.h"
#include "host/scene/Scene.h"

namespace host {

// Id of the open scene; every openScene and newScene gives a new one, never 0.
unsigned long long currentSceneId();
// The node, when scene is the open scene's id and the index is in range; otherwise null.
const Node* liveNode(unsigned long long scene, unsigned int node);

// Every path from the world down to a DAG node, depth-first pre-order (children in parenting
// order), each as node indices from the top. Terminates because scenes have no DAG cycle.
std::vector<std::vector<unsigned int>> enumeratePaths(const Scene& scene);
// The open scene's paths, as enumeratePaths gives them.
const std::vector<std::vector<unsigned int>>& scenePaths();
// Positions in scenePaths() of the paths that end at the node, in walk order.
const std::vector<unsigned int>& pathsEndingAt(unsigned int node);
// The instance number of a path of the open scene; nothing when the path is stale, empty or
// not a chain of parent and child from the world down.
std::optional<unsigned int> liveInstance(const MDagPath& path);

// Attributes every node of the type has from creation, in creation order; empty for DAG nodes
// and generic utility nodes.
const std::vector<std::string>& standardAttributes(MFn::Type type);
// The node's attribute of that name, or null. Generic utility nodes grow attributes on demand
// only when asked through hasAttribute.
const Attribute* findAttribute(const Node& node, const std::string& name);
bool hasAttribute(const Node& node, const std::string& name);

// Hands a status to a caller that asked for one.
inline void report(MStatus* status, const MStatus& value) {
    if (status != nullptr) {
        *status = value;
    }
}

// The node a handle names, when it is a node of the open scene; otherwise null.
inline const Node* nodeOf(const MObject& object) {
    if (object.kind() != MObject::Kind::Node) {
        return nullptr;
    }
    return liveNode(object.sceneId(), object.nodeIndex());
}

}  // namespace host
