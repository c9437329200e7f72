/*
 * Reads a file through Assimp and rebuilds its node tree, meshes and materials as a host scene.
 * Once the path is known to open, the importer parses it and a SceneImporter makes two passes:
 * walk() emits transforms and meshes and notes which materials their faces use, then materials()
 * emits the shading nodes and assigns the faces. The second pass works from lists that the first
 * one fills, so their order is fixed. One name table serves both, which keeps names unique across
 * all kinds of node. The first error stops the work and takes the place of any scene.
 */
#include "readers/ImportedScene.h"

#include <assimp/config.h>
#include <assimp/material.h>
#include <assimp/scene.h>

#include <algorithm>
#include <assimp/Importer.hpp>
#include <cctype>
#include <cmath>
#include <filesystem>
#include <limits>
#include <map>
#include <optional>
#include <set>
#include <utility>
#include <vector>

#include "host/MGlobal.h"
#include "readers/FileText.h"

namespace readers {
namespace {

using host::SceneError;
using ErrorKind = SceneError::Kind;

// Host names: letters, digits and '_' (UTF-8 bytes pass), not starting with a digit.
std::string safeName(const std::string& raw) {
    std::string name;
    for (const char c : raw) {
        const auto byte = static_cast<unsigned char>(c);
        name += (std::isalnum(byte) != 0 || c == '_' || byte >= 0x80) ? c : '_';
    }
    // "3 door" has become "3_door" by now and ends as "_3_door". An empty name stays empty, and
    // the callers choose a substitute.
    if (!name.empty() && std::isdigit(static_cast<unsigned char>(name[0])) != 0) {
        name.insert(0, "_");
    }
    return name;
}

// The importer names a texture held inside the file "*<index>": no file has that name.
bool isEmbeddedReference(const std::string& name) {
    // At least one digit must follow the star: "*0" counts, "*" and "*1a" do not.
    return name.size() > 1 && name[0] == '*' &&
           std::all_of(name.begin() + 1, name.end(),
                       [](unsigned char c) { return std::isdigit(c) != 0; });
}

std::string embeddedTexturesMessage(const std::string& file,
                                    const std::vector<std::string>& names) {
    // At most five names are listed, though the count covers them all: seven names give "7
    // textures are", five quoted names and "...".
    const std::size_t shown = std::min<std::size_t>(names.size(), 5);
    std::string list;
    for (std::size_t i = 0; i < shown; ++i) {
        list += (i == 0 ? "\"" : ", \"") + names[i] + "\"";
    }
    if (shown < names.size()) {
        list += ", ...";
    }
    const bool one = names.size() == 1;
    return "\"" + file + "\": " + std::to_string(names.size()) +
           (one ? " texture is" : " textures are") +
           " embedded in the file and exported under the importer's name" + (one ? "" : "s") +
           " for " + (one ? "it, not a file name: " : "them, not file names: ") + list;
}

// Remembers every name given out, whatever kind of node it was for. Claiming "Box" three times
// gives "Box", "Box1" and "Box2"; had "Box1" been claimed earlier by a node of that name, the
// count would move on past it.
class NameTable {
  public:
    // base itself when free, otherwise base1, base2, ...
    std::string claim(const std::string& base) {
        std::string name = base;
        for (unsigned int k = 1; used_.count(name) != 0; ++k) {
            name = base + std::to_string(k);
        }
        used_.insert(name);
        return name;
    }

  private:
    std::set<std::string> used_;
};

// aiMatrix4x4 maps column vectors; the scene model's matrices map row vectors.
std::array<double, 16> rowVectorMatrix(const aiMatrix4x4& m) {
    std::array<double, 16> out{};
    for (unsigned int r = 0; r < 4; ++r) {
        for (unsigned int c = 0; c < 4; ++c) {
            // Transposes: the translation, which Assimp keeps in the fourth column (a4, b4, c4),
            // lands in elements 12, 13 and 14.
            out[r * 4 + c] = m[c][r];
        }
    }
    return out;
}

// Keeps an emitted mesh's faces by material until materials() can assign them. The face numbers
// are positions in the polygon list that was handed to split_.
struct Shape {
    std::string name;
    // Faces of each material, in order of the material's first face.
    std::vector<std::pair<unsigned int, std::vector<unsigned int>>> faces;
};

// Converts one aiScene into a host scene, for a single run(), since the builder, the name table
// and the lists keep what they have gathered. Its steps return false once an error is recorded,
// and their callers pass that straight up.
class SceneImporter {
  public:
    SceneImporter(const aiScene& scene, std::string file, const ReadOptions& options)
        : scene_(scene), file_(std::move(file)), split_(options) {}

