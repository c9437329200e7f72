#include "host/MObject.h"

#include <utility>

#include "host/state/OpenScene.h"

namespace {

// faces() returns a reference, so handles without a face list need an empty vector that outlives
// the call.
const std::vector<unsigned int> kNoFaces;

// The type codes a code stands for, itself first: what hasFn accepts.
bool derives(MFn::Type type, MFn::Type base) {
    if (type == base) {
        return true;
    }
    // Each case tests the direct parent and then climbs from it. kBlinn against kDependencyNode
    // goes to kLambert, whose parent matches; kBlinn against kDagNode ends at kDependencyNode with
    // false.
    switch (type) {
        case MFn::kMesh:
            return base == MFn::kShape || derives(MFn::kShape, base);
        case MFn::kShape:
        case MFn::kTransform:
        case MFn::kWorld:
            return base == MFn::kDagNode || derives(MFn::kDagNode, base);
        case MFn::kShadingEngine:
            return base == MFn::kSet || derives(MFn::kSet, base);
        case MFn::kPhong:
        case MFn::kBlinn:
            return base == MFn::kLambert || derives(MFn::kLambert, base);
        case MFn::kDagNode:
        case MFn::kSet:
        case MFn::kLambert:
        case MFn::kSurfaceShader:
        case MFn::kFileTexture:
        case MFn::kUnknown:
            return base == MFn::kDependencyNode || derives(MFn::kDependencyNode, base);
        case MFn::kDependencyNode:
            return base == MFn::kNamedObject || base == MFn::kBase;
        case MFn::kMeshPolygonComponent:
            return base == MFn::kComponent || base == MFn::kBase;
        case MFn::kComponent:
        case MFn::kNamedObject:
        case MFn::kPluginObject:
            return base == MFn::kBase;
        default:
            return false;
    }
}

}  // namespace

MFn::Type MObject::apiType() const {
    switch (kind_) {
        case Kind::Null:
            return MFn::kInvalid;
        case Kind::Plugin:
            return MFn::kPluginObject;
        case Kind::FaceComponent: {
            const host::Node* mesh = host::liveNode(scene_, node_);
            return mesh != nullptr && mesh->type == MFn::kMesh ? MFn::kMeshPolygonComponent
                                                               : MFn::kInvalid;
        }
        case Kind::Node: {
            const host::Node* node = host::liveNode(scene_, node_);
            return node != nullptr ? node->type : MFn::kInvalid;
        }
    }
    return MFn::kInvalid;
}

bool MObject::isNull() const {
    return kind_ == Kind::Null || apiType() == MFn::kInvalid;
}

bool MObject::hasFn(MFn::Type type) const {
    const MFn::Type own = apiType();
    // kInvalid is ruled out first, since derives would accept it as equal to itself.
    return own != MFn::kInvalid && type != MFn::kInvalid && derives(own, type);
}

bool MObject::operator==(const MObject& other) const {
    // Stale handles compare as the null object they have become.
    const bool nullA = isNull();
    // Two stale handles are equal even if they came from different scenes, while a stale and a
    // live one differ.
    const bool nullB = other.isNull();
    if (nullA || nullB) {
        return nullA == nullB;
    }
    // Face lists are compared by content and order, so {1, 2} and {2, 1} are different components.
    return kind_ == other.kind_ && scene_ == other.scene_ && node_ == other.node_ &&
           instance_ == other.instance_ && faces() == other.faces();
}

MObject MObject::makeNode(unsigned long long scene, unsigned int node) {
    MObject o;
    o.kind_ = Kind::Node;
    o.scene_ = scene;
    o.node_ = node;
    return o;
}

MObject MObject::makeFaces(unsigned long long scene, unsigned int mesh, unsigned int instance,
                           std::vector<unsigned int> faces) {
    MObject o;
    o.kind_ = Kind::FaceComponent;
    o.scene_ = scene;
    o.node_ = mesh;
    o.instance_ = instance;
    // Copies of the handle share this one list; it is const, so no copy can change the faces
    // another one sees.
    o.faces_ = std::make_shared<const std::vector<unsigned int>>(std::move(faces));
    return o;
}

// The plug-in number is kept in node_, and scene_ stays 0 because a plug-in belongs to no scene.
MObject MObject::makePlugin(unsigned int plugin) {
    MObject o;
    o.kind_ = Kind::Plugin;
    o.node_ = plugin;
    return o;
}

const std::vector<unsigned int>& MObject::faces() const {
    return kind_ == Kind::FaceComponent && faces_ ? *faces_ : kNoFaces;
}
