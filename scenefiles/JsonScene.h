#pragma once
// The host's own scene file: a JSON document that can express everything the scene model holds.
// Its format is described in the README.
#include <cstddef>
#include <functional>
#include <string>
#include <string_view>

#include "host/scene/SceneBuilder.h"

namespace scenefiles {

// Told now and then how many bytes of how many have been read.
using ReadProgress = std::function<void(std::size_t done, std::size_t total)>;

// Reads the scene file at path. The result holds either a whole scene or the first error found,
// naming the file, the line where known, the node and what is wrong.
// With triangulate, polygons of more than three corners become triangles.
host::SceneResult readJsonScene(const std::string& path, bool triangulate = false,
                                const ReadProgress& progress = {});

// The same for text already in memory; file is the name errors give.
host::SceneResult parseJsonScene(std::string_view text, const std::string& file,
                                 bool triangulate = false, const ReadProgress& progress = {});

}  // namespace scenefiles
