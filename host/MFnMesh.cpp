// Function sets on nodes and meshes, world-space geometry, and the polygon iterator.
#include "host/MFnMesh.h"

#include <algorithm>
#include <cmath>
#include <numeric>

#include "host/HostInternal.h"
#include "platform/Prefetch.h"

namespace {

using host::nodeOf;
using host::report;

// Index of the named set, or of the current set when no name is given; -1 when there is none.
inline int uvSetIndex(const host::MeshData& mesh, const MString* uvSet) {
    // A null pointer means the current set; a name, even an empty one, is looked up.
    if (uvSet == nullptr) {
        return mesh.uvSets.empty() ? -1 : static_cast<int>(mesh.currentUVSet);
    }
    // The first match wins if two sets share a name.
    for (std::size_t s = 0; s < mesh.uvSets.size(); ++s) {
        if (mesh.uvSets[s].name == uvSet->str()) {
            return static_cast<int>(s);
        }
    }
    return -1;
}

MPoint transformPoint(const MPoint& p, const MMatrix& m) {
    // Row vector times matrix: the translation is in row 3 and is scaled by w. The resulting w is
    // stored, not divided out.
    return MPoint(p.x * m.m[0][0] + p.y * m.m[1][0] + p.z * m.m[2][0] + p.w * m.m[3][0],
                  p.x * m.m[0][1] + p.y * m.m[1][1] + p.z * m.m[2][1] + p.w * m.m[3][1],
                  p.x * m.m[0][2] + p.y * m.m[1][2] + p.z * m.m[2][2] + p.w * m.m[3][2],
                  p.x * m.m[0][3] + p.y * m.m[1][3] + p.z * m.m[2][3] + p.w * m.m[3][3]);
}

// The matrix that carries normals: transpose(inverse(upper 3x3)), as cofactors over the
// determinant. A singular 3x3 keeps its cofactors, the limit of that direction as the
// matrix degenerates, so a flattening scale still gives the flat side's normal.
void normalMatrix(const MMatrix& m, double out[3][3]) {
    // Taking the other two rows and columns in cyclic order builds the cofactor's sign in. For r =
    // 0, c = 1 the product is a12 * a20 - a10 * a22, already negated.
    const auto& a = m.m;
    double cof[3][3];
    for (int r = 0; r < 3; ++r) {
        for (int c = 0; c < 3; ++c) {
            const int r1 = (r + 1) % 3;
            const int r2 = (r + 2) % 3;
            const int c1 = (c + 1) % 3;
            const int c2 = (c + 2) % 3;
            cof[r][c] = a[r1][c1] * a[r2][c2] - a[r1][c2] * a[r2][c1];
        }
    }
    // Expansion along the first row, reusing the cofactors just found.
    const double det = a[0][0] * cof[0][0] + a[0][1] * cof[0][1] + a[0][2] * cof[0][2];
    // Dividing by the determinant keeps its sign, which matters for mirrors: diag(-1, 1, 1) has
    // cofactors diag(1, -1, -1) and determinant -1, giving diag(-1, 1, 1). Flattening by diag(1,
    // 1, 0) has determinant 0 and keeps diag(0, 0, 1), so normals turn to z.
    const double scale = det != 0.0 ? 1.0 / det : 1.0;
    for (int r = 0; r < 3; ++r) {
        for (int c = 0; c < 3; ++c) {
            out[r][c] = cof[r][c] * scale;
        }
    }
}

MFloatVector transformNormal(const MFloatVector& n, const double t[3][3]) {
    // The normal is a row vector too, so it multiplies from the left, as points do in
    // transformPoint.
    const double x = n.x * t[0][0] + n.y * t[1][0] + n.z * t[2][0];
    const double y = n.x * t[0][1] + n.y * t[1][1] + n.z * t[2][1];
    const double z = n.x * t[0][2] + n.y * t[1][2] + n.z * t[2][2];
    // The result is brought back to unit length, as scaling changes it: a uniform scale of 2 makes
    // (0, 0, 1) into (0, 0, 0.5) first.
    const double length = std::sqrt(x * x + y * y + z * z);
    // A zero normal stays zero rather than turning into NaN.
    const double divide = length > 0.0 && std::isfinite(length) ? length : 1.0;
    return MFloatVector(static_cast<float>(x / divide), static_cast<float>(y / divide),
                        static_cast<float>(z / divide));
}

}  // namespace

