#pragma once
// The binary format. The writer writes the whole file through OutputFile and reports how it went.
#include <cstdint>

#include "extract/ExportTables.h"
#include "host/MString.h"
#include "writers/WriteOutcome.h"

// Little-endian binary file: three 32-bit counts (vertices, faces, textures), then positions
// (rounded to single precision), normals, texture coordinates and faces, 12 + 32 n + 12 f bytes.
WriteOutcome writeBinaryMesh(const MString& fileName, const ExportVertex* uniqueVerts,
                             std::uint32_t vertCounter, const ExportFace* faces,
                             std::uint32_t numFaces, std::uint32_t texCount);
