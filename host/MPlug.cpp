// Plugs, their connections, and the dependency-graph walk.
#include "host/MPlug.h"

#include <deque>

#include "host/Handles.h"
#include "host/StatusReport.h"

MDGContext MDGContext::fsNormal;

namespace {

using host::nodeOf;
using host::report;

// The plug's node, when the plug names an attribute the node has in the open scene.
const host::Node* liveOwner(const MObject& node, const MString& attribute) {
    const host::Node* owner = nodeOf(node);
    // Looked up on every call and never cached, so a plug turns null as soon as its node can no
    // longer be found.
    return owner != nullptr && host::hasAttribute(*owner, attribute.str()) ? owner : nullptr;
}

}  // namespace

// Being null is an answer here and not an error, so the status is success either way.
bool MPlug::isNull(MStatus* status) const {
    report(status, MStatus::kSuccess);
    return liveOwner(node_, attribute_) == nullptr;
}

MObject MPlug::node(MStatus* status) const {
    if (liveOwner(node_, attribute_) == nullptr) {
        report(status, MStatus::kInvalidParameter);
        return MObject::kNullObj;
    }
    report(status, MStatus::kSuccess);
    return node_;
}

MString MPlug::name(MStatus* status) const {
    const host::Node* owner = liveOwner(node_, attribute_);
    if (owner == nullptr) {
        report(status, MStatus::kInvalidParameter);
        return MString();
    }
    report(status, MStatus::kSuccess);
    return MString(owner->name + "." + attribute_.str());
}

MString MPlug::partialName(MStatus* status) const {
    if (liveOwner(node_, attribute_) == nullptr) {
        report(status, MStatus::kInvalidParameter);
        return MString();
    }
    report(status, MStatus::kSuccess);
    return attribute_;
}

bool MPlug::connectedTo(MPlugArray& plugs, bool asDst, bool asSrc, MStatus* status) const {
    // Cleared before the check, so a failed call leaves an empty array and not the caller's old
    // entries.
    plugs.clear();
    if (liveOwner(node_, attribute_) == nullptr) {
        report(status, MStatus::kInvalidParameter);
        return false;
    }
    const unsigned long long scene = node_.sceneId();
    const unsigned int self = node_.nodeIndex();
    const std::vector<host::Connection>& connections = host::currentScene().connections;
    // connectionsOf gives positions in the scene's connection list, not node numbers.
    for (const unsigned int i : host::connectionsOf(self)) {
        const host::Connection& c = connections[i];
        if (asDst && c.destinationNode == self && c.destinationAttribute == attribute_.str()) {
            plugs.append(make(MObject::makeNode(scene, c.sourceNode), c.sourceAttribute));
        }
        // Tested separately from the case above, so with both flags set a plug connected to itself
        // is added twice, once for each end.
        if (asSrc && c.sourceNode == self && c.sourceAttribute == attribute_.str()) {
            plugs.append(make(MObject::makeNode(scene, c.destinationNode), c.destinationAttribute));
        }
    }
    // A plug without connections gives success and false; only the status tells this apart from a
    // null plug, which also returns false.
    report(status, MStatus::kSuccess);
    return plugs.length() > 0;
}

MStatus MPlug::getValue(MString& value, MDGContext& context) const {
    (void)context;
    const host::Node* owner = liveOwner(node_, attribute_);
    if (owner == nullptr) {
        return MStatus::kInvalidParameter;
    }
    const host::Attribute* attribute = host::findAttribute(*owner, attribute_.str());
    // Having the attribute is not enough: it must hold a stored value, and of kind Text, as
    // numbers are not converted. On failure value keeps what the caller had in it.
    if (attribute == nullptr || attribute->kind != host::Attribute::Kind::Text) {
        return MStatus::kInvalidParameter;
    }
    value = MString(attribute->text);
    return MStatus::kSuccess;
}

MStatus MPlug::getValue(double& value, MDGContext& context) const {
    (void)context;
    const host::Node* owner = liveOwner(node_, attribute_);
    if (owner == nullptr) {
        return MStatus::kInvalidParameter;
    }
    const host::Attribute* attribute = host::findAttribute(*owner, attribute_.str());
    // Mirrors the text overload: only a stored Number is read, and value is written on success
    // alone.
    if (attribute == nullptr || attribute->kind != host::Attribute::Kind::Number) {
        return MStatus::kInvalidParameter;
    }
    value = attribute->number;
    return MStatus::kSuccess;
}

// Stale nodes compare equal as null objects, but the attribute names must still match, so two null
// plugs can differ.
bool MPlug::operator==(const MPlug& other) const {
    return node_ == other.node_ && attribute_ == other.attribute_;
}

// Checks nothing; whether the node and attribute exist is decided when the plug is used.
MPlug MPlug::make(const MObject& node, const MString& attribute) {
    MPlug plug;
    plug.node_ = node;
    plug.attribute_ = attribute;
    return plug;
}

// ---- MItDependencyGraph

MItDependencyGraph::MItDependencyGraph(MPlug& rootPlug, MFn::Type filter, Direction direction,
                                       Traversal traversal, Level level, MStatus* status)
    : root_(rootPlug), filter_(filter), direction_(direction), traversal_(traversal) {
    const bool known = (direction == kUpstream || direction == kDownstream) &&
                       (traversal == kDepthFirst || traversal == kBreadthFirst) &&
                       (level == kNodeLevel || level == kPlugLevel);
    // Must be set before walk(), which reads it and leaves the list empty when it is false.
    valid_ = known && !rootPlug.isNull();
    report(status, valid_ ? MStatus::kSuccess : MStatus::kInvalidParameter);
    walk();
}