    host::SceneBuilder::Result run() {
        host::SceneBuilder::Result result;
        if (scene_.mRootNode == nullptr) {
            fail(ErrorKind::Syntax, "", "the file holds no scene");
        } else if (walk() && materials()) {
            result = builder_.build();
            if (result.error) {
                // The builder was not told which file it is building, so its errors get the path
                // here.
                result.error->file = file_;
            } else if (!embedded_.empty()) {
                MGlobal::displayWarning(embeddedTexturesMessage(file_, embedded_));
            }
        }
        // An error recorded by the steps above wins over whatever result holds.
        if (error_) {
            result.scene.reset();
            result.error = error_;
        }
        return result;
    }

  private:
    // Keeps the first error and ignores later ones. It always returns false, so that a caller can
    // record an error and leave in one statement.
    bool fail(ErrorKind kind, const std::string& node, std::string what) {
        if (!error_) {
            error_ = SceneError{kind, file_, 0, node, std::move(what)};
        }
        return false;
    }

    // The substitute for a node without a name: "my car.fbx" gives "my_car".
    std::string stem() const {
        const std::string s = safeName(std::filesystem::path(file_).stem().string());
        return s.empty() ? "node" : s;
    }

    // The importer's root stands for the file itself unless it places or holds something. A
    // glTF file's single root node is a node of the file, though; the importer's own root there
    // is the one it names "ROOT" to gather several.
    bool rootStandsForFile() const {
        const aiNode& root = *scene_.mRootNode;
        // Skipping a root that has meshes or a placement of its own would lose them, so such a
        // root becomes a transform like any other node.
        if (root.mNumMeshes != 0 || !root.mTransformation.IsIdentity()) {
            return false;
        }
        std::string ext = std::filesystem::path(file_).extension().string();
        std::transform(ext.begin(), ext.end(), ext.begin(),
                       [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
        if (ext == ".gltf" || ext == ".glb") {
            return std::string(root.mName.C_Str()) == "ROOT";
        }
        return true;
    }

    // Pre-order over the hierarchy, children in the file's order, without recursion.
    bool walk() {
        // Each entry holds a node and the name its parent was given, empty at the top level.
        // Children are pushed last to first: for A and B the stack takes B, then A, so A and its
        // whole subtree come out before B.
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
            // A copy, because pop_back() destroys the entry and the name is still needed below.
            const auto [node, parent] = stack.back();
            stack.pop_back();
            if (node == nullptr) {
                return fail(ErrorKind::Syntax, parent, "a child node is missing");
            }
            std::string base = safeName(node->mName.C_Str());
            // The children get this claimed name as their parent, not the one in the file, so two
            // nodes called "Arm" each keep their own subtree.
            const std::string name = names_.claim(base.empty() ? stem() : base);
            host::Transform placement;
            placement.matrix = rowVectorMatrix(node->mTransformation);
            builder_.transform(
                name,
                parent.empty() ? std::vector<std::string>{} : std::vector<std::string>{parent},
                placement);
            if (node->mNumMeshes != 0 && !shape(*node, name)) {
                return false;
            }
            for (unsigned int i = node->mNumChildren; i-- > 0;) {
                stack.emplace_back(node->mChildren[i], name);
            }
        }
        return true;
    }

    // A null return means that the error is already recorded; an empty slot in the mesh list is
    // reported like an index out of range.
    const aiMesh* meshOf(const aiNode& node, unsigned int k, const std::string& name) {
        const unsigned int index = node.mMeshes[k];
        if (index >= scene_.mNumMeshes || scene_.mMeshes[index] == nullptr) {
            fail(ErrorKind::IndexRange, name,
                 "mesh index " + std::to_string(index) + " is out of range (" +
                     std::to_string(scene_.mNumMeshes) + " meshes)");
            return nullptr;
        }
        return scene_.mMeshes[index];
    }

    // Merges all the meshes of a node into one host mesh, since Assimp gives each mesh a single
    // material and so splits an object that has several. The first loop checks every mesh and
    // finds out what the whole must carry; the second appends their data one after another and
    // shifts the indices to match. False means that an error is recorded; a node without usable
    // polygons is no error.
    bool shape(const aiNode& node, const std::string& transform) {
        std::vector<const aiMesh*> meshes;
        bool anyNormals = false;
        unsigned int uvSets = 0;
        std::size_t points = 0;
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
            // Checked here because materials() later uses this index on the material table without
            // a check.
            if (mesh->mMaterialIndex >= scene_.mNumMaterials) {
                return fail(ErrorKind::IndexRange, transform,
                            "material index " + std::to_string(mesh->mMaterialIndex) +
                                " is out of range (" + std::to_string(scene_.mNumMaterials) +
                                " materials)");
            }
            points += mesh->mNumVertices;
            anyNormals = anyNormals || mesh->HasNormals();
            for (unsigned int c = 0; c < AI_MAX_NUMBER_OF_TEXTURECOORDS; ++c) {
                if (mesh->HasTextureCoords(c)) {
                    // The highest channel in use plus one. If only channel 1 has coordinates, the
                    // result is 2: map1 stays empty and map2 is filled, so a set's number still
                    // tells its channel.
                    uvSets = std::max(uvSets, c + 1);
                }
            }
            meshes.push_back(mesh);
        }
        // Point indices are ints. This limit keeps pointBase and the sums made with it below from
        // overflowing.
        if (points > static_cast<std::size_t>(std::numeric_limits<int>::max())) {
            return fail(ErrorKind::Unsupported, transform, "too many points for one mesh");
        }

        host::MeshData data;
        for (unsigned int c = 0; c < uvSets; ++c) {
            data.uvSets.push_back(host::UVSet{"map" + std::to_string(c + 1), {}, {}});
        }
        Shape result;
        for (const aiMesh* mesh : meshes) {
            // Where this mesh's data starts in the merged arrays: after a mesh of 8 points, vertex
            // 2 becomes point 10. Normals need a base of their own, because a mesh without normals
            // adds one for each face or none at all, not one for each vertex.
            const int pointBase = static_cast<int>(data.points.size());
            const int normalBase = static_cast<int>(data.normals.size());
            std::vector<int> uvBase;
            for (unsigned int v = 0; v < mesh->mNumVertices; ++v) {
                const aiVector3D& p = mesh->mVertices[v];
                data.points.emplace_back(p.x, p.y, p.z, 1.0);
            }
            if (mesh->HasNormals()) {
                for (unsigned int v = 0; v < mesh->mNumVertices; ++v) {
                    const aiVector3D& n = mesh->mNormals[v];
                    data.normals.emplace_back(n.x, n.y, n.z);
                }
            }
            for (unsigned int c = 0; c < uvSets; ++c) {
                host::UVSet& set = data.uvSets[c];
                // Recorded even for a channel this mesh lacks, so that uvBase[c] stays in step
                // with data.uvSets[c].
                uvBase.push_back(static_cast<int>(set.us.size()));
                if (mesh->HasTextureCoords(c)) {
                    for (unsigned int v = 0; v < mesh->mNumVertices; ++v) {
                        set.us.push_back(mesh->mTextureCoords[c][v].x);
                        set.vs.push_back(mesh->mTextureCoords[c][v].y);
                    }
                }
            }
            for (unsigned int f = 0; f < mesh->mNumFaces; ++f) {
                const aiFace& face = mesh->mFaces[f];
                // Points and lines have fewer than three corners and are dropped.
                if (face.mNumIndices < 3 || face.mIndices == nullptr) {
                    continue;
                }
                host::Polygon polygon;
                for (unsigned int k = 0; k < face.mNumIndices; ++k) {
                    const unsigned int v = face.mIndices[k];
                    // The UV loop below reads the same indices again and relies on this check.
                    if (v >= mesh->mNumVertices) {
                        return fail(ErrorKind::IndexRange, transform,
                                    "face " + std::to_string(f) + " vertex index " +
                                        std::to_string(v) + " is out of range (" +
                                        std::to_string(mesh->mNumVertices) + " vertices)");
                    }
                    polygon.vertices.push_back(pointBase + static_cast<int>(v));
                    if (mesh->HasNormals()) {
                        polygon.normals.push_back(normalBase + static_cast<int>(v));
                    }
                }
                // When only some of the node's meshes have normals, each face of the others gets
                // one computed normal for all its corners. With 8 normals so far, a triangle's
                // corners all refer to number 8, which the push then adds; the index must
                // therefore be taken before the push. When no mesh has normals, none are made.
                if (anyNormals && !mesh->HasNormals()) {
                    polygon.normals.assign(polygon.vertices.size(),
                                           static_cast<int>(data.normals.size()));
                    data.normals.push_back(host::flatNormal(data.points, polygon.vertices));
                }
                // One list for each set, left empty where this mesh has no coordinates.
                polygon.uvs.resize(uvSets);
                for (unsigned int c = 0; c < uvSets; ++c) {
                    if (mesh->HasTextureCoords(c)) {
                        for (unsigned int k = 0; k < face.mNumIndices; ++k) {
                            polygon.uvs[c].push_back(uvBase[c] +
                                                     static_cast<int>(face.mIndices[k]));
                        }
                    }
                }
                // The size before the push is the number this polygon is about to get. The loop's
                // f would not do, since it starts again at 0 for each mesh and also counts the
                // faces dropped above.
                addFace(result, mesh->mMaterialIndex,
                        static_cast<unsigned int>(data.polygons.size()));
                data.polygons.push_back(std::move(polygon));
            }
        }
        if (data.polygons.empty()) {
            return true;  // only points or lines: nothing the host holds as a mesh
        }
        // Claimed only now, so that a node without polygons uses up no name.
        result.name = names_.claim(transform + "Shape");
        // split_ gets the mesh under the same name that materials() later uses to ask it for
        // faces.
        builder_.mesh(result.name, {transform}, split_.mesh(result.name, std::move(data)));
        shapes_.push_back(std::move(result));
        return true;
    }

