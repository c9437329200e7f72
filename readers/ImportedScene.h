#pragma once
// What the importer made of a file, in the terms the scene builder is given them: the record the
// importer's child hands over (readers/ImportChild.h) and the in-process import alike, and the
// builder calls that make a scene of it.
#include <array>
#include <cstdint>
#include <string>
#include <utility>
#include <variant>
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

// An import's outcome: what the importer made of the file, or the error that stopped it.
class ImportResult {
  public:
    ImportResult(ImportedScene scene) : value_(std::move(scene)) {}     // NOLINT: either converts
    ImportResult(host::SceneError error) : value_(std::move(error)) {}  // NOLINT
    // The scene, or null when there is an error.
    ImportedScene* scene() { return std::get_if<ImportedScene>(&value_); }
    const ImportedScene* scene() const { return std::get_if<ImportedScene>(&value_); }
    // The error, or null when there is a scene.
    host::SceneError* error() { return std::get_if<host::SceneError>(&value_); }
    const host::SceneError* error() const { return std::get_if<host::SceneError>(&value_); }

  private:
    std::variant<ImportedScene, host::SceneError> value_;
};

// Builds the scene an import describes, checked as any scene is. Errors name file; the warnings
// say what the host cannot hold (points, lines) and which texture names are not file names.
SceneRead buildImportedScene(ImportedScene imported, const std::string& file,
                             bool triangulate = false);

}  // namespace readers
