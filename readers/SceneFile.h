#pragma once
// Reading a scene file of any supported kind into the scene model.
#include <string>

#include "host/scene/SceneBuilder.h"
#include "readers/Triangulate.h"

namespace readers {

// Reads the scene at path: a ".json" file (any letter case) in the host's own format, any other
// through the importer of other applications' formats when this build has it. The result holds
// either a whole scene or the first error found, naming the file. With options.triangulate
// every polygon of more than three corners becomes triangles (see Triangulate.h).
host::SceneBuilder::Result readScene(const std::string& path, const ReadOptions& options = {});

}  // namespace readers