    // Files a face under its material and notes the material's first use. Faces 0, 1 and 2 with
    // materials 2, 0 and 2 give the groups 2: {0, 2} and 0: {1}, and used_ becomes {2, 0}, the
    // order in which materials() creates the nodes.
    void addFace(Shape& shape, unsigned int material, unsigned int face) {
        if (std::find(used_.begin(), used_.end(), material) == used_.end()) {
            used_.push_back(material);
        }
        for (auto& [m, faces] : shape.faces) {
            if (m == material) {
                faces.push_back(face);
                return;
            }
        }
        shape.faces.push_back({material, {face}});
    }

    // Named once every DAG node has its name, so that the hierarchy keeps the file's names.
    bool materials() {
        // Shading engine names by material index. Materials that no emitted polygon uses get no
        // nodes.
        std::map<unsigned int, std::string> engines;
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
            // Each name is claimed from base. If a transform is already called "Red", the material
            // "Red" becomes "Red1", while its engine can still be "RedSG".
            const std::string lambert = names_.claim(base);
            const std::string engine = names_.claim(base + "SG");
            builder_.node("lambert", lambert);
            builder_.node("shadingEngine", engine);
            builder_.connect(lambert + ".outColor", engine + ".surfaceShader");
            aiString texture;
            if (material->GetTexture(aiTextureType_DIFFUSE, 0, &texture) == AI_SUCCESS &&
                texture.length != 0) {
                const std::string file = names_.claim(base + "File");
                builder_.node("file", file);
                builder_.attribute(file, "fileTextureName", std::string(texture.C_Str()));
                // The reference is exported as it stands; run() warns about these names once the
                // scene is built.
                if (isEmbeddedReference(texture.C_Str())) {
                    embedded_.push_back(texture.C_Str());
                }
                builder_.connect(file + ".outColor", lambert + ".color");
            }
            engines[index] = engine;
        }
        for (const Shape& shape : shapes_) {
            // A shape with one material is assigned as a whole, without a face list. Otherwise
            // each group goes to its own engine, with its face numbers passed through split_. The
            // lookups in engines find an entry because addFace() put each of these materials into
            // used_.
            if (shape.faces.size() == 1) {
                builder_.member(engines[shape.faces[0].first], shape.name);
                continue;
            }
            for (const auto& [material, faces] : shape.faces) {
                builder_.member(engines[material], shape.name, 0, split_.faces(shape.name, faces));
            }
        }
        return true;
    }

