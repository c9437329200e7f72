#pragma once
// Choosing the mesh paths of the open scene that one export takes.
#include <cstddef>
#include <string>
#include <vector>

#include "host/MDagPath.h"
#include "host/MObject.h"
#include "host/MString.h"

// One path of a depth-first walk over every DAG node.
struct DagEntry {
    unsigned int depth = 0;  // nodes on the path: 1 for a child of the world
    MString name;            // the node's own name
    MObject node;            // the same for every path of one node
    bool mesh = false;
    bool intermediate = false;  // meshes only
};

// What a list of objects chose, or the first object that chose nothing.
struct Selection {
    enum class Problem {
        None,
        UnknownObject,  // no DAG path matches the object
        NoMeshBelow,    // the object's node is neither a mesh nor above one
        Ambiguous,      // a name or partial path that matches several nodes
    };
    std::vector<std::size_t> taken;  // positions in the walk, in the order to export
    Problem problem = Problem::None;
    MString object;                // the object the problem is about
    std::vector<MString> matches;  // Ambiguous: a full path of each node matched, in walk order
};

// The mesh paths that objects stand for, over a walk given in depth-first order.
// An object is a name, a partial path ("hull|hullShape", matching the tail of a path) or a full
// path ("|ship|hull", from the world); it matches the paths that end so, and must name one node
// (or one chain of nodes, for a partial path). A matched mesh stands for itself, intermediate or
// not; any other node for the mesh paths below it, in walk order, without intermediate ones.
// Every path matched counts, so a name of an instanced node stands for all its instances.
// Objects are taken in the order given and a path already taken is not taken again.
Selection selectMeshPaths(const std::vector<DagEntry>& walk, const MStringArray& objects);

// What a selection's problem is, as the export shows it after its own name: "no object matches
// \"x\"", "\"x\" matches more than one object: |a|x |b|x", ...
std::string describeProblem(const Selection& selection);

// The walk selectMeshPaths reads, over the open scene; paths (when not null) gets each entry's
// path for mesh entries and an empty path for the others.
std::vector<DagEntry> walkDag(std::vector<MDagPath>* paths = nullptr);

// What one export takes from the open scene.
struct MeshChoice {
    std::vector<MDagPath> paths;  // in the order to export; empty on a problem
    unsigned int meshesMet = 0;   // mesh paths the walk met (each instance counted)
    bool noMesh = false;          // nothing to export: the scene has no mesh (to take)
    // With all and noMesh: every mesh met is an intermediate object; the first of them, which
    // can be taken by naming it.
    bool onlyIntermediate = false;
    MDagPath firstIntermediate;
    Selection selection;  // with objects: what they chose, or their problem
};

// With objects: what selectMeshPaths chooses. With all: every mesh path in walk order but the
// intermediate ones. Otherwise the last mesh path of the walk, whatever it is.
MeshChoice chooseMeshPaths(const MStringArray& objects, bool all);
