#pragma once
// The scene model behind the host API: what an open scene holds. Plug-ins never see this; they
// reach the scene only through the host API. Scenes are made by SceneBuilder, which checks every
// name and index, so a Scene that exists is consistent.
#include <array>
#include <optional>
#include <string>
#include <vector>

#include "host/HostExport.h"
#include "host/MGeometry.h"
#include "host/MObject.h"

namespace host {

// Local placement of a transform: either a full matrix (row vectors, translation in row 3), or
// scale, then rotation about X, then Y, then Z (degrees), then translation. Whole quarter
// turns give exact sines and cosines.
struct Transform {
    std::optional<std::array<double, 16>> matrix;  // row-major
    std::array<double, 3> translate{0.0, 0.0, 0.0};
    std::array<double, 3> rotate{0.0, 0.0, 0.0};
    std::array<double, 3> scale{1.0, 1.0, 1.0};
};

HOST_API MMatrix localMatrix(const Transform& transform);

struct UVSet {
    std::string name;
    std::vector<float> us;
    std::vector<float> vs;  // same length as us
};

// One polygon of at least three corners.
struct Polygon {
    std::vector<int> vertices;  // indices into MeshData::points
    std::vector<int> normals;   // one per corner, into MeshData::normals
    // One entry per UV set of the mesh (in the mesh's set order): an empty list leaves the whole
    // face unmapped in that set, otherwise one UV index per corner, -1 for an unmapped corner.
    // Fewer entries than sets leave the face unmapped in the sets left out.
    std::vector<std::vector<int>> uvs;
};

struct MeshData {
    std::vector<MPoint> points;  // w kept as given
    std::vector<MFloatVector> normals;
    std::vector<UVSet> uvSets;
    std::size_t currentUVSet = 0;  // index into uvSets; meaningless when there are none
    std::vector<Polygon> polygons;
};

struct Attribute {
    enum class Kind { Unset, Text, Number };
    std::string name;
    Kind kind = Kind::Unset;
    std::string text;
    double number = 0.0;
};

// A member of a shading engine: a whole mesh instance, or some of its faces.
struct SetMember {
    unsigned int mesh = 0;      // node index of the mesh shape
    unsigned int instance = 0;  // which of the shape's paths, in walk order
    std::optional<std::vector<unsigned int>> faces;
};

struct Node {
    std::string name;      // unique in the scene
    std::string typeName;  // "transform", "mesh", "shadingEngine", "lambert", "file", ...
    MFn::Type type = MFn::kUnknown;
    std::vector<Attribute> attributes;  // in creation order
    // DAG nodes only: parents in the order they were parented (an empty list means the world)
    // and children in the order they were parented.
    std::vector<unsigned int> parents;
    std::vector<unsigned int> children;
    bool isDag = false;
    Transform transform;             // transforms only
    MeshData mesh;                   // meshes only
    std::vector<SetMember> members;  // shading engines only
};

struct Connection {
    unsigned int sourceNode = 0;
    std::string sourceAttribute;
    unsigned int destinationNode = 0;
    std::string destinationAttribute;
};

struct Scene {
    std::vector<Node> nodes;
    std::vector<unsigned int> worldChildren;  // in the order they were parented
    std::vector<Connection> connections;      // in the order they were made
    // Index of the node with this name, if any.
    HOST_API std::optional<unsigned int> find(const std::string& name) const;
};

// The flat normal the host gives a polygon: Newell's normal of its points (x, y, z as stored),
// normalised in double and rounded; the zero vector for a degenerate polygon. Corner indices
// must be valid for points.
HOST_API MFloatVector flatNormal(const std::vector<MPoint>& points,
                                 const std::vector<int>& corners);

// The type code of a node type name; kUnknown for a generic utility node.
HOST_API MFn::Type typeFromName(const std::string& typeName);

// Attributes every node of the type has from creation, in creation order; empty for DAG nodes
// and generic utility nodes.
HOST_API const std::vector<std::string>& standardAttributes(MFn::Type type);
// The node's attribute of that name, or null.
HOST_API const Attribute* findAttribute(const Node& node, const std::string& name);
// Whether the node has the attribute; a generic utility node has every attribute named.
HOST_API bool hasAttribute(const Node& node, const std::string& name);

// How far a scene's DAG may go. Every walk over the DAG visits each path once, so the number of
// paths, not of nodes, is what costs time: a few dozen transforms each under two parents make
// more paths than any walk can visit. A node under k parents has the sum of their paths.
inline constexpr unsigned int kMaxDagDepth = 1000;              // nodes on one path from the world
inline constexpr unsigned long long kMaxDagPaths = 1ULL << 22;  // paths to all DAG nodes together

// The DAG's shape, found without listing a single path.
struct DagMeasure {
    // Per node: its paths from the world, capped at kMaxDagPaths + 1 (0 for non-DAG nodes and
    // nodes on or below a cycle).
    std::vector<unsigned long long> paths;
    // Per node: the nodes on its longest path from the world, itself included, capped at
    // kMaxDagDepth + 1 (0 as for paths).
    std::vector<unsigned int> depth;
    // DAG nodes, every node after all its parents; nodes on or below a cycle are left out.
    std::vector<unsigned int> order;
    unsigned long long totalPaths = 0;  // capped at kMaxDagPaths + 1
};
HOST_API DagMeasure measureDag(const Scene& scene);

}  // namespace host