    const aiScene& scene_;
    std::string file_;
    std::optional<SceneError> error_;
    host::SceneBuilder builder_;
    MeshSplitter split_;
    NameTable names_;
    std::vector<Shape> shapes_;
    std::vector<unsigned int> used_;     // material indices in order of first use
    std::vector<std::string> embedded_;  // texture names that are not file names
};

}  // namespace

// Tells two kinds of failure apart: a path that cannot be opened gives an Io error in the system's
// words, and a file that Assimp rejects gives a Syntax error in Assimp's words.
host::SceneBuilder::Result importScene(const std::string& path, const ReadOptions& options) {
    host::SceneBuilder::Result result;
    result.error = checkReadable(path);
    if (result.error) {
        return result;
    }
    // Owns the scene that ReadFile() returns, so it must live until run() is done.
    Assimp::Importer importer;
    // One transform per node, not the chain of helper nodes that pivots would add.
    importer.SetPropertyBool(AI_CONFIG_IMPORT_FBX_PRESERVE_PIVOTS, false);
    // No post-processing: polygons stay polygons and vertices stay as the importer reads them.
    const aiScene* scene = importer.ReadFile(path, 0);
    if (scene == nullptr) {
        result.error = SceneError{ErrorKind::Syntax, path, 0, "", importer.GetErrorString()};
        return result;
    }
    return SceneImporter(*scene, path, options).run();
}

}  // namespace readers
