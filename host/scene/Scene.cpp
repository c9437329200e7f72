// Node types, their standard attributes, and the DAG's paths.
#include "host/scene/Scene.h"

#include <algorithm>

namespace host {

// Looks up nodes, node types and attributes by name, and measures the shape of the DAG. Names are
// compared in full and the first match wins. The attribute test treats a node of unknown type as
// having whatever name is asked for, so it can be true where the lookup returns null. The DAG
// measure works from the parent and child lists and the world's children, which must agree with
// one another.
std::optional<unsigned int> Scene::find(const std::string& name) const {
    for (unsigned int i = 0; i < nodes.size(); ++i) {
        if (nodes[i].name == name) {
            return i;
        }
    }
    return std::nullopt;
}

MFn::Type typeFromName(const std::string& typeName) {
    static const std::pair<const char*, MFn::Type> known[] = {
        {"transform", MFn::kTransform},
        {"mesh", MFn::kMesh},
        {"shadingEngine", MFn::kShadingEngine},
        {"lambert", MFn::kLambert},
        {"phong", MFn::kPhong},
        {"blinn", MFn::kBlinn},
        {"surfaceShader", MFn::kSurfaceShader},
        {"file", MFn::kFileTexture},
    };
    for (const auto& entry : known) {
        if (typeName == entry.first) {
            return entry.second;
        }
    }
    return MFn::kUnknown;
}

const std::vector<std::string>& standardAttributes(MFn::Type type) {
    static const std::vector<std::string> none;
    static const std::vector<std::string> shadingEngine{"surfaceShader", "dagSetMembers"};
    static const std::vector<std::string> lambertLike{"color", "outColor", "transparency"};
    static const std::vector<std::string> surfaceShader{"outColor", "outTransparency"};
    static const std::vector<std::string> file{"fileTextureName", "outColor"};
    switch (type) {
        case MFn::kShadingEngine:
            return shadingEngine;
        case MFn::kLambert:
        case MFn::kPhong:
        case MFn::kBlinn:
            return lambertLike;
        case MFn::kSurfaceShader:
            return surfaceShader;
        case MFn::kFileTexture:
            return file;
        default:
            return none;
    }
}

const Attribute* findAttribute(const Node& node, const std::string& name) {
    for (const Attribute& attribute : node.attributes) {
        if (attribute.name == name) {
            return &attribute;
        }
    }
    return nullptr;
}

bool hasAttribute(const Node& node, const std::string& name) {
    if (name.empty()) {
        return false;
    }
    return node.type == MFn::kUnknown || findAttribute(node, name) != nullptr;
}

// For a transform A under the world, B and C under A, and a mesh D under both, the paths are 1, 1,
// 1 and 2, the total is 5 and D has depth 3.
DagMeasure measureDag(const Scene& scene) {
    // Parents first (Kahn's order), so each node's count is final before its children add it.
    const std::size_t n = scene.nodes.size();
    DagMeasure dag;
    dag.paths.assign(n, 0);
    dag.depth.assign(n, 0);
    const unsigned long long pathCap = kMaxDagPaths + 1;
    const unsigned int depthCap = kMaxDagDepth + 1;
    std::vector<std::size_t> waiting(n, 0);
    for (std::size_t i = 0; i < n; ++i) {
        waiting[i] = scene.nodes[i].parents.size();
    }
    std::vector<unsigned int> ready;
    // Pushed in reverse, so that the stack hands out the world's children in their own order.
    for (auto it = scene.worldChildren.rbegin(); it != scene.worldChildren.rend(); ++it) {
        dag.paths[*it] = 1;
        dag.depth[*it] = 1;
        ready.push_back(*it);
    }
    while (!ready.empty()) {
        const unsigned int node = ready.back();
        ready.pop_back();
        dag.order.push_back(node);
        // Capping at each addition keeps the sums from overflowing, however fast the paths
        // multiply.
        dag.totalPaths = std::min(pathCap, dag.totalPaths + dag.paths[node]);
        for (const unsigned int child : scene.nodes[node].children) {
            dag.paths[child] = std::min(pathCap, dag.paths[child] + dag.paths[node]);
            dag.depth[child] = std::max(dag.depth[child], std::min(depthCap, dag.depth[node] + 1));
            // A child becomes ready when its last parent has been counted. On a cycle this count
            // never reaches zero, so the loop still ends.
            if (--waiting[child] == 0) {
                ready.push_back(child);
            }
        }
    }
    // A node below a cycle may have received counts from its parents outside it; these are partial
    // and are cleared.
    for (std::size_t i = 0; i < n; ++i) {
        if (waiting[i] != 0) {
            dag.paths[i] = 0;
            dag.depth[i] = 0;
        }
    }
    return dag;
}

}  // namespace host
