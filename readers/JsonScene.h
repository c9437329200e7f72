#pragma once
// The host's own scene file: a JSON document that can express everything the scene model holds.
// Its format is described in the README.
#include <string>

#include "host/scene/SceneBuilder.h"

namespace readers {

// Reads the scene file at path. The result holds either a whole scene or the first error found,
// naming the file, the line where known, the node and what is wrong.
// With triangulate, polygons of more than three corners become triangles.
host::SceneResult readJsonScene(const std::string& path, bool triangulate = false);

// The same for text already in memory; file is the name errors give.
host::SceneResult parseJsonScene(const std::string& text, const std::string& file,
                                 bool triangulate = false);

}  // namespace readers
