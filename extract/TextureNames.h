#pragma once
// Finding the file names of the image textures that shade a mesh.
#include <cstdint>

#include "host/MFnMesh.h"
#include "host/MString.h"

// Resets texNames and texCount, then for each renderable set of the instance the function set
// stands on (all but the last where there are several) follows set -> node into "surfaceShader" ->
// its "color" -> the first file texture upstream -> "fileTextureName", appending each non-empty
// name found. A set where a step fails contributes nothing. On return texCount equals
// texNames.length().
void collectTextureNames(MFnMesh& mesh, MStringArray& texNames, std::uint32_t& texCount);
