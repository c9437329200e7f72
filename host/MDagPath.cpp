// DAG paths of the open scene and the walk over them.
#include "host/MDagPath.h"

#include <utility>

#include "host/HostInternal.h"
#include "host/scene/Scene.h"

namespace {

using host::report;

// Whether the path is one of the open scene's, reporting a failure when it is not.
bool live(const MDagPath& path, MStatus* status) {
    // The whole path is checked again on each call, so a path kept after its scene closed fails
    // here, before any node index is used.
    const bool ok = host::pathEnd(path).has_value();
    report(status, ok ? MStatus::kSuccess : MStatus::kInvalidParameter);
    return ok;
}

}  // namespace

bool MDagPath::isValid(MStatus* status) const {
    // An invalid path is an answer here, not a failure: the status is success either way and the
    // return value tells.
    report(status, MStatus::kSuccess);
    return host::pathEnd(*this).has_value();
}

MObject MDagPath::node(MStatus* status) const {
    if (!live(*this, status)) {
        return MObject::kNullObj;
    }
    // A live path has at least one node, so back() has something to give.
    return MObject::makeNode(scene_, nodes_.back());
}

MString MDagPath::fullPathName(MStatus* status) const {
    if (!live(*this, status)) {
        return MString();
    }
    std::string name;
    // The check above covers each index of the path, so liveNode finds a node for every one of
    // them.
    for (unsigned int index : nodes_) {
        name += '|';
        name += host::liveNode(scene_, index)->name;
    }
    return name;
}

MString MDagPath::partialPathName(MStatus* status) const {
    if (!live(*this, status)) {
        return MString();
    }
    // Other paths end with the same tail exactly when the tail's top node has other paths.
    std::size_t keep = 1;
    // Grow the tail upward while its top node is ambiguous. With hullShape under both port and
    // starboard, hullShape has two paths, so keep becomes 2; port has one, so the loop stops at
    // "port|hullShape".
    while (keep < nodes_.size() && host::pathCount(nodes_[nodes_.size() - keep]) > 1) {
        ++keep;
    }
    std::string name;
    for (std::size_t i = nodes_.size() - keep; i < nodes_.size(); ++i) {
        if (!name.empty()) {
            name += '|';
        }
        name += host::liveNode(scene_, nodes_[i])->name;
    }
    return name;
}

unsigned int MDagPath::length(MStatus* status) const {
    return live(*this, status) ? static_cast<unsigned int>(nodes_.size()) : 0U;
}

unsigned int MDagPath::instanceNumber(MStatus* status) const {
    // The first path and a dead path both give 0; only the status tells them apart.
    const std::optional<unsigned int> instance = host::instanceOf(*this);
    report(status, instance ? MStatus::kSuccess : MStatus::kInvalidParameter);
    return instance.value_or(0U);
}

MMatrix MDagPath::inclusiveMatrix(MStatus* status) const {
    MMatrix result;
    if (!live(*this, status)) {
        return result;
    }
    // Row vectors: the nearest transform applies first, so it stands leftmost.
    bool first = true;
    // From the end of the path up to the world. Nodes that are not transforms, such as the shape,
    // add no matrix.
    for (auto it = nodes_.rbegin(); it != nodes_.rend(); ++it) {
        const host::Node* node = host::liveNode(scene_, *it);
        if (node->type != MFn::kTransform) {
            continue;
        }
        const MMatrix local = host::localMatrix(*node->transform);
        // For |A|B|shape this gives B, then B * A, so a point meets B before A.
        result = first ? local : result * local;
        first = false;
    }
    return result;
}

bool MDagPath::operator==(const MDagPath& other) const {
    // Two instances of one shape have different node lists and so differ. Whether the paths are
    // live plays no part.
    return scene_ == other.scene_ && nodes_ == other.nodes_;
}

MDagPath MDagPath::make(unsigned long long scene, std::vector<unsigned int> nodes) {
    MDagPath path;
    // Nothing is checked here; the methods check the path when it is used.
    path.scene_ = scene;
    path.nodes_ = std::move(nodes);
    return path;
}

MItDag::MItDag(TraversalType type, MFn::Type filter, MStatus* status)
    : type_(type), filter_(filter) {
    // done_ keeps its initial true, so the walk is empty, and reset() refuses the stored type as
    // well.
    if (type != kDepthFirst && type != kBreadthFirst) {
        report(status, MStatus::kInvalidParameter);
        return;
    }
    reset();
    report(status, MStatus::kSuccess);
}

