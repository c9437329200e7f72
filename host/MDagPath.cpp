// DAG paths of the open scene and the walk over them.
#include "host/MDagPath.h"

#include <algorithm>
#include <utility>

#include "host/HostInternal.h"
#include "host/scene/Scene.h"

namespace {

using host::report;

// Whether the path is one of the open scene's, reporting a failure when it is not.
bool live(const MDagPath& path, MStatus* status) {
    const bool ok = host::liveInstance(path).has_value();
    report(status, ok ? MStatus::kSuccess : MStatus::kInvalidParameter);
    return ok;
}

}  // namespace

bool MDagPath::isValid(MStatus* status) const {
    report(status, MStatus::kSuccess);
    return host::liveInstance(*this).has_value();
}

MObject MDagPath::node(MStatus* status) const {
    if (!live(*this, status)) {
        return MObject::kNullObj;
    }
    return MObject::makeNode(scene_, nodes_.back());
}

MString MDagPath::fullPathName(MStatus* status) const {
    if (!live(*this, status)) {
        return MString();
    }
    std::string name;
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
    // The shortest tail of the path that tells it apart from the end node's other paths.
    const auto& all = host::scenePaths();
    const auto& siblings = host::pathsEndingAt(nodes_.back());
    std::size_t keep = 1;
    for (; keep < nodes_.size(); ++keep) {
        bool unique = true;
        for (unsigned int other : siblings) {
            const auto& path = all[other];
            if (path != nodes_ && path.size() >= keep &&
                std::equal(path.end() - static_cast<std::ptrdiff_t>(keep), path.end(),
                           nodes_.end() - static_cast<std::ptrdiff_t>(keep))) {
                unique = false;
                break;
            }
        }
        if (unique) {
            break;
        }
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
    const std::optional<unsigned int> instance = host::liveInstance(*this);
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
    for (auto it = nodes_.rbegin(); it != nodes_.rend(); ++it) {
        const host::Node* node = host::liveNode(scene_, *it);
        if (node->type != MFn::kTransform) {
            continue;
        }
        const MMatrix local = host::localMatrix(node->transform);
        result = first ? local : result * local;
        first = false;
    }
    return result;
}

bool MDagPath::operator==(const MDagPath& other) const {
    return scene_ == other.scene_ && nodes_ == other.nodes_;
}

MDagPath MDagPath::make(unsigned long long scene, std::vector<unsigned int> nodes) {
    MDagPath path;
    path.scene_ = scene;
    path.nodes_ = std::move(nodes);
    return path;
}

MItDag::MItDag(TraversalType type, MFn::Type filter, MStatus* status) {
    if (type != kDepthFirst && type != kBreadthFirst) {
        report(status, MStatus::kInvalidParameter);
        return;
    }
    const unsigned long long scene = host::currentSceneId();
    std::vector<std::vector<unsigned int>> order = host::scenePaths();
    if (type == kBreadthFirst) {
        // Pre-order is lexicographic in child positions; a stable sort by depth keeps that
        // order within each level, which is breadth-first order.
        std::stable_sort(order.begin(), order.end(),
                         [](const auto& a, const auto& b) { return a.size() < b.size(); });
    }
    for (auto& nodes : order) {
        if (filter == MFn::kInvalid || MObject::makeNode(scene, nodes.back()).hasFn(filter)) {
            paths_.push_back(MDagPath::make(scene, std::move(nodes)));
        }
    }
    report(status, MStatus::kSuccess);
}

bool MItDag::isDone(MStatus* status) const {
    report(status, MStatus::kSuccess);
    return position_ >= paths_.size();
}

MStatus MItDag::next() {
    if (position_ >= paths_.size()) {
        return MStatus::kFailure;
    }
    ++position_;
    return MStatus::kSuccess;
}

MStatus MItDag::reset() {
    position_ = 0;
    return MStatus::kSuccess;
}

MStatus MItDag::getPath(MDagPath& path) const {
    if (position_ >= paths_.size()) {
        return MStatus::kFailure;
    }
    path = paths_[position_];
    return MStatus::kSuccess;
}

MObject MItDag::currentItem(MStatus* status) const {
    if (position_ >= paths_.size()) {
        report(status, MStatus::kFailure);
        return MObject::kNullObj;
    }
    return paths_[position_].node(status);
}
