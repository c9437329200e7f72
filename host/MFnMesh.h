#pragma once
// Function sets on dependency nodes, DAG nodes and meshes, and the polygon iterator.
#include "host/HostExport.h"
#include "host/MDagPath.h"
#include "host/MGeometry.h"
#include "host/MObject.h"
#include "host/MPlug.h"
#include "host/MStatus.h"
#include "host/MString.h"

namespace host {
struct MeshData;
}

// Works on any node of the open scene. Built on a null or stale object it is unattached:
// calls report a failure status and return empty values.
class HOST_API MFnDependencyNode {
  public:
    MFnDependencyNode() = default;
    explicit MFnDependencyNode(const MObject& node, MStatus* status = nullptr);
    virtual ~MFnDependencyNode() = default;
    MStatus setObject(const MObject& node);
    MObject object(MStatus* status = nullptr) const;
    MString name(MStatus* status = nullptr) const;
    MString typeName(MStatus* status = nullptr) const;
    // The plug of the named attribute. Fails with kNotFound, returning a null plug, when the
    // node has no such attribute (a generic utility node has every attribute it is asked for).
    MPlug findPlug(const MString& attribute, MStatus* status = nullptr) const;

  protected:
    MObject node_;
};

class HOST_API MFnDagNode : public MFnDependencyNode {
  public:
    MFnDagNode() = default;
    explicit MFnDagNode(const MDagPath& path, MStatus* status = nullptr);
    explicit MFnDagNode(const MObject& node, MStatus* status = nullptr);
    // The path the function set was attached through (the first path when built on an object).
    MDagPath dagPath(MStatus* status = nullptr) const;
    MStatus getPath(MDagPath& path) const;
    // Whether the node is an intermediate object (a shape kept as construction history).
    // Transforms never are; unattached, false with a failure status.
    bool isIntermediateObject(MStatus* status = nullptr) const;

  protected:
    MDagPath path_;
};

// Mesh function set. Counts are those of the stored arrays: numNormals() is the length of the
// normal array, not the number of polygon corners.
class HOST_API MFnMesh : public MFnDagNode {
  public:
    MFnMesh() = default;
    // Fails, leaving the set unattached, when the path is invalid or does not end at a mesh.
    explicit MFnMesh(const MDagPath& path, MStatus* status = nullptr);
    int numVertices(MStatus* status = nullptr) const;
    int numPolygons(MStatus* status = nullptr) const;
    int numNormals(MStatus* status = nullptr) const;
    // Number of UVs of the named set, or of the current set when none is named.
    int numUVs(MStatus* status = nullptr) const;
    int numUVs(const MString& uvSet, MStatus* status = nullptr) const;
    int numUVSets(MStatus* status = nullptr) const;
    MString currentUVSetName(MStatus* status = nullptr) const;

    // Replaces the array with the mesh's points. In world space each point goes through the
    // path's inclusive matrix, w included; where that matrix is the identity the stored values
    // come back bit for bit. In object space the stored values always do. On failure (unattached,
    // scene closed, a space other than kObject or kWorld) the array is left as it was.
    MStatus getPoints(MPointArray& points, MSpace::Space space = MSpace::kObject) const;
    // Replaces the array with the mesh's normals. In world space each goes through the inverse
    // transpose of the inclusive matrix (its upper 3x3) and is renormalised; where that matrix
    // is the identity or a pure translation the stored values come back bit for bit. The work is
    // done in double and rounded to float; a zero normal stays zero, and a singular matrix
    // carries normals by its cofactors (a flattening scale keeps the flat side's normal).
    MStatus getNormals(MFloatVectorArray& normals, MSpace::Space space = MSpace::kObject) const;
    // Replaces both arrays with the u and v values of the named UV set, or of the current set
    // when uvSet is null. Fails with kNotFound for an unknown set name. A mesh without UV sets
    // has an empty current set: with no name both arrays come back empty.
    MStatus getUVs(MFloatArray& us, MFloatArray& vs, const MString* uvSet = nullptr) const;
    // Renderable sets (shading engines) that the given instance belongs to, in the order the
    // sets were created, with the member component of each: a face component, or the null
    // object when the whole instance is a member. A set that holds several face lists of the
    // instance is listed once with their union, ascending; a whole-instance member wins over
    // face lists. An instance number the mesh does not have fails and leaves both arrays empty.
    // Every set is a shading engine, so renderableSetsOnly selects nothing further.
    MStatus getConnectedSetsAndMembers(unsigned int instanceNumber, MObjectArray& sets,
                                       MObjectArray& comps, bool renderableSetsOnly) const;
};

// Iterator over the polygons of one mesh instance: over the null component every polygon once
// in index order, over a face component its faces in the component's order. Construction fails,
// giving an iterator that is done at once, when the path is not a mesh or the component is not
// a face component of that mesh (another mesh's, a closed scene's, or not a component at all).
// Faces belong to the shape, so a component taken from any instance of the mesh will do.
// Once the scene closes the iterator is done.
class HOST_API MItMeshPolygon {
  public:
    MItMeshPolygon(const MDagPath& path, MObject component = MObject::kNullObj,
                   MStatus* status = nullptr);
    // Number of polygons the iterator visits.
    int count(MStatus* status = nullptr) const;
    bool isDone(MStatus* status = nullptr) const;
    MStatus next();
    MStatus reset();
    // Index of the current polygon in the mesh.
    int index(MStatus* status = nullptr) const;
    unsigned int polygonVertexCount(MStatus* status = nullptr) const;
    // Mesh-wide vertex index of corner k of the current polygon; -1 (and a failure) when k is
    // not a corner of it.
    int vertexIndex(int k, MStatus* status = nullptr) const;
    // Index into the mesh's normal array of corner k; -1 when k is out of range.
    int normalIndex(int k, MStatus* status = nullptr) const;
    // UV index of corner k in the named set, or the current set when none is named. Fails and
    // leaves index unchanged when the corner is unmapped in that set, k is out of range, or the
    // mesh has no UV sets.
    MStatus getUVIndex(int k, int& index, const MString* uvSet = nullptr) const;
    // Whether every corner of the current polygon is mapped in the current set.
    bool hasUVs(MStatus* status = nullptr) const;

  private:
    // The mesh, looked up once: a scene's content never changes while it is open, so the
    // pointer holds for as long as the path's scene is the open one.
    const host::MeshData* liveMesh() const;
    MDagPath path_;
    const host::MeshData* mesh_ = nullptr;
    std::vector<unsigned int> polygons_;
    unsigned int position_ = 0;
};
