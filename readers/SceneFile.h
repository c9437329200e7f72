#pragma once
// Reading a scene file of any supported kind into the scene model.
#include <string>

#include "host/scene/SceneBuilder.h"

namespace readers {

// Reads the scene at path: a ".json" file (any letter case) in the host's own format, any other
// through the importer of other applications' formats when this build has it. The result holds
// either a whole scene or the first error found, naming the file.
host::SceneResult readScene(const std::string& path);

}  // namespace readers
