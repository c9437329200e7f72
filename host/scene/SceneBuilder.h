#pragma once
// Builds a Scene in code. Nodes are named and may refer to each other by name in any order;
// everything is checked in build(), which gives either a whole scene or the first error found,
// never a half-made scene.
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "host/HostExport.h"
#include "host/scene/Scene.h"
#include "host/scene/SceneError.h"

namespace host {

class HOST_API SceneBuilder {
  public:
    // A transform under the given parents (none: the world).
    SceneBuilder& transform(const std::string& name, std::vector<std::string> parents = {},
                            Transform placement = {});
    // A mesh shape under the given parents; several parents instance it, one path each.
    // When no normals are given at all (no normal array and no corner normal indices), the
    // host gives each polygon one flat normal (in the points' own space, normalised) and every
    // corner of polygon i uses normal i. Newell's method makes it, so non-planar polygons get
    // a fair average; a degenerate polygon gets the zero vector.
    SceneBuilder& mesh(const std::string& name, std::vector<std::string> parents, MeshData data);
    // Any dependency node: "shadingEngine", "lambert", "phong", "blinn", "surfaceShader",
    // "file", or any other type name for a generic utility node. The standard attributes of
    // the type are created with it ("color", "outColor", "surfaceShader", "fileTextureName").
    // "transform" or "mesh" here gives that node under the world, unplaced or empty.
    SceneBuilder& node(const std::string& typeName, const std::string& name);
    // Sets (creating if needed) an attribute on any node defined before build().
    SceneBuilder& attribute(const std::string& node, const std::string& attribute,
                            const std::string& text);
    SceneBuilder& attribute(const std::string& node, const std::string& attribute, double number);
    // Connects "node.attribute" to "node.attribute". A destination takes one connection only.
    SceneBuilder& connect(const std::string& sourcePlug, const std::string& destinationPlug);
    // Makes a mesh instance, or some of its faces, a member of a shading engine.
    SceneBuilder& member(const std::string& set, const std::string& mesh, unsigned int instance = 0,
                         std::optional<std::vector<unsigned int>> faces = std::nullopt);

    struct Result {
        std::optional<Scene> scene;
        std::optional<SceneError> error;
    };
    // Checks names (non-empty, unique, without '|' or '.', every reference defined), parents
    // (transforms only, each named once, no cycle), mesh indices (point, normal and UV indices
    // in range, at least three corners per polygon, corner lists of one length, normal indices
    // on all corners or none, a current UV set that exists, UV set names unique), members (a
    // shading engine, an existing mesh instance, a non-empty list of existing faces) and
    // connections (existing nodes; an attribute a node type does not have is an error, except on
    // generic nodes, which grow attributes as they are named; one connection per destination; no
    // plug into itself). Nodes are checked first, each in definition order (name, then mesh data),
    // then parents and cycles, attributes, connections and members, each in the order given.
    Result build() const;

  private:
    struct Pending {
        std::string typeName;
        std::string name;
        std::vector<std::string> parents;
        Transform placement;
        MeshData data;
    };
    struct PendingAttribute {
        std::string node;
        std::string attribute;
        std::variant<std::string, double> value;
    };
    struct PendingMember {
        std::string set;
        std::string mesh;
        unsigned int instance;
        std::optional<std::vector<unsigned int>> faces;
    };
    std::vector<Pending> nodes_;
    std::vector<PendingAttribute> attributes_;
    std::vector<std::pair<std::string, std::string>> connections_;
    std::vector<PendingMember> members_;
};

}  // namespace host