// ---- MFnDependencyNode

MFnDependencyNode::MFnDependencyNode(const MObject& node, MStatus* status) {
    // On failure the set stays unattached, and the calls below report an invalid parameter.
    report(status, setObject(node));
}

MStatus MFnDependencyNode::setObject(const MObject& node) {
    // A bad handle also detaches the set from its earlier node, so that later calls fail instead
    // of answering for the old one.
    if (nodeOf(node) == nullptr) {
        node_ = MObject();
        return MStatus::kInvalidParameter;
    }
    node_ = node;
    return MStatus::kSuccess;
}

MObject MFnDependencyNode::object(MStatus* status) const {
    // The handle may have gone stale since it was attached, so it is resolved again on each call.
    if (nodeOf(node_) == nullptr) {
        report(status, MStatus::kInvalidParameter);
        return MObject::kNullObj;
    }
    report(status, MStatus::kSuccess);
    return node_;
}

MString MFnDependencyNode::name(MStatus* status) const {
    // No node pointer is kept between calls; a closed scene therefore gives an empty string with a
    // failure, not a read of a freed node.
    const host::Node* node = nodeOf(node_);
    report(status, node != nullptr ? MStatus::kSuccess : MStatus::kInvalidParameter);
    return node != nullptr ? MString(node->name) : MString();
}

MString MFnDependencyNode::typeName(MStatus* status) const {
    const host::Node* node = nodeOf(node_);
    report(status, node != nullptr ? MStatus::kSuccess : MStatus::kInvalidParameter);
    return node != nullptr ? MString(node->typeName) : MString();
}

MPlug MFnDependencyNode::findPlug(const MString& attribute, MStatus* status) const {
    const host::Node* node = nodeOf(node_);
    if (node == nullptr) {
        report(status, MStatus::kInvalidParameter);
        return MPlug();
    }
    // A missing attribute is reported as not found, apart from the invalid parameter of a dead
    // node, so a caller can probe for attributes.
    if (!host::hasAttribute(*node, attribute.str())) {
        report(status, MStatus::kNotFound);
        return MPlug();
    }
    report(status, MStatus::kSuccess);
    return MPlug::make(node_, attribute);
}

// ---- MFnDagNode

MFnDagNode::MFnDagNode(const MDagPath& path, MStatus* status) {
    // The path is checked before back() is called on its nodes below, which needs at least one.
    if (!host::pathEnd(path)) {
        report(status, MStatus::kInvalidParameter);
        return;
    }
    path_ = path;
    node_ = MObject::makeNode(path.sceneId(), path.nodes().back());
    report(status, MStatus::kSuccess);
}

MFnDagNode::MFnDagNode(const MObject& node, MStatus* status) {
    const host::Node* found = nodeOf(node);
    // Nodes outside the DAG have no path to stand on.
    if (found == nullptr || !found->isDag) {
        report(status, MStatus::kInvalidParameter);
        return;
    }
    // A bare node does not say which instance is meant, so the set takes the first path in walk
    // order, instance 0.
    std::vector<unsigned int> first = host::firstPath(node.nodeIndex());
    if (first.empty()) {
        report(status, MStatus::kFailure);
        return;
    }
    // Both members are set only after the checks have passed, so a failed construction leaves
    // neither half attached.
    node_ = node;
    path_ = MDagPath::make(node.sceneId(), std::move(first));
    report(status, MStatus::kSuccess);
}

