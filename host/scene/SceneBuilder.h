#pragma once
// Builds a Scene. This is the one place where the rules of a scene live: readers of scene files
// and code alike describe nodes here, by name and in any order, and build() checks everything,
// giving either a whole scene or the first fault found, never a half-made scene. Each call can
// say where its item came from, so a fault names the line of the source file.
#include <cstddef>
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <variant>
#include <vector>

#include "host/HostExport.h"
#include "host/scene/Scene.h"
#include "host/scene/SceneError.h"

namespace host {

// Where a builder call came from in a source file; 0 is an unknown line.
struct Origin {
    int line = 0;        // the item
    int parentLine = 0;  // DAG nodes: the parent list, when it is on a line of its own
    // Meshes: each polygon's line, in polygon order; empty when unknown.
    std::vector<int> polygonLines;
};

// Either a scene or the error that prevented it, never both or neither.
class SceneResult {
  public:
    SceneResult(Scene scene) : value_(std::move(scene)) {}       // NOLINT: either converts
    SceneResult(SceneError error) : value_(std::move(error)) {}  // NOLINT
    // The scene, or null when there is an error.
    Scene* scene() { return std::get_if<Scene>(&value_); }
    const Scene* scene() const { return std::get_if<Scene>(&value_); }
    // The error, or null when there is a scene.
    SceneError* error() { return std::get_if<SceneError>(&value_); }
    const SceneError* error() const { return std::get_if<SceneError>(&value_); }

  private:
    std::variant<Scene, SceneError> value_;
};

class HOST_API SceneBuilder {
  public:
    // A transform under the given parents (none: the world).
    SceneBuilder& transform(const std::string& name, std::vector<std::string> parents = {},
                            Transform placement = {}, Origin origin = {});
    // A mesh shape under the given parents; several parents instance it, one path each.
    // When no normals are given at all (no normal array and no corner normal indices), the
    // host gives each polygon one flat normal (in the points' own space, normalised) and every
    // corner of polygon i uses normal i. Newell's method makes it, so non-planar polygons get
    // a fair average; a degenerate polygon gets the zero vector.
    SceneBuilder& mesh(const std::string& name, std::vector<std::string> parents, MeshData data,
                       Origin origin = {});
    // Any dependency node: "shadingEngine", "lambert", "phong", "blinn", "surfaceShader",
    // "file", or any other type name for a generic utility node. The standard attributes of
    // the type are created with it ("color", "outColor", "surfaceShader", "fileTextureName").
    // "transform" or "mesh" here gives that node under the world, unplaced or empty.
    SceneBuilder& node(const std::string& typeName, const std::string& name, Origin origin = {});
    // Sets (creating if needed) an attribute on any node defined before build().
    SceneBuilder& attribute(const std::string& node, const std::string& attribute,
                            const std::string& text, Origin origin = {});
    SceneBuilder& attribute(const std::string& node, const std::string& attribute, double number,
                            Origin origin = {});
    // Connects "node.attribute" to "node.attribute". A destination takes one connection only.
    SceneBuilder& connect(const std::string& sourcePlug, const std::string& destinationPlug,
                          Origin origin = {});
    // Makes a mesh instance, or some of its faces, a member of a shading engine.
    SceneBuilder& member(const std::string& set, const std::string& mesh, unsigned int instance = 0,
                         std::optional<std::vector<unsigned int>> faces = std::nullopt,
                         Origin origin = {});

    // With on, build() splits every polygon of more than three corners into triangles once the
    // mesh has passed its checks (see Triangulate.h); a member's face list still names the
    // polygons as given and is moved to their triangles.
    SceneBuilder& triangulate(bool on);

    using Result = SceneResult;
    // Checks names (non-empty, unique, without '|', '.', space or control character, every
    // reference defined), parents (transforms only, each named once, no cycle), the DAG's size
    // (at most kMaxDagDepth nodes deep and kMaxDagPaths paths), mesh indices (point, normal and
    // UV indices in range, at least three corners per polygon, corner lists of one length,
    // normal indices on all corners or none, a current UV set that exists, UV set names
    // unique), members (a shading engine, an existing mesh instance, a non-empty list of
    // existing faces) and connections (existing nodes; an attribute a node type does not have
    // is an error, except on generic nodes, which grow attributes as they are named; one
    // connection per destination; no plug into itself). Nodes are checked first, each in
    // definition order (name, then mesh data), then parents, cycles and the DAG's size,
    // attributes, connections and members, each in the order given.
    // The rvalue form moves the meshes into the scene; the other copies them.
    Result build() &&;
    Result build() const&;

    // Past the most DAG nodes a scene may have: build() will refuse the scene by the node that
    // passed the limit, whatever is added after it, so a reader may stop there.
    bool full() const { return full_; }

  private:
    // A scene may describe millions of nodes, so each is made at once as the scene will hold
    // it (made_), and beside it is kept only what its checks need: where its parents' names
    // lie in one list for all nodes, and its lines.
    struct Pending {
        std::size_t firstParent = 0;  // in parentNames_
        std::size_t parentCount = 0;
        int line = 0;
        int parentLine = 0;
    };
    struct PendingAttribute {
        std::string node;
        std::string attribute;
        std::variant<std::string, double> value;
        Origin origin;
    };
    struct PendingConnection {
        std::string source;
        std::string destination;
        Origin origin;
    };
    struct PendingMember {
        std::string set;
        std::string mesh;
        unsigned int instance;
        std::optional<std::vector<unsigned int>> faces;
        Origin origin;
    };
    friend class SceneAssembly;
    SceneBuilder& add(std::string typeName, const std::string& name,
                      std::vector<std::string> parents, Origin origin);
    std::vector<Node> made_;
    std::vector<Pending> nodes_;  // one per node made
    std::vector<std::string> parentNames_;
    std::map<std::size_t, std::vector<int>> polygonLines_;  // of the meshes given them, by node
    std::vector<PendingAttribute> attributes_;
    std::vector<PendingConnection> connections_;
    std::vector<PendingMember> members_;
    std::size_t dagNodes_ = 0;
    bool full_ = false;  // past the most DAG nodes a scene may have: later calls are dropped
    std::pair<std::string, int> pastLimit_;  // the node that passed it, and its line
    bool triangulate_ = false;
};

}  // namespace host
