// The one open scene of the process and the identity that keeps handles honest.
#include <utility>

#include "host/HostInternal.h"
#include "host/app/HostApp.h"

namespace host {
namespace {

struct OpenScene {
    Scene scene;
    unsigned long long id = 1;
    std::vector<std::vector<unsigned int>> paths;
    std::vector<std::vector<unsigned int>> pathsByNode;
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
    open.id = nextId();
    open.paths = enumeratePaths(open.scene);
    open.pathsByNode.assign(open.scene.nodes.size(), {});
    for (unsigned int i = 0; i < open.paths.size(); ++i) {
        open.pathsByNode[open.paths[i].back()].push_back(i);
    }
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

unsigned long long currentSceneId() {
    return state().id;
}

const Node* liveNode(unsigned long long scene, unsigned int node) {
    const OpenScene& open = state();
    if (scene != open.id || node >= open.scene.nodes.size()) {
        return nullptr;
    }
    return &open.scene.nodes[node];
}

const std::vector<std::vector<unsigned int>>& scenePaths() {
    return state().paths;
}

const std::vector<unsigned int>& pathsEndingAt(unsigned int node) {
    static const std::vector<unsigned int> none;
    const OpenScene& open = state();
    return node < open.pathsByNode.size() ? open.pathsByNode[node] : none;
}

std::optional<unsigned int> liveInstance(const MDagPath& path) {
    const OpenScene& open = state();
    if (path.sceneId() != open.id || path.nodes().empty()) {
        return std::nullopt;
    }
    const std::vector<unsigned int>& candidates = pathsEndingAt(path.nodes().back());
    for (unsigned int i = 0; i < candidates.size(); ++i) {
        if (open.paths[candidates[i]] == path.nodes()) {
            return i;
        }
    }
    return std::nullopt;
}

}  // namespace host
