#pragma once
// The JSON scene reader as it stood before the recursive-descent one, for the differential test.
#include <string>

#include "scenefiles/JsonScene.h"

namespace referencejson {

host::SceneResult parseJsonScene(const std::string& text, const std::string& file,
                                 bool triangulate = false,
                                 const scenefiles::ReadProgress& progress = {});

}  // namespace referencejson