// Collects the complete list of nodes at once; isDone, next and thisNode merely step through it.
// Connections made later do not show until a change of pruning runs the walk again.
void MItDependencyGraph::walk() {
    nodes_.clear();
    position_ = 0;
    // The root is tested again because its scene may have closed since construction, and its node
    // index would then be used on another scene's nodes.
    if (!valid_ || root_.isNull()) {
        return;
    }
    const host::Scene& scene = host::currentScene();
    const unsigned long long id = root_.node().sceneId();
    const unsigned int rootNode = root_.node().nodeIndex();
    const bool upstream = direction_ == kUpstream;

    // Nodes one connection away: from the root plug alone at the start, from any plug after.
    auto neighbours = [&](unsigned int node, const std::string* attribute) {
        std::vector<unsigned int> found;
        for (const unsigned int i : host::connectionsOf(node)) {
            const host::Connection& c = scene.connections[i];
            // The near end must lie on the given node and the other end is the neighbour. If A.out
            // feeds B.in, asking for B upstream finds A, and asking for A downstream finds B. Two
            // connections to the same node list it twice; the seen marks take care of that.
            const unsigned int near = upstream ? c.destinationNode : c.sourceNode;
            const std::string& nearAttribute =
                upstream ? c.destinationAttribute : c.sourceAttribute;
            if (near == node && (attribute == nullptr || nearAttribute == *attribute)) {
                found.push_back(upstream ? c.sourceNode : c.destinationNode);
            }
        }
        return found;
    };
    std::vector<bool> seen(scene.nodes.size(), false);
    // Marking the root at the start keeps it from being yielded when a cycle leads back to it.
    seen[rootNode] = true;
    // Whether the walk goes on past the node; yields it when it passes the filter.
    auto meet = [&](unsigned int node) {
        const MObject object = MObject::makeNode(id, node);
        const bool passes = filter_ == MFn::kInvalid || object.hasFn(filter_);
        if (passes) {
            nodes_.push_back(object);
        }
        // With a kFileTexture filter and a kLambert next to the root, pruning stops at the
        // kLambert and textures behind it are missed. Without pruning the kLambert is still left
        // out, but the walk continues through it.
        return passes || !prune_;
    };

    const std::vector<unsigned int> start = neighbours(rootNode, &root_.attributeName().str());
    // If the root plug leads to A and B, and A leads to C, breadth-first gives A, B, C and
    // depth-first gives A, C, B.
    if (traversal_ == kBreadthFirst) {
        std::deque<unsigned int> queue;
        for (unsigned int node : start) {
            if (!seen[node]) {
                // Marked when queued, not when taken out, so a node reached from two queued nodes
                // enters the queue once.
                seen[node] = true;
                queue.push_back(node);
            }
        }
        while (!queue.empty()) {
            const unsigned int node = queue.front();
            queue.pop_front();
            if (!meet(node)) {
                continue;
            }
            for (unsigned int next : neighbours(node, nullptr)) {
                if (!seen[next]) {
                    seen[next] = true;
                    queue.push_back(next);
                }
            }
        }
        return;
    }
    // Depth-first with a stack of its own: a chain of connections may be longer than the
    // thread's stack is deep. A node is met when first reached; its neighbours are taken one at
    // a time, so the order is that of the recursive walk.
    struct Frame {
        // The neighbours of one node on the current path; position is the index of the next one to
        // try.
        std::vector<unsigned int> next;
        std::size_t position;
    };
    std::vector<Frame> stack;
    const auto enter = [&](unsigned int node) {
        // Marked before its neighbours are followed, so a cycle ends here, and a node that fails
        // the filter is not tested again.
        seen[node] = true;
        if (meet(node)) {
            stack.push_back(Frame{neighbours(node, nullptr), 0});
        }
    };
    for (unsigned int node : start) {
        // An earlier start node's branch may already have reached this one.
        if (seen[node]) {
            continue;
        }
        enter(node);
        while (!stack.empty()) {
            Frame& top = stack.back();
            if (top.position == top.next.size()) {
                stack.pop_back();
                continue;
            }
            // The neighbour is copied and the position advanced before enter, which may push a
            // frame and move the stack's storage, leaving top dangling. The loop fetches top
            // afresh each time.
            const unsigned int next = top.next[top.position++];
            if (!seen[next]) {
                enter(next);
            }
        }
    }
}

// Walking again replaces the list and sets the position to 0, so call this before iterating or
// expect to start over.
MStatus MItDependencyGraph::disablePruningOnFilter() {
    prune_ = false;
    walk();
    return MStatus::kSuccess;
}

MStatus MItDependencyGraph::enablePruningOnFilter() {
    prune_ = true;
    walk();
    return MStatus::kSuccess;
}

bool MItDependencyGraph::isDone(MStatus* status) const {
    report(status, MStatus::kSuccess);
    return position_ >= nodes_.size();
}

MStatus MItDependencyGraph::next() {
    // With two nodes, two calls succeed and the third fails, leaving the position at the end.
    if (position_ >= nodes_.size()) {
        return MStatus::kFailure;
    }
    ++position_;
    return MStatus::kSuccess;
}

// Only rewinds over the nodes already collected; the graph is not walked again.
MStatus MItDependencyGraph::reset() {
    position_ = 0;
    return MStatus::kSuccess;
}

MObject MItDependencyGraph::thisNode(MStatus* status) const {
    // Covers both an iterator that has run out and one whose construction failed, since the list
    // is then empty.
    if (position_ >= nodes_.size()) {
        report(status, MStatus::kFailure);
        return MObject::kNullObj;
    }
    report(status, MStatus::kSuccess);
    return nodes_[position_];
}
