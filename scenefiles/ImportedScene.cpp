/*
 * Feeds the flat record of an import to the host's SceneBuilder and returns the scene it builds,
 * with warnings about geometry left out and textures without a file name. Nodes go in first, then
 * the attributes, connections and members that refer to them by name. Each mesh passes through
 * expand, which checks its arrays against each other and moves them into the host's form. A fault
 * there, or one reported by the build, ends the work with the error and no warnings.
 */
#include "scenefiles/ImportedScene.h"

#include <algorithm>
#include <cctype>
#include <utility>
#include <variant>
#include <vector>

#include "platform/MessageText.h"

namespace scenefiles {
namespace {

using host::SceneError;
using ErrorKind = SceneError::Kind;
using NodeKind = ImportedScene::NodeKind;

// The importer names a texture held inside the file "*<index>": no file has that name.
bool isEmbeddedReference(const std::string& name) {
    // "*0" and "*12" pass; "*", "*a" and "*1.png" do not. The lambda takes unsigned char because
    // isdigit is undefined for the negative values that bytes outside ASCII can have as plain
    // char.
    return name.size() > 1 && name[0] == '*' &&
           std::all_of(name.begin() + 1, name.end(),
                       [](unsigned char c) { return std::isdigit(c) != 0; });
}

// At least one of the two numbers must be nonzero, or the sentence would have no subject. 3 and 1
// give "3 points and 1 line are left out"; the singular "is" needs a total of exactly 1.
std::string leftOutMessage(const std::string& file, std::uint64_t points, std::uint64_t lines) {
    auto count = [](std::uint64_t n, const char* one, const char* many) {
        return std::to_string(n) + " " + (n == 1 ? one : many);
    };
    std::string what;
    if (points != 0) {
        what = count(points, "point", "points");
    }
    if (lines != 0) {
        what += (what.empty() ? "" : " and ") + count(lines, "line", "lines");
    }
    return messagetext::quoted(file) + ": " + what + (points + lines == 1 ? " is" : " are") +
           " left out: the host's meshes hold polygons only";
}

std::string embeddedTexturesMessage(const std::string& file,
                                    const std::vector<std::string>& names) {
    // Of seven textures the first five are named and ", ..." follows, while the number in the
    // message is still 7.
    const std::size_t shown = std::min<std::size_t>(names.size(), 5);
    std::string list;
    for (std::size_t i = 0; i < shown; ++i) {
        list += (i == 0 ? "" : ", ") + messagetext::quoted(names[i]);
    }
    if (shown < names.size()) {
        list += ", ...";
    }
    const bool one = names.size() == 1;
    return messagetext::quoted(file) + ": " + std::to_string(names.size()) +
           (one ? " texture is" : " textures are") +
           " embedded in the file and exported under the importer's name" + (one ? "" : "s") +
           " for " + (one ? "it, not a file name: " : "them, not file names: ") + list;
}

// A flat mesh as the scene model holds it, its arrays moved in where they have the model's form,
// after checking that they agree with each other: the one place that does, for a mesh from
// another process as for one converted here. Indices into the arrays are the builder's to check.
// A fault is a Schema error of the mesh's node in file.
std::variant<host::MeshData, SceneError> expand(FlatMesh& flat, const std::string& file,
                                                const std::string& node) {
    const auto fault = [&](std::string what) {
        return SceneError{ErrorKind::Schema, file, 0, node, std::move(what)};
    };
    // Sums that stop at the corners there are, so that no count can wrap around.
    std::size_t corners = 0;
    for (const std::uint32_t size : flat.sizes) {
        // corners never exceeds the number of vertices, so the subtraction cannot wrap. With 7
        // vertices and sizes 4 and 4, the second size is held against the 3 that remain and
        // refused.
        if (size > flat.vertices.size() - corners) {
            return fault("the polygon sizes add up to more corners than there are");
        }
        corners += size;
    }
    const std::size_t polygons = flat.sizes.size();
    // The loop has ruled out too few vertices, and this rules out too many. Sizes 4 and 3 need
    // exactly 7 vertices, and either 7 normal indices or none.
    if (flat.vertices.size() != corners ||
        (!flat.normalIndices.empty() && flat.normalIndices.size() != corners)) {
        return fault("the corner arrays do not match the polygon sizes");
    }
    host::MeshData mesh;
    for (FlatMesh::UVs& set : flat.uvSets) {
        std::size_t mapped = 0;
        // Has to come before the loop, which reads one flag for each polygon.
        if (set.mapped.size() != polygons) {
            return fault("UV set " + messagetext::quoted(set.name) +
                         " does not list every polygon");
        }
        for (std::size_t p = 0; p < polygons; ++p) {
            mapped += set.mapped[p] != 0 ? flat.sizes[p] : 0;  // at most corners in all
        }
        // The flat set lists corners for its mapped polygons alone: sizes 4 and 3 with flags 1 and
        // 0 call for 4 corners, not 7.
        if (set.corners.size() != mapped) {
            return fault("UV set " + messagetext::quoted(set.name) +
                         " does not match the polygon sizes");
        }
        // The coordinates leave flat here although a later set may still turn out faulty. The
        // caller then gives up the whole import, so the emptied arrays are not used again.
        mesh.uvSets.push_back(host::UVSet{set.name, std::move(set.us), std::move(set.vs)});
    }
    mesh.points = std::move(flat.points);
    mesh.normals = std::move(flat.normals);
    // Running sums of the sizes, with one entry more than there are polygons: 4 and 3 give 0, 4,
    // 7, and polygon p has the corners from entry p up to entry p + 1. Without polygons the list
    // stays empty.
    if (polygons != 0) {
        mesh.polygonStarts.resize(polygons + 1);
        mesh.polygonStarts[0] = 0;
        for (std::size_t p = 0; p < polygons; ++p) {
            mesh.polygonStarts[p + 1] = mesh.polygonStarts[p] + flat.sizes[p];
        }
    }
    mesh.vertices = std::move(flat.vertices);
    mesh.normalIndices = std::move(flat.normalIndices);
    mesh.uvIndices.resize(flat.uvSets.size());
    for (std::size_t s = 0; s < flat.uvSets.size(); ++s) {
        FlatMesh::UVs& from = flat.uvSets[s];
        host::PolygonUVs& to = mesh.uvIndices[s];
        bool all = true;
        // Any nonzero flag counts as mapped and is rewritten to the host's own value.
        for (std::uint8_t& mapped : from.mapped) {
            mapped = mapped != 0 ? host::PolygonUVs::kMapped : 0;
            all = all && mapped != 0;
        }
        if (all) {
            to.corners = std::move(from.corners);  // every polygon has its corners there
        } else {
            // Unmapped polygons have no corners in the flat set; the scene model holds -1 there.
            to.corners.assign(corners, -1);
            // next runs through the packed corners while polygonStarts gives the place in the full
            // list. Sizes 4 and 3 with flags 0 and 1 and corners 5, 6, 7 become -1, -1, -1, -1, 5,
            // 6, 7. The length check above makes next end exactly at the end of the packed list.
            std::size_t next = 0;
            for (std::size_t p = 0; p < polygons; ++p) {
                if (from.mapped[p] != 0) {
                    std::copy_n(
                        from.corners.begin() + static_cast<std::ptrdiff_t>(next), flat.sizes[p],
                        to.corners.begin() + static_cast<std::ptrdiff_t>(mesh.polygonStarts[p]));
                    next += flat.sizes[p];
                }
            }
        }
        // Moved last, because the loop above still reads the flags.
        to.mapped = std::move(from.mapped);
    }
    return mesh;
}

}  // namespace

// Takes the record by value because its arrays are moved out on the way; a caller that is done
// with its own can move it in.
SceneRead buildImportedScene(ImportedScene imported, const std::string& file, bool triangulate) {
    host::SceneBuilder builder;
    builder.triangulate(triangulate);
    for (ImportedScene::Node& node : imported.nodes) {
        std::vector<std::string> parents;
        if (!node.parent.empty()) {
            parents.push_back(node.parent);
        }
        if (node.kind == NodeKind::Transform) {
            host::Transform placement;
            placement.matrix = node.matrix;
            builder.transform(node.name, std::move(parents), placement);
        } else if (node.kind == NodeKind::Mesh) {
            std::variant<host::MeshData, SceneError> mesh = expand(node.mesh, file, node.name);
            if (SceneError* error = std::get_if<SceneError>(&mesh)) {
                return {std::move(*error), {}};
            }
            builder.mesh(node.name, std::move(parents), std::get<host::MeshData>(std::move(mesh)));
        } else {
            builder.node(node.type, node.name);
        }
    }
    std::vector<std::string> embedded;  // texture names that are not file names
    for (const ImportedScene::Attribute& attribute : imported.attributes) {
        builder.attribute(attribute.node, attribute.name, attribute.text);
        // The attribute's name is tested too, since a text like "*0" elsewhere is not a texture.
        if (attribute.name == "fileTextureName" && isEmbeddedReference(attribute.text)) {
            embedded.push_back(attribute.text);
        }
    }
    for (const auto& [source, destination] : imported.connections) {
        builder.connect(source, destination);
    }
    for (ImportedScene::Member& member : imported.members) {
        if (member.whole) {
            builder.member(member.set, member.mesh);
        } else {
            builder.member(member.set, member.mesh, 0, std::move(member.faces));
        }
    }
    SceneRead read{std::move(builder).build(), {}};
    // The builder is never told which file the scene came from, so the name is added to its error
    // here.
    if (SceneError* error = read.error()) {
        error->file = file;
        return read;
    }
    if (imported.pointsLeftOut != 0 || imported.linesLeftOut != 0) {
        read.warnings.push_back(
            leftOutMessage(file, imported.pointsLeftOut, imported.linesLeftOut));
    }
    if (!embedded.empty()) {
        read.warnings.push_back(embeddedTexturesMessage(file, embedded));
    }
    return read;
}

}  // namespace scenefiles
