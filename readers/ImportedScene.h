#pragma once
// Scenes of other applications (OBJ with MTL, glTF 2.0, FBX, Collada, PLY and the rest the
// importer library reads), mapped onto the scene model the way the host holds an imported file:
// - each node of the file's hierarchy becomes a transform with the node's matrix; the importer's
//   own root, which stands for the file, is left out unless it places or holds something;
// - all meshes of one node become one mesh shape "<node>Shape": points concatenated, polygons
//   kept as the importer gives them (never joined, triangulated only when asked), in order;
//   faces of fewer than three corners (points, lines) are left out, and a warning says how many;
// - normals and UV channels as the file holds them (channel k becomes the UV set "map<k+1>");
//   a shape none of whose meshes has normals gets the host's flat normals;
// - each material used becomes a lambert "<material>" whose outColor feeds the surfaceShader of
//   the shading engine "<material>SG", which holds the faces of that material; a diffuse texture
//   becomes a file node "<material>File" (fileTextureName as the file gives it) feeding the
//   lambert's color.
// Names are made safe (characters other than letters, digits, '_' and non-ASCII become '_')
// and unique by a number suffix.
// A texture held inside the file keeps the name the importer gives it ("*0", "*1", ...); a
// scene with such names shows one warning on the host's display listing them.
#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "host/MGeometry.h"
#include "host/scene/SceneBuilder.h"
#include "readers/SceneFile.h"

namespace readers {

// A mesh shape as flat arrays, the form the importer's arrays are copied into once: no container
// per polygon or corner.
struct FlatMesh {
    std::vector<float> points;  // x, y, z per point (w is 1), in the importer's own precision
    // The same points in the scene model's form instead, as they are read from another process:
    // the model's array is filled as they arrive, with no copy of the floats to page in and drop.
    // At most one of points and modelPoints holds anything.
    std::vector<MPoint> modelPoints;
    std::vector<MFloatVector> normals;
    std::vector<std::uint32_t> sizes;  // corners of each polygon
    std::vector<int> vertices;         // a point index per corner
    std::vector<int> normalIndices;    // a normal index per corner; empty: the host's flat normals
    struct UVs {
        std::string name;
        std::vector<float> us;
        std::vector<float> vs;
        std::vector<std::uint8_t> mapped;  // per polygon: 1 when it has UV indices in this set
        std::vector<int> corners;          // a UV index per corner of each mapped polygon
    };
    std::vector<UVs> uvSets;
    // Only while the importer still holds its scene (importFile's beforeRelease): its own arrays
    // of three floats a vector, in order, standing for points and normals, which are then empty.
    struct Span {
        const float* floats = nullptr;
        std::size_t count = 0;  // floats
    };
    std::vector<Span> pointSpans;
    std::vector<Span> normalSpans;
};

// What the importer made of a file, in the terms the scene builder is given them.
struct ImportedScene {
    enum class NodeKind : std::uint8_t { Transform, Mesh, Other };
    struct Node {
        NodeKind kind = NodeKind::Other;
        std::string type;  // Other only: "lambert", "shadingEngine", "file"
        std::string name;
        std::string parent;  // Transform and Mesh: the parent transform; empty: the world
        std::array<double, 16> matrix{};  // Transform only: row vectors
        FlatMesh mesh;                    // Mesh only
    };
    struct Attribute {
        std::string node;
        std::string name;
        std::string text;
    };
    struct Member {
        std::string set;
        std::string mesh;
        bool whole = true;  // false: only faces
        std::vector<unsigned int> faces;
    };
    std::vector<Node> nodes;  // in creation order
    std::vector<Attribute> attributes;
    std::vector<std::pair<std::string, std::string>> connections;  // source plug, destination
    std::vector<Member> members;
    // What the importer gave that the host's meshes cannot hold, left out: faces of one corner and
    // vertices of meshes without faces (points), faces of two corners (lines).
    std::uint64_t pointsLeftOut = 0;
    std::uint64_t linesLeftOut = 0;
    // Every file the importer opened (the file itself, its buffers, material libraries), once
    // each, in the order first opened and as the importer named them: what the scene depends on.
    std::vector<std::string> filesRead;
};

struct ImportResult {
    std::optional<ImportedScene> scene;
    std::optional<host::SceneError> error;  // set when scene is not
};

// Imports the file at path. afterRead, when given, is called once the importer library has
// read the file and before its scene is converted; beforeRelease, with the converted result
// while the library still holds its scene (a child process that ends there never spends the time
// to free it): its meshes' points and normals may then be spans of the library's arrays, copied
// only once it returns. An error names the file.
ImportResult importFile(const std::string& path, const std::function<void()>& afterRead = {},
                        const std::function<void(const ImportResult&)>& beforeRelease = {});

// Builds the scene an import describes, checked as any scene is. Errors name file.
host::SceneResult buildImportedScene(ImportedScene imported, const std::string& file,
                                     bool triangulate = false);

// Both in this process.
host::SceneResult importScene(const std::string& path, bool triangulate = false,
                              const FilesRead& filesRead = {});

}  // namespace readers