MDagPath MFnDagNode::dagPath(MStatus* status) const {
    if (!host::pathEnd(path_)) {
        report(status, MStatus::kInvalidParameter);
        return MDagPath();
    }
    report(status, MStatus::kSuccess);
    return path_;
}

MStatus MFnDagNode::getPath(MDagPath& path) const {
    MStatus status;
    // On failure the caller's path is overwritten with an empty one.
    path = dagPath(&status);
    return status;
}

bool MFnDagNode::isIntermediateObject(MStatus* status) const {
    const host::Node* node = nodeOf(node_);
    if (node == nullptr || !node->isDag) {
        report(status, MStatus::kInvalidParameter);
        return false;
    }
    report(status, MStatus::kSuccess);
    // The type is tested first because mesh data may be read only on a mesh node. Any other DAG
    // node answers false with success.
    return node->type == MFn::kMesh && node->mesh->intermediateObject;
}

// ---- MFnMesh

MFnMesh::MFnMesh(const MDagPath& path, MStatus* status) {
    // The path must end at the mesh itself; one that ends at the transform above it is refused.
    if (host::meshOf(path) == nullptr) {
        report(status, MStatus::kInvalidParameter);
        return;
    }
    path_ = path;
    node_ = MObject::makeNode(path.sceneId(), path.nodes().back());
    report(status, MStatus::kSuccess);
}

namespace {

// The attached mesh, reporting a failure when the set is unattached or its scene has closed.
const host::MeshData* attached(const MDagPath& path, MStatus* status) {
    // Looked up on each call and never kept, unlike the pointer in the polygon iterator, so no
    // separate check for a closed scene is needed here.
    const host::MeshData* mesh = host::meshOf(path);
    report(status, mesh != nullptr ? MStatus::kSuccess : MStatus::kInvalidParameter);
    return mesh;
}

}  // namespace

int MFnMesh::numVertices(MStatus* status) const {
    const host::MeshData* mesh = attached(path_, status);
    // A count of 0 can mean an empty mesh or a failure; the status tells which.
    return mesh != nullptr ? static_cast<int>(mesh->points.size()) : 0;
}

int MFnMesh::numPolygons(MStatus* status) const {
    const host::MeshData* mesh = attached(path_, status);
    return mesh != nullptr ? static_cast<int>(mesh->polygonCount()) : 0;
}

int MFnMesh::numNormals(MStatus* status) const {
    const host::MeshData* mesh = attached(path_, status);
    return mesh != nullptr ? static_cast<int>(mesh->normals.size()) : 0;
}

int MFnMesh::numUVs(MStatus* status) const {
    const host::MeshData* mesh = attached(path_, status);
    // A mesh without UV sets gives 0 and keeps the success that attached() reported; the current
    // index may be used only when there is a set.
    if (mesh == nullptr || mesh->uvSets.empty()) {
        return 0;
    }
    return static_cast<int>(mesh->uvSets[mesh->currentUVSet].us.size());
}

int MFnMesh::numUVs(const MString& uvSet, MStatus* status) const {
    const host::MeshData* mesh = attached(path_, status);
    if (mesh == nullptr) {
        return 0;
    }
    const int set = uvSetIndex(*mesh, &uvSet);
    if (set < 0) {
        // This replaces the success that attached() has already reported.
        report(status, MStatus::kNotFound);
        return 0;
    }
    return static_cast<int>(mesh->uvSets[static_cast<std::size_t>(set)].us.size());
}

int MFnMesh::numUVSets(MStatus* status) const {
    const host::MeshData* mesh = attached(path_, status);
    return mesh != nullptr ? static_cast<int>(mesh->uvSets.size()) : 0;
}

MString MFnMesh::currentUVSetName(MStatus* status) const {
    const host::MeshData* mesh = attached(path_, status);
    if (mesh == nullptr) {
        return MString();
    }
    if (mesh->uvSets.empty()) {
        // Unlike numUVs(), which answers 0, there is no name to give, so this is a failure.
        report(status, MStatus::kNotFound);
        return MString();
    }
    return mesh->uvSets[mesh->currentUVSet].name;
}

