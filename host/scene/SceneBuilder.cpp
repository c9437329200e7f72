// Checks a scene described in code and assembles it, or reports the first fault.
#include "host/scene/SceneBuilder.h"

#include <algorithm>
#include <cstddef>
#include <map>
#include <utility>
#include <vector>

#include "host/HostInternal.h"

namespace host {
namespace {

std::string quoted(const std::string& text) {
    return "\"" + text + "\"";
}

SceneError fault(SceneError::Kind kind, const std::string& node, std::string what) {
    SceneError error;
    error.kind = kind;
    error.node = node;
    error.what = std::move(what);
    return error;
}

bool splitPlug(const std::string& plug, std::string& node, std::string& attribute) {
    const std::size_t dot = plug.find('.');
    if (dot == std::string::npos || dot == 0 || dot + 1 == plug.size()) {
        return false;
    }
    node = plug.substr(0, dot);
    attribute = plug.substr(dot + 1);
    return true;
}

std::optional<SceneError> checkMesh(const std::string& name, MeshData& mesh) {
    using Kind = SceneError::Kind;
    const std::size_t setCount = mesh.uvSets.size();
    for (std::size_t s = 0; s < setCount; ++s) {
        const UVSet& set = mesh.uvSets[s];
        if (set.name.empty()) {
            return fault(Kind::Schema, name, "UV set " + std::to_string(s) + " has no name");
        }
        if (set.us.size() != set.vs.size()) {
            return fault(Kind::Schema, name,
                         "UV set " + quoted(set.name) + " has " + std::to_string(set.us.size()) +
                             " u and " + std::to_string(set.vs.size()) + " v values");
        }
        for (std::size_t t = 0; t < s; ++t) {
            if (mesh.uvSets[t].name == set.name) {
                return fault(Kind::Schema, name, "two UV sets are named " + quoted(set.name));
            }
        }
    }
    if (setCount > 0 && mesh.currentUVSet >= setCount) {
        return fault(Kind::IndexRange, name,
                     "current UV set " + std::to_string(mesh.currentUVSet) + " is outside the " +
                         std::to_string(setCount) + " UV sets");
    }

    bool anyNormals = !mesh.normals.empty();
    for (const Polygon& polygon : mesh.polygons) {
        anyNormals = anyNormals || !polygon.normals.empty();
    }

    for (std::size_t p = 0; p < mesh.polygons.size(); ++p) {
        Polygon& polygon = mesh.polygons[p];
        const std::string where = "polygon " + std::to_string(p);
        const std::size_t corners = polygon.vertices.size();
        if (corners < 3) {
            return fault(
                Kind::Schema, name,
                where + " has " + std::to_string(corners) + " corners; at least 3 are needed");
        }
        for (std::size_t k = 0; k < corners; ++k) {
            const int v = polygon.vertices[k];
            if (v < 0 || static_cast<std::size_t>(v) >= mesh.points.size()) {
                return fault(Kind::IndexRange, name,
                             where + " corner " + std::to_string(k) + ": point index " +
                                 std::to_string(v) + " is outside the " +
                                 std::to_string(mesh.points.size()) + " points");
            }
        }
        if (anyNormals) {
            if (polygon.normals.size() != corners) {
                return fault(Kind::Schema, name,
                             where + " has " + std::to_string(polygon.normals.size()) +
                                 " normal indices for " + std::to_string(corners) + " corners");
            }
            for (std::size_t k = 0; k < corners; ++k) {
                const int n = polygon.normals[k];
                if (n < 0 || static_cast<std::size_t>(n) >= mesh.normals.size()) {
                    return fault(Kind::IndexRange, name,
                                 where + " corner " + std::to_string(k) + ": normal index " +
                                     std::to_string(n) + " is outside the " +
                                     std::to_string(mesh.normals.size()) + " normals");
                }
            }
        }
        if (polygon.uvs.size() > setCount) {
            return fault(Kind::Schema, name,
                         where + " has UV indices for " + std::to_string(polygon.uvs.size()) +
                             " sets; the mesh has " + std::to_string(setCount));
        }
        polygon.uvs.resize(setCount);
        for (std::size_t s = 0; s < setCount; ++s) {
            const std::vector<int>& uvs = polygon.uvs[s];
            if (uvs.empty()) {
                continue;
            }
            const std::string inSet = " in UV set " + quoted(mesh.uvSets[s].name);
            if (uvs.size() != corners) {
                return fault(Kind::Schema, name,
                             where + " has " + std::to_string(uvs.size()) + " UV indices for " +
                                 std::to_string(corners) + " corners" + inSet);
            }
            for (std::size_t k = 0; k < corners; ++k) {
                const int uv = uvs[k];
                if (uv < -1 ||
                    (uv >= 0 && static_cast<std::size_t>(uv) >= mesh.uvSets[s].us.size())) {
                    return fault(Kind::IndexRange, name,
                                 where + " corner " + std::to_string(k) + ": UV index " +
                                     std::to_string(uv) + " is outside the " +
                                     std::to_string(mesh.uvSets[s].us.size()) + " UVs" + inSet);
                }
            }
        }
    }

    if (!anyNormals) {
        mesh.normals.clear();
        for (std::size_t p = 0; p < mesh.polygons.size(); ++p) {
            Polygon& polygon = mesh.polygons[p];
            mesh.normals.push_back(flatNormal(mesh.points, polygon.vertices));
            polygon.normals.assign(polygon.vertices.size(), static_cast<int>(p));
        }
    }
    return std::nullopt;
}

// The first node found on a cycle of parent links, if any. A stack of its own, not recursion:
// a scene file may nest transforms deeper than the thread's stack allows.
std::optional<unsigned int> findCycle(const Scene& scene) {
    enum class Mark { None, Open, Done };
    std::vector<Mark> marks(scene.nodes.size(), Mark::None);
    struct Frame {
        unsigned int node;
        std::size_t nextParent;
    };
    std::vector<Frame> open;
    for (unsigned int i = 0; i < scene.nodes.size(); ++i) {
        if (marks[i] != Mark::None) {
            continue;
        }
        marks[i] = Mark::Open;
        open.push_back({i, 0});
        while (!open.empty()) {
            Frame& top = open.back();
            const std::vector<unsigned int>& parents = scene.nodes[top.node].parents;
            if (top.nextParent == parents.size()) {
                marks[top.node] = Mark::Done;
                open.pop_back();
                continue;
            }
            const unsigned int parent = parents[top.nextParent++];
            if (marks[parent] == Mark::Open) {
                return parent;
            }
            if (marks[parent] == Mark::None) {
                marks[parent] = Mark::Open;
                open.push_back({parent, 0});
            }
        }
    }
    return std::nullopt;
}

// Each node's paths from the world, counted parents first instead of listed: a few dozen
// transforms with two parents each already make more paths than memory holds. A count stops at
// 2^32, above every instance number a member can give.
std::vector<unsigned long long> countInstances(const Scene& scene) {
    const unsigned long long cap = 1ULL << 32;
    std::vector<unsigned long long> count(scene.nodes.size(), 0);
    std::vector<std::size_t> waiting(scene.nodes.size(), 0);
    for (std::size_t i = 0; i < scene.nodes.size(); ++i) {
        waiting[i] = scene.nodes[i].parents.size();
    }
    std::vector<unsigned int> ready = scene.worldChildren;
    for (const unsigned int top : ready) {
        count[top] = 1;
    }
    while (!ready.empty()) {
        const unsigned int node = ready.back();
        ready.pop_back();
        for (const unsigned int child : scene.nodes[node].children) {
            count[child] = std::min(cap, count[child] + count[node]);
            if (--waiting[child] == 0) {
                ready.push_back(child);
            }
        }
    }
    return count;
}

}  // namespace

SceneBuilder& SceneBuilder::transform(const std::string& name, std::vector<std::string> parents,
                                      Transform placement) {
    nodes_.push_back(Pending{"transform", name, std::move(parents), placement, {}});
    return *this;
}

SceneBuilder& SceneBuilder::mesh(const std::string& name, std::vector<std::string> parents,
                                 MeshData data) {
    nodes_.push_back(Pending{"mesh", name, std::move(parents), {}, std::move(data)});
    return *this;
}

SceneBuilder& SceneBuilder::node(const std::string& typeName, const std::string& name) {
    nodes_.push_back(Pending{typeName, name, {}, {}, {}});
    return *this;
}

SceneBuilder& SceneBuilder::attribute(const std::string& node, const std::string& attribute,
                                      const std::string& text) {
    attributes_.push_back(PendingAttribute{node, attribute, text});
    return *this;
}

SceneBuilder& SceneBuilder::attribute(const std::string& node, const std::string& attribute,
                                      double number) {
    attributes_.push_back(PendingAttribute{node, attribute, number});
    return *this;
}

SceneBuilder& SceneBuilder::connect(const std::string& sourcePlug,
                                    const std::string& destinationPlug) {
    connections_.emplace_back(sourcePlug, destinationPlug);
    return *this;
}

SceneBuilder& SceneBuilder::member(const std::string& set, const std::string& mesh,
                                   unsigned int instance,
                                   std::optional<std::vector<unsigned int>> faces) {
    members_.push_back(PendingMember{set, mesh, instance, std::move(faces)});
    return *this;
}

SceneBuilder::Result SceneBuilder::build() const {
    using Kind = SceneError::Kind;
    Result result;
    auto failed = [&result](SceneError error) {
        result.error = std::move(error);
        return result;
    };

    Scene scene;
    std::map<std::string, unsigned int> index;
    for (const Pending& pending : nodes_) {
        if (pending.name.empty()) {
            return failed(fault(Kind::Schema, "",
                                "a node of type " + quoted(pending.typeName) + " has no name"));
        }
        if (pending.name.find_first_of("|.") != std::string::npos) {
            return failed(fault(Kind::Schema, pending.name, "a name may not contain '|' or '.'"));
        }
        if (pending.typeName.empty()) {
            return failed(fault(Kind::Schema, pending.name, "the node has no type name"));
        }
        if (!index.emplace(pending.name, static_cast<unsigned int>(scene.nodes.size())).second) {
            return failed(fault(Kind::DuplicateName, pending.name, "the name is used twice"));
        }
        Node node;
        node.name = pending.name;
        node.typeName = pending.typeName;
        node.type = typeFromName(pending.typeName);
        node.isDag = node.type == MFn::kTransform || node.type == MFn::kMesh;
        if (node.type == MFn::kTransform) {
            node.transform = pending.placement;
        }
        if (node.type == MFn::kMesh) {
            node.mesh = pending.data;
            if (std::optional<SceneError> error = checkMesh(node.name, node.mesh)) {
                return failed(std::move(*error));
            }
        }
        for (const std::string& attribute : standardAttributes(node.type)) {
            node.attributes.push_back(Attribute{attribute, Attribute::Kind::Unset, "", 0.0});
        }
        scene.nodes.push_back(std::move(node));
    }

    for (unsigned int child = 0; child < nodes_.size(); ++child) {
        Node& node = scene.nodes[child];
        for (const std::string& parentName : nodes_[child].parents) {
            const auto found = index.find(parentName);
            if (found == index.end()) {
                return failed(fault(Kind::UnknownNode, node.name,
                                    "parent " + quoted(parentName) + " is not defined"));
            }
            if (scene.nodes[found->second].type != MFn::kTransform) {
                return failed(fault(Kind::Schema, node.name,
                                    "parent " + quoted(parentName) + " is not a transform"));
            }
            for (unsigned int earlier : node.parents) {
                if (earlier == found->second) {
                    return failed(fault(Kind::Schema, node.name,
                                        "parent " + quoted(parentName) + " is named twice"));
                }
            }
            node.parents.push_back(found->second);
            scene.nodes[found->second].children.push_back(child);
        }
        if (node.isDag && node.parents.empty()) {
            scene.worldChildren.push_back(child);
        }
    }
    if (std::optional<unsigned int> looped = findCycle(scene)) {
        return failed(
            fault(Kind::Cycle, scene.nodes[*looped].name, "the node is its own ancestor"));
    }

    for (const PendingAttribute& pending : attributes_) {
        const auto found = index.find(pending.node);
        if (found == index.end()) {
            return failed(fault(Kind::UnknownNode, pending.node,
                                "attribute " + quoted(pending.attribute) +
                                    " is set on a node that is not defined"));
        }
        if (pending.attribute.empty() || pending.attribute.find('.') != std::string::npos) {
            return failed(fault(Kind::Schema, pending.node,
                                "bad attribute name " + quoted(pending.attribute)));
        }
        Node& node = scene.nodes[found->second];
        Attribute* attribute = nullptr;
        for (Attribute& existing : node.attributes) {
            if (existing.name == pending.attribute) {
                attribute = &existing;
            }
        }
        if (attribute == nullptr) {
            node.attributes.push_back(
                Attribute{pending.attribute, Attribute::Kind::Unset, "", 0.0});
            attribute = &node.attributes.back();
        }
        if (const std::string* text = std::get_if<std::string>(&pending.value)) {
            attribute->kind = Attribute::Kind::Text;
            attribute->text = *text;
        } else {
            attribute->kind = Attribute::Kind::Number;
            attribute->number = std::get<double>(pending.value);
        }
    }

    for (const auto& [sourcePlug, destinationPlug] : connections_) {
        unsigned int ends[2] = {0, 0};
        std::string attributes[2];
        const std::string* plugs[2] = {&sourcePlug, &destinationPlug};
        for (int e = 0; e < 2; ++e) {
            std::string nodeName;
            if (!splitPlug(*plugs[e], nodeName, attributes[e])) {
                return failed(fault(Kind::Schema, "",
                                    "plug " + quoted(*plugs[e]) + " is not node.attribute"));
            }
            const auto found = index.find(nodeName);
            if (found == index.end()) {
                return failed(fault(Kind::UnknownNode, nodeName,
                                    "connection " + quoted(sourcePlug) + " to " +
                                        quoted(destinationPlug) + " names a node not defined"));
            }
            Node& node = scene.nodes[found->second];
            if (findAttribute(node, attributes[e]) == nullptr) {
                if (node.type != MFn::kUnknown) {
                    return failed(fault(Kind::Schema, nodeName,
                                        "a node of type " + quoted(node.typeName) +
                                            " has no attribute " + quoted(attributes[e])));
                }
                node.attributes.push_back(
                    Attribute{attributes[e], Attribute::Kind::Unset, "", 0.0});
            }
            ends[e] = found->second;
        }
        if (ends[0] == ends[1] && attributes[0] == attributes[1]) {
            return failed(fault(Kind::Schema, scene.nodes[ends[0]].name,
                                "plug " + quoted(sourcePlug) + " is connected to itself"));
        }
        for (const Connection& existing : scene.connections) {
            if (existing.destinationNode == ends[1] &&
                existing.destinationAttribute == attributes[1]) {
                return failed(fault(
                    Kind::Schema, scene.nodes[ends[1]].name,
                    "plug " + quoted(destinationPlug) + " already has an incoming connection"));
            }
        }
        scene.connections.push_back(Connection{ends[0], attributes[0], ends[1], attributes[1]});
    }

    const std::vector<unsigned long long> instances = countInstances(scene);
    for (const PendingMember& pending : members_) {
        const auto set = index.find(pending.set);
        if (set == index.end()) {
            return failed(fault(Kind::UnknownNode, pending.set, "the set is not defined"));
        }
        if (scene.nodes[set->second].type != MFn::kShadingEngine) {
            return failed(
                fault(Kind::Schema, pending.set, "members can only be added to a shadingEngine"));
        }
        const auto mesh = index.find(pending.mesh);
        if (mesh == index.end()) {
            return failed(fault(Kind::UnknownNode, pending.set,
                                "member " + quoted(pending.mesh) + " is not defined"));
        }
        const Node& shape = scene.nodes[mesh->second];
        if (shape.type != MFn::kMesh) {
            return failed(fault(Kind::Schema, pending.set,
                                "member " + quoted(pending.mesh) + " is not a mesh"));
        }
        if (pending.instance >= instances[mesh->second]) {
            return failed(fault(Kind::IndexRange, pending.set,
                                "member " + quoted(pending.mesh) + " has no instance " +
                                    std::to_string(pending.instance) + " (it has " +
                                    std::to_string(instances[mesh->second]) + ")"));
        }
        if (pending.faces) {
            if (pending.faces->empty()) {
                return failed(fault(Kind::Schema, pending.set,
                                    "member " + quoted(pending.mesh) + " has an empty face list"));
            }
            for (unsigned int face : *pending.faces) {
                if (face >= shape.mesh.polygons.size()) {
                    return failed(fault(Kind::IndexRange, pending.set,
                                        "member " + quoted(pending.mesh) + " face " +
                                            std::to_string(face) + " is outside the " +
                                            std::to_string(shape.mesh.polygons.size()) +
                                            " polygons"));
                }
            }
        }
        scene.nodes[set->second].members.push_back(
            SetMember{mesh->second, pending.instance, pending.faces});
    }

    result.scene = std::move(scene);
    return result;
}

}  // namespace host
