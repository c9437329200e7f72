#pragma once
// Plugs (named attributes of a node), their connections, and the walk over the dependency graph.
#include <vector>

#include "host/HostExport.h"
#include "host/MObject.h"
#include "host/MStatus.h"
#include "host/MString.h"

// Evaluation context of a value read. Only the normal context exists in the stand-in.
class HOST_API MDGContext {
  public:
    MDGContext() = default;
    bool isNormal() const { return true; }
    static MDGContext fsNormal;
};

class MPlugArray;

// One attribute of one node. Default-built a plug is null.
class HOST_API MPlug {
  public:
    MPlug() = default;
    // True also when the plug's scene has closed.
    bool isNull(MStatus* status = nullptr) const;
    // The node the plug belongs to; null for a null plug.
    MObject node(MStatus* status = nullptr) const;
    // "node.attribute".
    MString name(MStatus* status = nullptr) const;
    MString partialName(MStatus* status = nullptr) const;
    // Replaces plugs with the plugs at the other ends of this plug's connections: with asDst the
    // source plugs connected into it, with asSrc the destination plugs it feeds, in the order the
    // connections were made. Returns whether any was found.
    bool connectedTo(MPlugArray& plugs, bool asDst, bool asSrc, MStatus* status = nullptr) const;
    // Reads the value. Fails with kInvalidParameter when the attribute holds no value of that
    // kind (a number read as text, or an attribute that was never given a value). The value is
    // the one stored on the node: connections into the plug are not evaluated.
    MStatus getValue(MString& value, MDGContext& context = MDGContext::fsNormal) const;
    MStatus getValue(double& value, MDGContext& context = MDGContext::fsNormal) const;
    bool operator==(const MPlug& other) const;

    // Host side.
    static MPlug make(const MObject& node, const MString& attribute);
    const MString& attributeName() const { return attribute_; }

  private:
    MObject node_;
    MString attribute_;
};

class MPlugArray {
  public:
    MPlugArray() = default;
    unsigned int length() const { return static_cast<unsigned int>(items_.size()); }
    void append(const MPlug& p) { items_.push_back(p); }
    void clear() { items_.clear(); }
    const MPlug& operator[](unsigned int i) const { return items_[i]; }
    MPlug& operator[](unsigned int i) { return items_[i]; }

  private:
    std::vector<MPlug> items_;
};

// Walk over the dependency graph from a root plug, at node level: from the root plug's node
// (which is not yielded) to the nodes connected into the root plug, then on from each node met
// to the nodes connected into any of its plugs. Each node is yielded at most once; nodes are
// ordered breadth-first (or depth-first) in the order the connections were made. With a filter
// only nodes of that type are yielded; with pruning on the filter (the default) the walk does not
// go on past a node that fails the filter, and disablePruningOnFilter() lifts that.
// Construction fails on a null plug, and the iterator is then done at once. The root node is
// never yielded, even where a cycle leads back to it. Plug level walks the same nodes as node
// level. Changing the pruning walks again and starts over at the first node.
class HOST_API MItDependencyGraph {
  public:
    enum Direction { kDownstream = 0, kUpstream = 1 };
    enum Traversal { kDepthFirst = 0, kBreadthFirst = 1 };
    enum Level { kNodeLevel = 0, kPlugLevel = 1 };

    MItDependencyGraph(MPlug& rootPlug, MFn::Type filter = MFn::kInvalid,
                       Direction direction = kUpstream, Traversal traversal = kDepthFirst,
                       Level level = kNodeLevel, MStatus* status = nullptr);
    MStatus disablePruningOnFilter();
    MStatus enablePruningOnFilter();
    bool isDone(MStatus* status = nullptr) const;
    MStatus next();
    MStatus reset();
    MObject thisNode(MStatus* status = nullptr) const;

  private:
    void walk();
    MPlug root_;
    MFn::Type filter_;
    Direction direction_;
    Traversal traversal_;
    bool prune_ = true;
    bool valid_ = false;
    std::vector<MObject> nodes_;
    unsigned int position_ = 0;
};