MStatus MFnMesh::getPoints(MPointArray& points, MSpace::Space space) const {
    MStatus status;
    const host::MeshData* mesh = attached(path_, &status);
    if (mesh == nullptr) {
        return status;
    }
    // Checked before the array is resized, so a refused space leaves the caller's points as they
    // were.
    if (space != MSpace::kObject && space != MSpace::kWorld) {
        return MStatus::kInvalidParameter;
    }
    const MMatrix matrix = space == MSpace::kWorld ? path_.inclusiveMatrix() : MMatrix();
    // With an identity matrix the points are handed over without arithmetic, so object space
    // returns exactly the stored values.
    const bool asStored = matrix.isIdentity();
    points.setLength(static_cast<unsigned int>(mesh->points.size()));
    for (unsigned int i = 0; i < points.length(); ++i) {
        points[i] = asStored ? mesh->points[i] : transformPoint(mesh->points[i], matrix);
    }
    return MStatus::kSuccess;
}

MStatus MFnMesh::getNormals(MFloatVectorArray& normals, MSpace::Space space) const {
    MStatus status;
    const host::MeshData* mesh = attached(path_, &status);
    if (mesh == nullptr) {
        return status;
    }
    if (space != MSpace::kObject && space != MSpace::kWorld) {
        return MStatus::kInvalidParameter;
    }
    const MMatrix matrix = space == MSpace::kWorld ? path_.inclusiveMatrix() : MMatrix();
    // A translation moves points but not directions, so the stored normals are handed over
    // unchanged and keep their length. Under any other matrix they are rescaled to unit length.
    const bool asStored = matrix.isTranslationOnly();
    double carry[3][3];
    // Worked out once for the whole array, since it depends only on the path.
    normalMatrix(matrix, carry);
    normals.setLength(static_cast<unsigned int>(mesh->normals.size()));
    for (unsigned int i = 0; i < normals.length(); ++i) {
        normals[i] = asStored ? mesh->normals[i] : transformNormal(mesh->normals[i], carry);
    }
    return MStatus::kSuccess;
}

MStatus MFnMesh::getUVs(MFloatArray& us, MFloatArray& vs, const MString* uvSet) const {
    MStatus status;
    const host::MeshData* mesh = attached(path_, &status);
    if (mesh == nullptr) {
        return status;
    }
    const int set = uvSetIndex(*mesh, uvSet);
    if (set < 0) {
        // A set asked for by name must exist; if not, us and vs are left untouched.
        if (uvSet != nullptr) {
            return MStatus::kNotFound;
        }
        // No UV set at all: the current set is empty.
        us.clear();
        vs.clear();
        return MStatus::kSuccess;
    }
    const host::UVSet& values = mesh->uvSets[static_cast<std::size_t>(set)];
    us.setLength(static_cast<unsigned int>(values.us.size()));
    vs.setLength(static_cast<unsigned int>(values.vs.size()));
    // One index runs through both lists, so a UV set must hold as many vs as us.
    for (unsigned int i = 0; i < us.length(); ++i) {
        us[i] = values.us[i];
        vs[i] = values.vs[i];
    }
    return MStatus::kSuccess;
}

