// The one open scene of the process, the identity that keeps handles honest, and the resolvers
// that turn handles into parts of it.
#include <algorithm>
#include <utility>

#include "host/HostInternal.h"
#include "host/app/HostApp.h"

namespace host {

namespace detail {
unsigned long long openSceneId = 1;
}  // namespace detail

namespace {

// The DAG is kept as per-node path counts and never as a list of its paths: a scene within the
// builder's limits may still have millions of them.
struct OpenScene {
    Scene scene;
    DagMeasure dag;
    // Per node: the connections it is an end of, in the order they were made.
    std::vector<std::vector<unsigned int>> connectionsOf;
};

OpenScene& state() {
    static OpenScene open;
    return open;
}

unsigned long long nextId() {
    static unsigned long long last = 1;
    return ++last;
}

void install(Scene scene) {
    OpenScene& open = state();
    open.scene = std::move(scene);
    detail::openSceneId = nextId();
    open.dag = measureDag(open.scene);
    open.connectionsOf.assign(open.scene.nodes.size(), {});
    for (unsigned int i = 0; i < open.scene.connections.size(); ++i) {
        const Connection& c = open.scene.connections[i];
        open.connectionsOf[c.sourceNode].push_back(i);
        if (c.destinationNode != c.sourceNode) {
            open.connectionsOf[c.destinationNode].push_back(i);
        }
    }
}

bool isParent(const Node& child, unsigned int parent) {
    return std::find(child.parents.begin(), child.parents.end(), parent) != child.parents.end();
}

}  // namespace

void openScene(Scene scene) {
    install(std::move(scene));
}

void newScene() {
    install(Scene{});
}

const Scene& currentScene() {
    return state().scene;
}

const Node* liveNode(unsigned long long scene, unsigned int node) {
    const OpenScene& open = state();
    if (scene != currentSceneId() || node >= open.scene.nodes.size()) {
        return nullptr;
    }
    return &open.scene.nodes[node];
}

unsigned long long pathCount(unsigned int node) {
    const OpenScene& open = state();
    return node < open.dag.paths.size() ? open.dag.paths[node] : 0;
}

const std::vector<unsigned int>& connectionsOf(unsigned int node) {
    static const std::vector<unsigned int> none;
    const OpenScene& open = state();
    return node < open.connectionsOf.size() ? open.connectionsOf[node] : none;
}

const Node* nodeOf(const MObject& object) {
    if (object.kind() != MObject::Kind::Node) {
        return nullptr;
    }
    return liveNode(object.sceneId(), object.nodeIndex());
}

std::optional<PathEnd> pathEnd(const MDagPath& path) {
    const OpenScene& open = state();
    const std::vector<unsigned int>& nodes = path.nodes();
    if (path.sceneId() != currentSceneId() || nodes.empty()) {
        return std::nullopt;
    }
    for (std::size_t i = 0; i < nodes.size(); ++i) {
        if (nodes[i] >= open.scene.nodes.size()) {
            return std::nullopt;
        }
        const Node& node = open.scene.nodes[nodes[i]];
        const bool linked =
            i == 0 ? node.isDag && node.parents.empty() : isParent(node, nodes[i - 1]);
        if (!linked) {
            return std::nullopt;
        }
    }
    return PathEnd{&open.scene.nodes[nodes.back()], nodes.back()};
}

const MeshData* meshOf(const MDagPath& path) {
    const std::optional<PathEnd> end = pathEnd(path);
    return end && end->node->type == MFn::kMesh ? &*end->node->mesh : nullptr;
}

std::optional<unsigned int> instanceOf(const MDagPath& path) {
    const std::optional<PathEnd> end = pathEnd(path);
    if (!end) {
        return std::nullopt;
    }
    // below[n]: the paths from n down to the end node. Paths before this one in walk order
    // leave it at some step for an earlier sibling, and then take any way down from there.
    const Scene& scene = state().scene;
    std::vector<unsigned long long> below(scene.nodes.size(), 0);
    std::vector<unsigned int> ancestors{end->index};
    std::vector<bool> met(scene.nodes.size(), false);
    met[end->index] = true;
    for (std::size_t i = 0; i < ancestors.size(); ++i) {
        for (const unsigned int parent : scene.nodes[ancestors[i]].parents) {
            if (!met[parent]) {
                met[parent] = true;
                ancestors.push_back(parent);
            }
        }
    }
    // Children before parents: the reverse of the DAG's parents-first order.
    const std::vector<unsigned int>& order = state().dag.order;
    below[end->index] = 1;
    for (auto it = order.rbegin(); it != order.rend(); ++it) {
        if (!met[*it] || *it == end->index) {
            continue;
        }
        for (const unsigned int child : scene.nodes[*it].children) {
            below[*it] += below[child];
        }
    }
    unsigned long long before = 0;
    const std::vector<unsigned int>& nodes = path.nodes();
    for (std::size_t i = 0; i < nodes.size(); ++i) {
        const std::vector<unsigned int>& siblings =
            i == 0 ? scene.worldChildren : scene.nodes[nodes[i - 1]].children;
        for (const unsigned int sibling : siblings) {
            if (sibling == nodes[i]) {
                break;
            }
            before += below[sibling];
        }
    }
    return static_cast<unsigned int>(before);
}

std::vector<unsigned int> firstPath(unsigned int node) {
    const Scene& scene = state().scene;
    std::vector<unsigned int> path;
    if (pathCount(node) == 0) {
        return path;
    }
    // Every ancestor leads down to the node, so the first ancestor met at each level is on the
    // first path.
    std::vector<bool> ancestor(scene.nodes.size(), false);
    std::vector<unsigned int> open{node};
    ancestor[node] = true;
    while (!open.empty()) {
        const unsigned int at = open.back();
        open.pop_back();
        for (const unsigned int parent : scene.nodes[at].parents) {
            if (!ancestor[parent]) {
                ancestor[parent] = true;
                open.push_back(parent);
            }
        }
    }
    const std::vector<unsigned int>* level = &scene.worldChildren;
    while (path.empty() || path.back() != node) {
        const auto next =
            std::find_if(level->begin(), level->end(), [&](unsigned int n) { return ancestor[n]; });
        path.push_back(*next);
        level = &scene.nodes[*next].children;
    }
    return path;
}

}  // namespace host
