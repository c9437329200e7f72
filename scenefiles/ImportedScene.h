#pragma once
// What the importer made of a file, in the terms the scene builder is given them: the record the
// importer's child hands over (scenefiles/ImportChild.h) and the in-process import alike, and the
// builder calls that make a scene of it.
#include <array>
#include <cstdint>
#include <string>
#include <utility>
#include <variant>
#include <vector>

#include "host/MGeometry.h"
#include "host/scene/SceneBuilder.h"
#include "scenefiles/SceneFile.h"

namespace scenefiles {

// A mesh shape as flat arrays, the form the importer's arrays are copied into once: no container
// per polygon or corner. Points and normals are in the scene model's own form, so that they move
// into the model whole.
struct FlatMesh {
    std::vector<MPoint> points;  // w is 1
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
};

// Only while the importer still holds its scene (importFile's beforeRelease): the importer's own
// arrays of three floats a vector that some meshes' points and normals are, in order, so that
// they are sent from where they lie instead of copied first. Those meshes' own points and
// normals are empty.
struct LentArrays {
    struct Span {
        const float* floats = nullptr;
        std::size_t count = 0;  // floats
    };
    struct Mesh {
        bool lent = false;
        std::vector<Span> points;
        std::vector<Span> normals;
    };
    std::vector<Mesh> meshes;  // by node index; a node past the end, or not lent, has its own

    const Mesh* of(std::size_t node) const {
        return node < meshes.size() && meshes[node].lent ? &meshes[node] : nullptr;
    }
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

}  // namespace scenefiles
