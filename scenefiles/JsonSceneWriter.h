#pragma once
// Writing a scene in the host's own JSON scene format (described in the README), so that what
// an importer made can be looked at, edited and read back.
#include <ostream>

#include "host/scene/Scene.h"

namespace scenefiles {

// Writes scene to out. Reading the text back gives the same scene: the same nodes in the same
// order, every number bit for bit (each in its field's precision, the shortest decimal that reads
// back to it; infinities and NaNs as the format's texts, a NaN keeping its sign but not its
// payload), normals written out even where the host made them. A number attribute that is not
// finite is written as its text. The caller checks out for a failed write.
void writeJsonScene(const host::Scene& scene, std::ostream& out);

}  // namespace scenefiles