MStatus MFnMesh::getConnectedSetsAndMembers(unsigned int instanceNumber, MObjectArray& sets,
                                            MObjectArray& comps, bool renderableSetsOnly) const {
    // Shading engines are the only sets, and all are renderable, so the flag selects nothing.
    (void)renderableSetsOnly;
    // Cleared before the checks, so that a failed call leaves no old results. From here on both
    // arrays grow in step: comps[i] belongs to sets[i].
    sets.clear();
    comps.clear();
    MStatus status;
    if (attached(path_, &status) == nullptr) {
        return status;
    }
    const unsigned long long scene = path_.sceneId();
    const unsigned int meshNode = path_.nodes().back();
    // Instances count from 0, so a shape with two paths takes 0 and 1. The argument alone chooses
    // the instance, whichever one the attached path is.
    if (instanceNumber >= host::pathCount(meshNode)) {
        return MStatus::kInvalidParameter;
    }
    const host::Scene& open = host::currentScene();
    // All nodes are scanned in index order, which is also the order of the sets returned.
    for (unsigned int i = 0; i < open.nodes.size(); ++i) {
        const host::Node& set = open.nodes[i];
        if (set.type != MFn::kShadingEngine) {
            continue;
        }
        bool member = false;
        bool whole = false;
        std::vector<unsigned int> faces;
        // One set can list the same instance several times, so its entries are gathered before
        // anything is appended.
        for (const host::SetMember& m : set.members) {
            if (m.mesh != meshNode || m.instance != instanceNumber) {
                continue;
            }
            member = true;
            // An entry without a face list stands for the whole instance and outweighs any face
            // lists beside it.
            if (!m.faces) {
                whole = true;
            } else {
                faces.insert(faces.end(), m.faces->begin(), m.faces->end());
            }
        }
        if (!member) {
            continue;
        }
        sets.append(MObject::makeNode(scene, i));
        if (whole) {
            // A null component means every face, and the polygon iterator's constructor reads it
            // the same way, so it can be passed straight on.
            comps.append(MObject::kNullObj);
        } else {
            // std::unique drops only neighbouring repeats, so the faces must be sorted first: {5,
            // 2, 5} becomes {2, 5, 5}, then {2, 5}.
            std::sort(faces.begin(), faces.end());
            faces.erase(std::unique(faces.begin(), faces.end()), faces.end());
            comps.append(MObject::makeFaces(scene, meshNode, instanceNumber, std::move(faces)));
        }
    }
    return MStatus::kSuccess;
}

// ---- MItMeshPolygon

MItMeshPolygon::MItMeshPolygon(const MDagPath& path, MObject component, MStatus* status) {
    const host::MeshData* mesh = host::meshOf(path);
    if (mesh == nullptr) {
        report(status, MStatus::kInvalidParameter);
        return;
    }
    // A stale face component is not the null component: it must fail, not select every face.
    if (component.kind() == MObject::Kind::Null) {
        // Every polygon in order: a mesh of three gives 0, 1, 2. The other methods then need no
        // special case for the whole mesh.
        polygons_.resize(mesh->polygonCount());
        std::iota(polygons_.begin(), polygons_.end(), 0U);
    } else {
        // Faces are faces of the shape, so a component of any instance of it will do.
        const bool ours = component.kind() == MObject::Kind::FaceComponent &&
                          component.sceneId() == path.sceneId() &&
                          component.nodeIndex() == path.nodes().back();
        // Each face is checked once here, so that the per-corner calls can index polygonStarts
        // without testing it again.
        bool inRange = true;
        for (unsigned int face : component.faces()) {
            inRange = inRange && face < mesh->polygonCount();
        }
        if (!ours || !inRange) {
            report(status, MStatus::kInvalidParameter);
            return;
        }
        // The component's own order is the order of the walk.
        polygons_ = component.faces();
    }
    path_ = path;
    // The pointer is kept to spare a path lookup per call. It holds only while its scene is open,
    // so it must be read through liveMesh(), or after liveMesh() has been tested.
    mesh_ = mesh;
    report(status, MStatus::kSuccess);
}

// Inline, with current() below: the per-corner calls pay one comparison of scene ids for it.
inline const host::MeshData* MItMeshPolygon::liveMesh() const {
    // Every opened scene gets a new id, so after a change of scene the ids differ and the old
    // pointer is not handed out.
    return mesh_ != nullptr && path_.sceneId() == host::currentSceneId() ? mesh_ : nullptr;
}

