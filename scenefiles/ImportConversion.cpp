/*
 * Reads a file with the Assimp library and turns its scene into an ImportedScene: lists of nodes,
 * attributes, connections and material members. importFile runs the library and gives the result
 * to a SceneImporter, which walks the hierarchy first and adds the materials second, because the
 * walk gathers the shapes and material indices they need. Mesh points and normals are either
 * copied or lent from the library's arrays, which live until importFile returns, so a caller that
 * wants them uncopied has to use them inside the beforeRelease callback. importScene is the route
 * within one process, building the scene straight from the copied result.
 */
#include "scenefiles/ImportConversion.h"

#include <assimp/DefaultIOSystem.h>
#include <assimp/config.h>
#include <assimp/material.h>
#include <assimp/scene.h>

#include <algorithm>
#include <array>
#include <assimp/Importer.hpp>
#include <cctype>
#include <cstring>
#include <filesystem>
#include <limits>
#include <map>
#include <optional>
#include <type_traits>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

#include "scenefiles/FileText.h"

namespace scenefiles {
namespace {

using host::SceneError;
using ErrorKind = SceneError::Kind;

// Host names: letters, digits and '_' (UTF-8 bytes pass), not starting with a digit.
std::string safeName(const std::string& raw) {
    // Bytes are replaced one for one, so "2 left-arm" becomes "2_left_arm" and then "_2_left_arm".
    // Different raw names can end up equal, which NameTable sorts out, and an empty name stays
    // empty for the caller to replace. The cast to unsigned char is needed because isalnum and
    // isdigit are undefined for negative values.
    std::string name;
    for (const char c : raw) {
        const auto byte = static_cast<unsigned char>(c);
        name += (std::isalnum(byte) != 0 || c == '_' || byte >= 0x80) ? c : '_';
    }
    if (!name.empty() && std::isdigit(static_cast<unsigned char>(name[0])) != 0) {
        name.insert(0, "_");
    }
    return name;
}

// Hands out unique names: base itself when free, otherwise the first free of base1, base2, ...
// Names are never given back, so the first free number of a base only grows: each base resumes
// where it stopped instead of trying every number again.
class NameTable {
  public:
    std::string claim(const std::string& base) {
        // Three claims of "arm" give "arm", "arm1" and "arm2". Numbered names enter used_ as well,
        // so a node that is itself called "arm1" and comes later gets "arm11".
        if (used_.insert(base).second) {
            return base;
        }
        // A base seen here for the first time starts at 0, and the increment comes before the use,
        // so its first suffix is 1.
        unsigned long long& k = next_[base];
        for (;;) {
            std::string name = base + std::to_string(++k);
            if (used_.insert(name).second) {
                return name;
            }
        }
    }

  private:
    std::unordered_set<std::string> used_;
    std::unordered_map<std::string, unsigned long long> next_;  // last number tried per base
};

// aiMatrix4x4 maps column vectors; the scene model's matrices map row vectors.
std::array<double, 16> rowVectorMatrix(const aiMatrix4x4& m) {
    // This is a transpose. The importer keeps the translation in the last column, so m[0][3], the
    // x offset, lands in out[12], at the start of the last row.
    std::array<double, 16> out{};
    for (unsigned int r = 0; r < 4; ++r) {
        for (unsigned int c = 0; c < 4; ++c) {
            out[r * 4 + c] = m[c][r];
        }
    }
    return out;
}

// What the walk remembers of a mesh until materials() can name the shading engines. Face numbers
// count the polygons kept in the merged mesh, not the faces of the importer's separate meshes.
struct Shape {
    std::string name;
    // Faces of each material, in order of the material's first face.
    std::vector<std::pair<unsigned int, std::vector<unsigned int>>> faces;
};

using NodeKind = ImportedScene::NodeKind;

// The reinterpret_casts and memcpys below rely on this layout. An importer built with double
// precision stops the compilation here instead of giving wrong coordinates.
static_assert(std::is_same_v<ai_real, float> && sizeof(aiVector3D) == 3 * sizeof(float) &&
                  sizeof(MFloatVector) == sizeof(aiVector3D),
              "the importer's vectors are copied as three floats");

// Appends count float triples as the model's points.
void appendPoints(std::vector<MPoint>& points, const float* floats, std::size_t count) {
    for (std::size_t i = 0; i < count; ++i) {
        points.emplace_back(floats[3 * i], floats[3 * i + 1], floats[3 * i + 2], 1.0);
    }
}

// Converts one importer scene, once: run() moves the result out, and materials() moves the face
// lists out of shapes_.
class SceneImporter {
  public:
    // lent, when given, is told the importer's arrays that meshes' points and normals are
    // wherever they can stay there.
    SceneImporter(const aiScene& scene, std::string file, LentArrays* lent)
        : scene_(scene), file_(std::move(file)), lent_(lent) {}

