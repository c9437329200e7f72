#pragma once
// Paths through the scene's DAG and the walk over it.
#include <vector>

#include "host/HostExport.h"
#include "host/MGeometry.h"
#include "host/MObject.h"
#include "host/MStatus.h"
#include "host/MString.h"

// One path from the world down to a node. An instanced shape has one path per instance.
// Default-built, a path is empty and invalid.
class HOST_API MDagPath {
  public:
    MDagPath() = default;
    bool isValid(MStatus* status = nullptr) const;
    // The node at the end of the path; null for an empty path.
    MObject node(MStatus* status = nullptr) const;
    // Names from the world down, each preceded by "|": "|hull|hullShape". Empty when invalid.
    MString fullPathName(MStatus* status = nullptr) const;
    // The shortest tail of the path that none of the end node's other paths ends with:
    // "hullShape" for a shape with one path, "port|hullShape" for an instance.
    MString partialPathName(MStatus* status = nullptr) const;
    // Number of nodes below the world on the path.
    unsigned int length(MStatus* status = nullptr) const;
    // Which of the end node's paths this is: 0 for the first in walk order.
    unsigned int instanceNumber(MStatus* status = nullptr) const;
    // Product of the local matrices of every transform on the path, the nearest the shape
    // first (row vectors: p_world = p * inclusiveMatrix()); the identity for an invalid path.
    MMatrix inclusiveMatrix(MStatus* status = nullptr) const;
    bool operator==(const MDagPath& other) const;

    // Host side.
    static MDagPath make(unsigned long long scene, std::vector<unsigned int> nodes);
    unsigned long long sceneId() const { return scene_; }
    const std::vector<unsigned int>& nodes() const { return nodes_; }

  private:
    unsigned long long scene_ = 0;
    std::vector<unsigned int> nodes_;
};

// Walk over the DAG of the open scene, one path at a time: the iterator holds the path it
// stands on, never a list of the walk. Depth-first is pre-order from the world: a node, then
// each child in the order it was parented. A shape with several parents is met once per path.
// The world itself is never yielded. With a filter other than kInvalid only nodes that have
// that function are yielded. Breadth-first goes level by level, each level in depth-first
// order. Another traversal type fails and gives an empty walk. Once the scene the walk began in
// is closed, the walk is done.
class HOST_API MItDag {
  public:
    enum TraversalType { kInvalidType = 0, kDepthFirst = 1, kBreadthFirst = 2 };
    explicit MItDag(TraversalType type = kDepthFirst, MFn::Type filter = MFn::kInvalid,
                    MStatus* status = nullptr);
    bool isDone(MStatus* status = nullptr) const;
    MStatus next();
    MStatus reset();
    MStatus getPath(MDagPath& path) const;
    MObject currentItem(MStatus* status = nullptr) const;

  private:
    // Moves to the next path in pre-order, not below the level limit_ (0: none); false at
    // the end.
    bool step();
    // Moves to the next path the walk yields, from the start when fresh; false at the end.
    bool advance(bool fresh);
    bool live() const;

    TraversalType type_ = kDepthFirst;
    MFn::Type filter_ = MFn::kInvalid;
    unsigned long long scene_ = 0;
    std::vector<unsigned int> path_;  // the nodes from the top down; empty when done
    std::vector<unsigned int> next_;  // per level of path_: position of the next sibling
    unsigned int limit_ = 0;          // breadth-first: the level being walked
    bool deeper_ = false;             // breadth-first: whether the level has a node below it
    bool done_ = true;
};