bool MItDag::live() const {
    // Indices in path_ mean nothing in another scene, so the id must match before they are used.
    return !done_ && scene_ == host::currentSceneId();
}

bool MItDag::step() {
    const host::Scene& scene = host::currentScene();
    // Level 0 lists the world's children, level n those of path_[n-1]; so childrenOf(path_.size())
    // lists the children of the current node.
    const auto childrenOf = [&](std::size_t level) -> const std::vector<unsigned int>& {
        return level == 0 ? scene.worldChildren : scene.nodes[path_[level - 1]].children;
    };
    // Down to the first child, unless the level limit stops the walk here.
    if (!path_.empty() && (limit_ == 0 || path_.size() < limit_)) {
        const std::vector<unsigned int>& children = childrenOf(path_.size());
        if (!children.empty()) {
            path_.push_back(children.front());
            // Child 0 is taken, so the next sibling is at 1. path_ and next_ must grow and shrink
            // together.
            next_.push_back(1);
            return true;
        }
    }
    // Both lists are empty again after a finished walk, and a further step would start over; done_
    // keeps next() from asking for one.
    if (path_.empty() && next_.empty()) {  // the very start
        if (scene.worldChildren.empty()) {
            return false;
        }
        path_.push_back(scene.worldChildren.front());
        next_.push_back(1);
        return true;
    }
    // Otherwise on to the next sibling of the nearest level that has one.
    while (!path_.empty()) {
        const std::size_t level = path_.size() - 1;
        const std::vector<unsigned int>& siblings = childrenOf(level);
        if (next_[level] < siblings.size()) {
            // With siblings {4, 7} and next_ at 1, the path moves to 7 and next_ to 2; the
            // following visit finds no sibling and pops the level.
            path_[level] = siblings[next_[level]++];
            return true;
        }
        path_.pop_back();
        next_.pop_back();
    }
    return false;
}

bool MItDag::advance(bool fresh) {
    const unsigned long long scene = host::currentSceneId();
    const auto wanted = [&]() {
        // Shallower paths were yielded in earlier rounds and are only passed through now.
        if (limit_ != 0 && path_.size() != limit_) {
            return false;
        }
        return filter_ == MFn::kInvalid || MObject::makeNode(scene, path_.back()).hasFn(filter_);
    };
    if (fresh) {
        path_.clear();
        next_.clear();
    }
    for (;;) {
        if (step()) {
            // Noted before the filter is applied, so a node that is filtered out still leads the
            // walk to its children.
            if (limit_ != 0 && path_.size() == limit_ &&
                !host::currentScene().nodes[path_.back()].children.empty()) {
                deeper_ = true;
            }
            if (wanted()) {
                return true;
            }
            continue;
        }
        // Breadth-first: the level is walked; the next one, while there is one.
        if (limit_ == 0 || !deeper_) {
            return false;
        }
        // Each round starts again at the top, one level deeper. With |a|b and |c, the first round
        // yields a and c, the second only b.
        ++limit_;
        deeper_ = false;
        path_.clear();
        next_.clear();
    }
}

MStatus MItDag::reset() {
    if (type_ != kDepthFirst && type_ != kBreadthFirst) {
        return MStatus::kFailure;
    }
    // The walk binds to the scene open now, so reset() also revives an iterator whose scene has
    // closed.
    scene_ = host::currentSceneId();
    limit_ = type_ == kBreadthFirst ? 1 : 0;
    deeper_ = false;
    done_ = !advance(true);
    return MStatus::kSuccess;
}

bool MItDag::isDone(MStatus* status) const {
    report(status, MStatus::kSuccess);
    return !live();
}

MStatus MItDag::next() {
    if (!live()) {
        done_ = true;
        return MStatus::kFailure;
    }
    done_ = !advance(false);
    return MStatus::kSuccess;
}

MStatus MItDag::getPath(MDagPath& path) const {
    if (!live()) {
        return MStatus::kFailure;
    }
    // The caller gets its own copy of the node list; later steps do not change it.
    path = MDagPath::make(scene_, path_);
    return MStatus::kSuccess;
}

MObject MItDag::currentItem(MStatus* status) const {
    if (!live()) {
        report(status, MStatus::kFailure);
        return MObject::kNullObj;
    }
    report(status, MStatus::kSuccess);
    // A live walk stands on a path that advance() accepted, so path_ is not empty.
    return MObject::makeNode(scene_, path_.back());
}
