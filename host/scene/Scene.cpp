// Node types, their standard attributes, and the DAG's paths.
#include "host/scene/Scene.h"

#include <functional>

#include "host/HostInternal.h"

namespace host {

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

std::vector<std::vector<unsigned int>> enumeratePaths(const Scene& scene) {
    std::vector<std::vector<unsigned int>> paths;
    std::vector<unsigned int> current;
    const std::function<void(unsigned int)> visit = [&](unsigned int node) {
        current.push_back(node);
        paths.push_back(current);
        for (unsigned int child : scene.nodes[node].children) {
            visit(child);
        }
        current.pop_back();
    };
    for (unsigned int top : scene.worldChildren) {
        visit(top);
    }
    return paths;
}

}  // namespace host
