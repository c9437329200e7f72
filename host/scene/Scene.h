#pragma once
// The scene model behind the host API: what an open scene holds. Plug-ins never see this; they
// reach the scene only through the host API. Scenes are made by SceneBuilder, which checks every
// name and index, so a Scene that exists is consistent.
#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <utility>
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

// A value held on the heap only once it is set, so that a node pays a pointer, not the whole
// record, for what its type does not use: a scene may have millions of transforms and one mesh.
// Read through a const box, an unset value is T{} and nothing is allocated; a non-const access
// makes the value first. Copies are deep.
template <typename T>
class Boxed {
  public:
    Boxed() = default;
    Boxed(T value) : held_(std::make_unique<T>(std::move(value))) {}  // NOLINT: a value boxes
    Boxed(const Boxed& other) : held_(other.held_ ? std::make_unique<T>(*other.held_) : nullptr) {}
    Boxed(Boxed&&) noexcept = default;
    Boxed& operator=(const Boxed& other) {
        if (this != &other) {
            held_ = other.held_ ? std::make_unique<T>(*other.held_) : nullptr;
        }
        return *this;
    }
    Boxed& operator=(Boxed&&) noexcept = default;
    ~Boxed() = default;

    bool isSet() const { return held_ != nullptr; }
    const T& operator*() const { return held_ ? *held_ : unset(); }
    const T* operator->() const { return &**this; }
    T& operator*() {
        if (!held_) {
            held_ = std::make_unique<T>();
        }
        return *held_;
    }
    T* operator->() { return &**this; }

  private:
    static const T& unset() {
        static const T value{};
        return value;
    }
    std::unique_ptr<T> held_;
};

struct UVSet {
    std::string name;
    std::vector<float> us;
    std::vector<float> vs;  // same length as us
};

// The UV indices of one UV set on the polygons of a mesh.
struct PolygonUVs {
    // Per polygon: kMapped when it has a UV index per corner in this set, otherwise the whole
    // face is unmapped in it. kEmptyList, an empty list that still counts among the polygon's
    // lists, is only seen while a mesh is described; a built scene holds 0 or kMapped.
    static constexpr std::uint8_t kMapped = 1;
    static constexpr std::uint8_t kEmptyList = 2;
    std::vector<std::uint8_t> mapped;
    // Per corner of the mesh: a UV index, -1 for an unmapped corner and for every corner of a
    // polygon that is not mapped.
    std::vector<int> corners;
};

// What flat arrays cannot hold of index lists given polygon by polygon (a list whose length is
// not the polygon's corners, a polygon without normal indices in a mesh that has them):
// addPolygon notes the first polygon of each kind, and the scene builder reports it when its
// checks reach that polygon. Empty in a built scene.
struct OddLists {
    static constexpr std::size_t kNone = static_cast<std::size_t>(-1);
    struct Count {
        std::size_t polygon = kNone;
        std::size_t given = 0;  // indices in its list
    };
    std::size_t withoutNormals = kNone;  // first polygon given without normal indices
    Count normalCount;                   // first polygon whose normal indices miscount
    std::vector<Count> uvCount;          // per UV set: first polygon whose UV indices miscount
};

// A polygon mesh as flat arrays: polygon p has the corners polygonStarts[p] to
// polygonStarts[p + 1] - 1, each corner an entry of the per-corner arrays. In a built scene every
// polygon has at least three corners, every index is in range, normalIndices is filled and
// uvIndices has one entry per UV set.
struct MeshData {
    std::vector<MPoint> points;  // w kept as given
    std::vector<MFloatVector> normals;
    std::vector<UVSet> uvSets;
    std::size_t currentUVSet = 0;  // index into uvSets; meaningless when there are none
    // One entry more than there are polygons, from 0; empty when there are none.
    std::vector<std::size_t> polygonStarts;
    std::vector<int> vertices;       // per corner: an index into points
    std::vector<int> normalIndices;  // per corner: an index into normals; empty: none given
    // Per UV set, in the mesh's set order. Sets left out, and polygons without a list in a set,
    // are unmapped there. While a mesh is described it may hold lists for more sets than the
    // mesh has; the scene builder rejects that.
    std::vector<PolygonUVs> uvIndices;
    OddLists oddLists;
    // A shape the host keeps only to build another from (construction history): walks still
    // meet it, but an export of everything below a node leaves it out.
    bool intermediateObject = false;

    std::size_t polygonCount() const {
        return polygonStarts.empty() ? 0 : polygonStarts.size() - 1;
    }
};

// A list of indices seen in place: a polygon's corners as an array or a vector holds them.
struct IndexList {
    const int* data = nullptr;
    std::size_t size = 0;
    IndexList() = default;
    explicit IndexList(const int* first, std::size_t count) : data(first), size(count) {}
    IndexList(const std::vector<int>& list)  // NOLINT: a vector is a list
        : data(list.data()), size(list.size()) {}
    const int* begin() const { return data; }
    const int* end() const { return data + size; }
    int operator[](std::size_t k) const { return data[k]; }
    bool empty() const { return size == 0; }
};

// Appends one polygon given as lists, the way a scene file or a test writes it: its point
// indices; a normal index per corner, or none; per UV set in set order a list of a UV index per
// corner (-1 unmapped) or an empty list for a face unmapped in that set, fewer lists than sets
// leaving it unmapped in the rest. Lists that do not fit the corners are noted in oddLists.
HOST_API void addPolygon(MeshData& mesh, const std::vector<int>& vertices,
                         const std::vector<int>& normals = {},
                         const std::vector<std::vector<int>>& uvs = {});
// addPolygon over lists seen in place: uvs points to `lists` lists.
HOST_API void appendPolygon(MeshData& mesh, IndexList vertices, IndexList normals,
                            const IndexList* uvs, std::size_t lists);
// One polygon's lists as addPolygon takes them, copied out of a mesh's arrays for tests and tools
// that look at polygons one at a time: uvs has a list per set the mesh holds indices for, empty
// where the face is unmapped.
struct PolygonLists {
    std::vector<int> vertices;
    std::vector<int> normals;
    std::vector<std::vector<int>> uvs;
};
// p must be a polygon of the mesh.
HOST_API PolygonLists polygonLists(const MeshData& mesh, std::size_t p);

// Gives polygon p (already added) a list of UV indices in set s, replacing an empty list or
// none; noted in oddLists like addPolygon's lists. False, and nothing changed, when the
// polygon already has a list in that set. Sets up to s are made when the mesh has no indices
// for them yet.
HOST_API bool setPolygonUVs(MeshData& mesh, std::size_t p, std::size_t s, IndexList uvs);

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
    Boxed<Transform> transform;      // transforms only; unset when the placement is the default
    Boxed<MeshData> mesh;            // meshes only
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
HOST_API MFloatVector flatNormal(const std::vector<MPoint>& points, IndexList corners);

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
