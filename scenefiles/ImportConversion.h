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
// scene with such names has one warning listing them.
#include <functional>
#include <string>

#include "scenefiles/ImportedScene.h"

namespace scenefiles {

// Imports the file at path. afterRead, when given, is called once the importer library has
// read the file and before its scene is converted; beforeRelease, with the converted result
// while the library still holds its scene (a child process that ends there never spends the time
// to free it): its meshes' points and normals may then be lent from the library's arrays, and
// are copied into the result only once it returns. An error names the file. The file is only
// opened here; that it is a regular file is readScene's check, made once.
ImportResult importFile(
    const std::string& path, const std::function<void()>& afterRead = {},
    const std::function<void(const ImportResult&, const LentArrays&)>& beforeRelease = {});

// The import and the scene built, both in this process.
SceneRead importScene(const std::string& path, bool triangulate = false,
                      const FilesRead& filesRead = {});

}  // namespace scenefiles