namespace {

// Marks both "no polygon" from current() and "no corner" from cornerAt().
constexpr std::size_t kNoPolygon = static_cast<std::size_t>(-1);

// The polygon the iterator stands on, when there is one and its scene is still open.
inline std::size_t current(const host::MeshData* mesh, const std::vector<unsigned int>& polygons,
                           unsigned int position, MStatus* status) {
    // A closed scene, a failed construction and a walk past its end all give the same failure.
    if (mesh == nullptr || position >= polygons.size()) {
        report(status, MStatus::kFailure);
        return kNoPolygon;
    }
    report(status, MStatus::kSuccess);
    // The position counts within the selection, not the mesh: with faces {4, 9}, position 1 is
    // polygon 9.
    return polygons[position];
}

// Where corner k of polygon p is in the mesh's per-corner arrays; kNoPolygon, with a bad
// parameter reported, when the polygon has no corner k.
inline std::size_t cornerAt(const host::MeshData& mesh, std::size_t p, int k, MStatus* status) {
    // A polygon's corners run from its start up to the next polygon's, so polygonStarts needs one
    // entry more than there are polygons. With starts {0, 4, 7}, polygon 1 has three corners: k =
    // 2 is at 6, and k = 3 is refused.
    const std::size_t first = mesh.polygonStarts[p];
    if (k < 0 || static_cast<std::size_t>(k) >= mesh.polygonStarts[p + 1] - first) {
        report(status, MStatus::kInvalidParameter);
        return kNoPolygon;
    }
    return first + static_cast<std::size_t>(k);
}

}  // namespace

int MItMeshPolygon::count(MStatus* status) const {
    if (liveMesh() == nullptr) {
        report(status, MStatus::kFailure);
        return 0;
    }
    report(status, MStatus::kSuccess);
    // Counts the polygons selected for the walk, which may be fewer than the mesh has.
    return static_cast<int>(polygons_.size());
}

bool MItMeshPolygon::isDone(MStatus* status) const {
    report(status, MStatus::kSuccess);
    // A closed scene counts as done, so a loop on isDone() ends even though next() can no longer
    // move.
    return position_ >= polygons_.size() || liveMesh() == nullptr;
}

namespace {
// How many polygons ahead next() loads. It affects speed only, not results.
constexpr std::size_t kAhead = 16;
}

MStatus MItMeshPolygon::next() {
    // isDone's test, written out: a call to the exported function would go through the PLT.
    if (position_ >= polygons_.size() || liveMesh() == nullptr) {
        return MStatus::kFailure;
    }
    // Stepping off the last polygon still succeeds; isDone() then turns true, and only a further
    // call fails.
    ++position_;
    // The corner arrays are read in order: loading them a few polygons ahead keeps a large mesh's
    // per-corner calls in cache.
    if (position_ + kAhead < polygons_.size()) {
        // The polygon ahead is taken from the selection, so this also suits a walk over scattered
        // faces. With 20 polygons the last load is at position 3, for entry 19.
        const std::size_t corner = mesh_->polygonStarts[polygons_[position_ + kAhead]];
        TESSARY_PREFETCH(mesh_->vertices.data() + corner, 0);
        // A mesh may have no normals; its index array is then empty and has no address at this
        // corner.
        if (!mesh_->normalIndices.empty()) {
            TESSARY_PREFETCH(mesh_->normalIndices.data() + corner, 0);
        }
        // Each UV set has its own corner array, laid out like vertices, so the same offset serves
        // them all.
        for (const host::PolygonUVs& set : mesh_->uvIndices) {
            TESSARY_PREFETCH(set.corners.data() + corner, 0);
        }
    }
    return MStatus::kSuccess;
}

MStatus MItMeshPolygon::reset() {
    // The selection is kept. Resetting does not revive an iterator whose scene has closed:
    // isDone() stays true.
    position_ = 0;
    return MStatus::kSuccess;
}