    ImportResult run() {
        // Each step that returns false has gone through fail(), so error_ is set whenever the last
        // line is reached. materials() must follow walk(), which fills used_ and shapes_.
        if (scene_.mRootNode == nullptr) {
            fail(ErrorKind::Syntax, "", "the file holds no scene");
        } else if (walk() && materials() && !error_) {
            return std::move(out_);
        }
        return *error_;
    }

  private:
    bool fail(ErrorKind kind, const std::string& node, std::string what) {
        // The first error is kept and later ones are dropped. The result is false so that callers
        // can record an error and leave in one statement.
        if (!error_) {
            error_ = SceneError{kind, file_, 0, node, std::move(what)};
        }
        return false;
    }

    std::string stem() const {
        // The name for nodes that have none of their own: "2024 car.fbx" gives "_2024_car".
        const std::string s = safeName(std::filesystem::path(file_).stem().string());
        return s.empty() ? "node" : s;
    }

    // The importer's root stands for the file itself unless it places or holds something. A
    // glTF file's single root node is a node of the file, though; the importer's own root there
    // is the one it names "ROOT" to gather several.
    bool rootStandsForFile() const {
        const aiNode& root = *scene_.mRootNode;
        // Dropping a root that has meshes or a transform would lose geometry or move everything
        // under it, so such a root is kept as a node in any format.
        if (root.mNumMeshes != 0 || !root.mTransformation.IsIdentity()) {
            return false;
        }
        std::string ext = std::filesystem::path(file_).extension().string();
        // The extension is compared in lower case, so "A.GLB" is treated like "a.glb".
        std::transform(ext.begin(), ext.end(), ext.begin(),
                       [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
        if (ext == ".gltf" || ext == ".glb") {
            return std::string(root.mName.C_Str()) == "ROOT";
        }
        return true;
    }

    // Pre-order over the hierarchy, children in the file's order, without recursion.
    bool walk() {
        // Each entry pairs a node with the final, already claimed name of its parent, empty at the
        // top level. Children are pushed last to first, so that the first is popped first and its
        // whole subtree is done before its next sibling.
        std::vector<std::pair<const aiNode*, std::string>> stack;
        const aiNode* root = scene_.mRootNode;
        if (rootStandsForFile()) {
            for (unsigned int i = root->mNumChildren; i-- > 0;) {
                stack.emplace_back(root->mChildren[i], "");
            }
        } else {
            stack.emplace_back(root, "");
        }
        while (!stack.empty()) {
            // The pair is copied, not referenced, because pop_back destroys the entry.
            const auto [node, parent] = stack.back();
            stack.pop_back();
            if (node == nullptr) {
                return fail(ErrorKind::Syntax, parent, "a child node is missing");
            }
            std::string base = safeName(node->mName.C_Str());
            const std::string name = names_.claim(base.empty() ? stem() : base);
            // A parent is appended before its children, and a node's mesh directly after its
            // transform. The reference is not used once shape() has been called, since that
            // appends to the same list.
            ImportedScene::Node& transform = out_.nodes.emplace_back();
            transform.kind = NodeKind::Transform;
            transform.name = name;
            transform.parent = parent;
            transform.matrix = rowVectorMatrix(node->mTransformation);
            if (node->mNumMeshes != 0 && !shape(*node, name)) {
                return false;
            }
            for (unsigned int i = node->mNumChildren; i-- > 0;) {
                stack.emplace_back(node->mChildren[i], name);
            }
        }
        return true;
    }

    const aiMesh* meshOf(const aiNode& node, unsigned int k, const std::string& name) {
        // A null result means that the error has already been recorded, so the caller just returns
        // false.
        const unsigned int index = node.mMeshes[k];
        if (index >= scene_.mNumMeshes || scene_.mMeshes[index] == nullptr) {
            fail(ErrorKind::IndexRange, name,
                 "mesh index " + std::to_string(index) + " is out of range (" +
                     std::to_string(scene_.mNumMeshes) + " meshes)");
            return nullptr;
        }
        return scene_.mMeshes[index];
    }

    bool shape(const aiNode& node, const std::string& transform) {
        // Merges all meshes of the node into one, in two passes: the first checks them and counts,
        // the second fills arrays of the counted sizes. A mesh used by several nodes is converted
        // again for each of them.
        std::vector<const aiMesh*> meshes;
        bool anyNormals = false;
        bool allNormals = true;
        unsigned int uvSets = 0;
        std::size_t points = 0;
        std::size_t polygons = 0;
        std::size_t corners = 0;
        for (unsigned int k = 0; k < node.mNumMeshes; ++k) {
            const aiMesh* mesh = meshOf(node, k, transform);
            if (mesh == nullptr) {
                return false;
            }
            if (mesh->mNumVertices != 0 && mesh->mVertices == nullptr) {
                return fail(ErrorKind::Syntax, transform, "a mesh has no vertex positions");
            }
            if (mesh->mNumFaces != 0 && mesh->mFaces == nullptr) {
                return fail(ErrorKind::Syntax, transform, "a mesh has no face list");
            }
            if (mesh->mMaterialIndex >= scene_.mNumMaterials) {
                return fail(ErrorKind::IndexRange, transform,
                            "material index " + std::to_string(mesh->mMaterialIndex) +
                                " is out of range (" + std::to_string(scene_.mNumMaterials) +
                                " materials)");
            }
            points += mesh->mNumVertices;
            anyNormals = anyNormals || mesh->HasNormals();
            allNormals = allNormals && mesh->HasNormals();
            // The count is the highest channel in use plus one, so that set c stays channel c.
            // With channels 0 and 2 present there are three sets, and the middle one has no mapped
            // faces.
            for (unsigned int c = 0; c < AI_MAX_NUMBER_OF_TEXTURECOORDS; ++c) {
                if (mesh->HasTextureCoords(c)) {
                    uvSets = std::max(uvSets, c + 1);
                }
            }
            // A face counts as a polygon under the same test that the second pass uses to skip
            // faces. The two must stay alike, because corners fixes the size of data.vertices,
            // which is then written through a plain pointer.
            for (unsigned int f = 0; f < mesh->mNumFaces; ++f) {
                const aiFace& face = mesh->mFaces[f];
                if (face.mNumIndices >= 3 && face.mIndices != nullptr) {
                    ++polygons;
                    corners += face.mNumIndices;
                } else if (face.mNumIndices == 1) {
                    ++out_.pointsLeftOut;
                } else if (face.mNumIndices == 2) {
                    ++out_.linesLeftOut;
                }
            }
            if (mesh->mNumFaces == 0) {
                out_.pointsLeftOut += mesh->mNumVertices;  // a point cloud
            }
            meshes.push_back(mesh);
        }
        // Point indices and corner positions are held as int, so the totals are checked before any
        // index is cast or any array is sized.
        const auto intMax = static_cast<std::size_t>(std::numeric_limits<int>::max());
        if (points > intMax || corners > intMax) {
            return fail(ErrorKind::Unsupported, transform, "too many points for one mesh");
        }
        if (polygons == 0) {
            return true;  // only points or lines: nothing the host holds as a mesh
        }

        FlatMesh data;
        // Flat normals for some meshes are made from the copied points.
        const bool borrow = lent_ != nullptr && (!anyNormals || allNormals);
        // For a borrowed mesh data.points and data.normals stay empty, while the indices are
        // written as if both were filled. The spans must therefore be recorded in mesh order, the
        // order the index bases assume.
        LentArrays::Mesh lent;
        lent.lent = borrow;
        if (!borrow) {
            data.points.reserve(points);
        }
        data.sizes.reserve(polygons);
        // Sized at once because the corners are written in place. data.sizes is only reserved,
        // since its current size serves as the number of faces so far.
        data.vertices.resize(corners);
        std::size_t at = 0;  // corners written
        if (anyNormals) {
            if (!borrow) {
                data.normals.reserve(points);
            }
            data.normalIndices.reserve(corners);
        }
        // Counted apart from the arrays, which stay empty when borrowing, and apart from each
        // other, because a mesh without normals adds one normal per face instead of one per
        // vertex.
        std::size_t pointsSoFar = 0;
        std::size_t normalsSoFar = 0;
        data.uvSets.resize(uvSets);
        for (unsigned int c = 0; c < uvSets; ++c) {
            FlatMesh::UVs& set = data.uvSets[c];
            set.name = "map" + std::to_string(c + 1);
            set.us.reserve(points);
            set.vs.reserve(points);
            set.mapped.reserve(polygons);
            set.corners.reserve(corners);
        }
        Shape result;
        for (const aiMesh* mesh : meshes) {
            // The bases shift a mesh's own indices into the merged arrays. After a first mesh of 4
            // vertices, index 2 of the second mesh becomes point 6.
            const int pointBase = static_cast<int>(pointsSoFar);
            const int normalBase = static_cast<int>(normalsSoFar);
            const unsigned int count = mesh->mNumVertices;
            // The importer's arrays are taken as they are: three floats a vector.
            const auto* positions = reinterpret_cast<const float*>(mesh->mVertices);
            if (borrow) {
                lent.points.push_back({positions, 3 * std::size_t{count}});
            } else {
                appendPoints(data.points, positions, count);
            }
            pointsSoFar += count;
            const bool hasNormals = mesh->HasNormals();
            if (hasNormals && borrow) {
                lent.normals.push_back(
                    {reinterpret_cast<const float*>(mesh->mNormals), 3 * std::size_t{count}});
            } else if (hasNormals) {
                data.normals.resize(normalsSoFar + count);
                std::memcpy(static_cast<void*>(data.normals.data() + normalsSoFar), mesh->mNormals,
                            sizeof(aiVector3D) * count);
            }
            normalsSoFar += hasNormals ? count : 0;
            std::array<int, AI_MAX_NUMBER_OF_TEXTURECOORDS> uvBase{};
            for (unsigned int c = 0; c < uvSets; ++c) {
                // A mesh without this channel adds no coordinates, so the UV base can fall behind
                // the point base. With meshes of 4, 3 and 5 vertices, the second unmapped, the
                // third starts at UV 4 but at point 7. The third texture component is dropped.
                FlatMesh::UVs& set = data.uvSets[c];
                uvBase[c] = static_cast<int>(set.us.size());
                if (mesh->HasTextureCoords(c)) {
                    const aiVector3D* uv = mesh->mTextureCoords[c];
                    const std::size_t from = set.us.size();
                    set.us.resize(from + count);
                    set.vs.resize(from + count);
                    for (unsigned int v = 0; v < count; ++v) {
                        set.us[from + v] = uv[v].x;
                        set.vs[from + v] = uv[v].y;
                    }
                }
            }
            // The faces' corners, then the per-corner indices that follow from them: the
            // importer gives one vertex per normal and UV, so they share the point's index.
            const std::size_t firstCorner = at;
            const std::size_t firstFace = data.sizes.size();
            for (unsigned int f = 0; f < mesh->mNumFaces; ++f) {
                const aiFace& face = mesh->mFaces[f];
                const unsigned int size = face.mNumIndices;
                if (size < 3 || face.mIndices == nullptr) {
                    continue;
                }
                const unsigned int* indices = face.mIndices;
                // Checked against this mesh's own vertex count, not the merged total. Otherwise an
                // index too large for its mesh could quietly pick a vertex of another one.
                for (unsigned int k = 0; k < size; ++k) {
                    if (indices[k] >= count) {
                        return fail(ErrorKind::IndexRange, transform,
                                    "face " + std::to_string(f) + " vertex index " +
                                        std::to_string(indices[k]) + " is out of range (" +
                                        std::to_string(count) + " vertices)");
                    }
                }
                int* out = data.vertices.data() + at;
                for (unsigned int k = 0; k < size; ++k) {
                    out[k] = pointBase + static_cast<int>(indices[k]);
                }
                // Some other mesh of the node has normals, so this one gets a flat normal per
                // face, shared by its corners: a quad adds one normal and four equal indices. The
                // corners must be written first, as flatNormal looks up the points through them,
                // and the points are in data.points because such a mix is not borrowed.
                if (!hasNormals && anyNormals) {
                    const int flat = static_cast<int>(normalsSoFar++);
                    const auto from = data.vertices.begin() + static_cast<std::ptrdiff_t>(at);
                    data.normals.push_back(
                        host::flatNormal(data.points, host::IndexList(&*from, size)));
                    data.normalIndices.insert(data.normalIndices.end(), size, flat);
                }
                at += size;
                data.sizes.push_back(size);
            }
            // Appends this mesh's corners moved from the point base to another base. With a point
            // base of 4 and a UV base of 0, corner value 6 becomes 2. It reads the range from
            // firstCorner to at, so it must run after the face loop.
            const auto cornersOf = [&](std::vector<int>& to, int base) {
                const std::size_t from = to.size();
                to.resize(from + at - firstCorner);
                for (std::size_t i = 0; i < at - firstCorner; ++i) {
                    to[from + i] = data.vertices[firstCorner + i] - pointBase + base;
                }
            };
            if (hasNormals) {
                cornersOf(data.normalIndices, normalBase);
            }
            const std::size_t faces = data.sizes.size() - firstFace;
            for (unsigned int c = 0; c < uvSets; ++c) {
                FlatMesh::UVs& set = data.uvSets[c];
                const bool mapped = mesh->HasTextureCoords(c);
                // Every kept face gets a flag, but unmapped faces add no corners. set.corners can
                // thus be shorter than data.vertices, and a reader has to advance through it by
                // mapped faces only.
                set.mapped.insert(set.mapped.end(), faces, mapped ? 1 : 0);
                if (mapped) {
                    cornersOf(set.corners, uvBase[c]);
                }
            }
            // A mesh of only points or lines leaves no faces, and its material is not marked as
            // used on its account.
            if (faces != 0) {
                addFaces(result, mesh->mMaterialIndex, firstFace, data.sizes.size());
            }
        }
        result.name = names_.claim(transform + "Shape");
        ImportedScene::Node& mesh = out_.nodes.emplace_back();
        mesh.kind = NodeKind::Mesh;
        mesh.name = result.name;
        mesh.parent = transform;
        mesh.mesh = std::move(data);
        if (lent.lent) {
            // The list runs parallel to out_.nodes. The resize fills in default entries for nodes
            // added since the last lent mesh and makes the last entry this mesh's: a first
            // transform at 0 with its mesh at 1 gives a size of 2.
            lent_->meshes.resize(out_.nodes.size());
            lent_->meshes.back() = std::move(lent);
        }
        shapes_.push_back(std::move(result));
        return true;
    }

    // Faces first to last - 1 of the shape are of the material.
    void addFaces(Shape& shape, unsigned int material, std::size_t first, std::size_t last) {
        // used_ keeps the order of first use, which sets the order in which materials() creates
        // and names its nodes.
        if (std::find(used_.begin(), used_.end(), material) == used_.end()) {
            used_.push_back(material);
        }
        // Meshes that share a material share one entry. Faces 0 to 3 of material 0, 4 and 5 of
        // material 1, and 6 and 7 of material 0 give {0, 1, 2, 3, 6, 7} and {4, 5}.
        auto found = std::find_if(shape.faces.begin(), shape.faces.end(),
                                  [&](const auto& entry) { return entry.first == material; });
        if (found == shape.faces.end()) {
            shape.faces.emplace_back(material, std::vector<unsigned int>{});
            found = shape.faces.end() - 1;
        }
        for (std::size_t f = first; f < last; ++f) {
            found->second.push_back(static_cast<unsigned int>(f));
        }
    }

    void node(const std::string& type, const std::string& name) {
        // For nodes outside the hierarchy: the type is given as text, and the kind, parent and
        // matrix keep their defaults.
        ImportedScene::Node& node = out_.nodes.emplace_back();
        node.type = type;
        node.name = name;
    }

    // Named once every DAG node has its name, so that the hierarchy keeps the file's names.
    bool materials() {
        std::map<unsigned int, std::string> engines;
        // Materials that no kept face uses get no nodes. shape() has already checked these indices
        // against mNumMaterials, so only a null entry is left to catch.
        for (const unsigned int index : used_) {
            const aiMaterial* material = scene_.mMaterials[index];
            if (material == nullptr) {
                return fail(ErrorKind::Syntax, "",
                            "material " + std::to_string(index) + " is missing");
            }
            aiString rawName;
            std::string base;
            if (material->Get(AI_MATKEY_NAME, rawName) == AI_SUCCESS) {
                base = safeName(rawName.C_Str());
            }
            if (base.empty()) {
                base = "material" + std::to_string(index);
            }
            // Each name is claimed from the unchanged base. If a transform is already called
            // "red", the lambert becomes "red1" while the engine can still be "redSG".
            const std::string lambert = names_.claim(base);
            const std::string engine = names_.claim(base + "SG");
            node("lambert", lambert);
            node("shadingEngine", engine);
            out_.connections.emplace_back(lambert + ".outColor", engine + ".surfaceShader");
            aiString texture;
            // Takes the first diffuse texture only. Its path is stored as the importer gives it,
            // without safeName, because it names a file and not a node.
            if (material->GetTexture(aiTextureType_DIFFUSE, 0, &texture) == AI_SUCCESS &&
                texture.length != 0) {
                const std::string file = names_.claim(base + "File");
                node("file", file);
                out_.attributes.push_back({file, "fileTextureName", texture.C_Str()});
                out_.connections.emplace_back(file + ".outColor", lambert + ".color");
            }
            engines[index] = engine;
        }
        for (Shape& shape : shapes_) {
            // A shape with a single material joins its engine as a whole, without a face list.
            // With several, each engine gets its own faces, which are moved out of shapes_.
            if (shape.faces.size() == 1) {
                out_.members.push_back({engines[shape.faces[0].first], shape.name, true, {}});
                continue;
            }
            for (auto& [material, faces] : shape.faces) {
                out_.members.push_back({engines[material], shape.name, false, std::move(faces)});
            }
        }
        return true;
    }

    // Held by reference, so the importer that owns the scene must outlive this object.
    const aiScene& scene_;
    std::string file_;
    LentArrays* lent_;
    std::optional<SceneError> error_;
    ImportedScene out_;
    // One table serves transforms, shapes and material nodes alike, so a name is unique across all
    // kinds of node.
    NameTable names_;
    std::vector<Shape> shapes_;
    std::vector<unsigned int> used_;  // material indices in order of first use
};

// The importer's own file access, noting each file it opens: the only sure list of what a
// format pulled in (an OBJ's material libraries, a glTF's buffers), whatever names it chose.
class RecordingIOSystem : public Assimp::DefaultIOSystem {
  public:
    explicit RecordingIOSystem(std::vector<std::string>& opened) : opened_(opened) {}
    Assimp::IOStream* Open(const char* file, const char* mode) override {
        Assimp::IOStream* stream = Assimp::DefaultIOSystem::Open(file, mode);
        // Failed attempts are not noted, and a file opened several times is listed once, at the
        // place of its first opening.
        if (stream != nullptr && std::find(opened_.begin(), opened_.end(), file) == opened_.end()) {
            opened_.emplace_back(file);
        }
        return stream;
    }

  private:
    std::vector<std::string>& opened_;
};

// Copies what was lent into the mesh, before the importer's arrays go.
void ownLent(FlatMesh& mesh, const LentArrays::Mesh& lent) {
    // A span's count is in floats, so 12 floats make 4 points. Appending the spans in the order
    // they were lent puts each vector where the mesh's indices already point.
    for (const LentArrays::Span& span : lent.points) {
        appendPoints(mesh.points, span.floats, span.count / 3);
    }
    for (const LentArrays::Span& span : lent.normals) {
        const std::size_t at = mesh.normals.size();
        mesh.normals.resize(at + span.count / 3);
        std::memcpy(static_cast<void*>(mesh.normals.data() + at), span.floats,
                    span.count * sizeof(float));
    }
}

}  // namespace

ImportResult importFile(
    const std::string& path, const std::function<void()>& afterRead,
    const std::function<void(const ImportResult&, const LentArrays&)>& beforeRelease) {
    if (std::optional<SceneError> unreadable = checkOpens(path)) {
        return std::move(*unreadable);
    }
    // Declared before the importer so that it is destroyed after it: the handler owned by the
    // importer keeps a reference to this list.
    std::vector<std::string> opened;
    Assimp::Importer importer;
    importer.SetIOHandler(new RecordingIOSystem(opened));  // the importer owns it
    // One transform per node, not the chain of helper nodes that pivots would add.
    importer.SetPropertyBool(AI_CONFIG_IMPORT_FBX_PRESERVE_PIVOTS, false);
    // No post-processing: polygons stay polygons and vertices stay as the importer reads them.
    const aiScene* scene = importer.ReadFile(path, 0);
    if (scene == nullptr) {
        const std::string why = importer.GetErrorString();
        return SceneError{ErrorKind::Syntax, path, 0, "",
                          why.empty() ? "the importer cannot read the file" : why};
    }
    // Called between reading and converting, so that a caller can tell a fault of the library from
    // one of the conversion. A file that cannot be read returns before this point.
    if (afterRead) {
        afterRead();
    }
    LentArrays lent;
    // Without a beforeRelease callback nothing is lent, and the points and normals are copied
    // during the conversion.
    ImportResult converted = SceneImporter(*scene, path, beforeRelease ? &lent : nullptr).run();
    if (ImportedScene* imported = converted.scene()) {
        imported->filesRead = std::move(opened);
    }
    // The callback also receives a failed conversion, but not a failed read. If it returns, the
    // lent arrays are copied into their meshes, because the importer frees them when this function
    // ends. The child process ends inside its callback and so skips the copying.
    if (beforeRelease) {
        beforeRelease(converted, lent);
        if (ImportedScene* imported = converted.scene()) {
            for (std::size_t i = 0; i < imported->nodes.size(); ++i) {
                if (const LentArrays::Mesh* mesh = lent.of(i)) {
                    ownLent(imported->nodes[i].mesh, *mesh);
                }
            }
        }
    }
    return converted;
}

SceneRead importScene(const std::string& path, bool triangulate, const FilesRead& filesRead) {
    // With no callbacks given, the meshes come back owning all their points and normals.
    ImportResult imported = importFile(path);
    if (SceneError* error = imported.error()) {
        return {std::move(*error), {}};
    }
    // The files are reported before the scene is built, so a failure in building still leaves them
    // told. importInChild reports them only once the scene exists.
    if (filesRead) {
        for (const std::string& file : imported.scene()->filesRead) {
            filesRead(file);
        }
    }
    return buildImportedScene(std::move(*imported.scene()), path, triangulate);
}

}  // namespace scenefiles
