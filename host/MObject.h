#pragma once
// Handles to things the host owns: scene nodes, mesh components, plug-ins.
// An MObject is a small value; it never owns what it names. A handle to a node of a scene
// that has since been closed is treated as null.
#include <memory>
#include <vector>

#include "host/HostExport.h"
#include "host/MFn.h"

// Exported member by member: its constant kNullObj is an inline variable, which each module
// keeps its own copy of.
class MObject {
  public:
    MObject() = default;
    // True also for a handle into a scene that has since been closed.
    HOST_API bool isNull() const;
    // The object's own type code; kInvalid for the null object.
    HOST_API MFn::Type apiType() const;
    // True when the object is of the given type or one derived from it
    // (a mesh is also a shape, a DAG node and a dependency node).
    HOST_API bool hasFn(MFn::Type type) const;
    HOST_API bool operator==(const MObject& other) const;
    bool operator!=(const MObject& other) const { return !(*this == other); }

    static const MObject kNullObj;

    // What follows is the host's own business; plug-ins do not use it.
    enum class Kind { Null, Node, FaceComponent, Plugin };
    HOST_API static MObject makeNode(unsigned long long scene, unsigned int node);
    HOST_API static MObject makeFaces(unsigned long long scene, unsigned int mesh,
                                      unsigned int instance, std::vector<unsigned int> faces);
    HOST_API static MObject makePlugin(unsigned int plugin);
    Kind kind() const { return kind_; }
    unsigned long long sceneId() const { return scene_; }
    unsigned int nodeIndex() const { return node_; }
    unsigned int instance() const { return instance_; }
    // Face indices of a face component; empty for anything else.
    HOST_API const std::vector<unsigned int>& faces() const;

  private:
    Kind kind_ = Kind::Null;
    unsigned long long scene_ = 0;
    unsigned int node_ = 0;
    unsigned int instance_ = 0;
    std::shared_ptr<const std::vector<unsigned int>> faces_;
};
inline const MObject MObject::kNullObj{};

class MObjectArray {
  public:
    MObjectArray() = default;
    unsigned int length() const { return static_cast<unsigned int>(items_.size()); }
    void append(const MObject& o) { items_.push_back(o); }
    void clear() { items_.clear(); }
    const MObject& operator[](unsigned int i) const { return items_[i]; }
    MObject& operator[](unsigned int i) { return items_[i]; }

  private:
    std::vector<MObject> items_;
};