int MItMeshPolygon::index(MStatus* status) const {
    if (current(liveMesh(), polygons_, position_, status) == kNoPolygon) {
        return -1;
    }
    // The polygon's number in the mesh, not the position in the walk.
    return static_cast<int>(polygons_[position_]);
}

unsigned int MItMeshPolygon::polygonVertexCount(MStatus* status) const {
    const std::size_t p = current(liveMesh(), polygons_, position_, status);
    if (p == kNoPolygon) {
        return 0U;
    }
    return static_cast<unsigned int>(mesh_->polygonStarts[p + 1] - mesh_->polygonStarts[p]);
}

int MItMeshPolygon::vertexIndex(int k, MStatus* status) const {
    const std::size_t p = current(liveMesh(), polygons_, position_, status);
    if (p == kNoPolygon) {
        return -1;
    }
    // A bad k replaces the success that current() has just reported, so the status matches the -1
    // returned.
    const std::size_t at = cornerAt(*mesh_, p, k, status);
    return at != kNoPolygon ? mesh_->vertices[at] : -1;
}

int MItMeshPolygon::normalIndex(int k, MStatus* status) const {
    const std::size_t p = current(liveMesh(), polygons_, position_, status);
    if (p == kNoPolygon) {
        return -1;
    }
    // Without normals no corner has an index, so even a valid k fails; this must be tested before
    // the array is read.
    if (mesh_->normalIndices.empty()) {
        report(status, MStatus::kInvalidParameter);
        return -1;
    }
    const std::size_t at = cornerAt(*mesh_, p, k, status);
    return at != kNoPolygon ? mesh_->normalIndices[at] : -1;
}

MStatus MItMeshPolygon::getUVIndex(int k, int& index, const MString* uvSet) const {
    MStatus status;
    const std::size_t p = current(liveMesh(), polygons_, position_, &status);
    if (p == kNoPolygon) {
        return status;
    }
    const int set = uvSetIndex(*mesh_, uvSet);
    if (set < 0) {
        // A named set that is missing is not found; having no current set at all is a plain
        // failure.
        return uvSet != nullptr ? MStatus::kNotFound : MStatus::kFailure;
    }
    // No status is passed on, as the result goes back as the return value.
    const std::size_t at = cornerAt(*mesh_, p, k, nullptr);
    if (at == kNoPolygon) {
        return MStatus::kInvalidParameter;
    }
    // The corners of a polygon that is not mapped in the set hold -1.
    const int uv = mesh_->uvIndices[static_cast<std::size_t>(set)].corners[at];
    if (uv < 0) {
        return MStatus::kFailure;
    }
    // Written only on success: after any failure the caller's index keeps its old value.
    index = uv;
    return MStatus::kSuccess;
}

bool MItMeshPolygon::hasUVs(MStatus* status) const {
    const std::size_t p = current(liveMesh(), polygons_, position_, status);
    if (p == kNoPolygon) {
        return false;
    }
    // Only the current set is asked. A mesh without one answers false, with the status still
    // success.
    const int set = uvSetIndex(*mesh_, nullptr);
    if (set < 0) {
        return false;
    }
    const host::PolygonUVs& uvs = mesh_->uvIndices[static_cast<std::size_t>(set)];
    // The flag settles unmapped polygons without a look at their corners.
    if (uvs.mapped[p] != host::PolygonUVs::kMapped) {
        return false;
    }
    const auto first = uvs.corners.begin() + static_cast<std::ptrdiff_t>(mesh_->polygonStarts[p]);
    const auto last =
        uvs.corners.begin() + static_cast<std::ptrdiff_t>(mesh_->polygonStarts[p + 1]);
    // One corner without a UV is enough to answer false: {3, -1, 5} does not count as mapped. A
    // true answer thus means getUVIndex() finds an index for each corner in the current set.
    return std::none_of(first, last, [](int uv) { return uv < 0; });
}
