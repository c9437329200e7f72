#pragma once
// The XML format. The writer writes the whole file through OutputFile and reports how it went.
#include <cstdint>

#include "extract/ExportTables.h"
#include "host/MDagPath.h"
#include "host/MFnMesh.h"
#include "host/MString.h"
#include "writers/WriteOutcome.h"

// Tab-indented XML document, CR LF line ends. The name, path and texture names are written as
// they are, except that &, <, > and tab, LF and CR become references, and what XML cannot carry
// (bytes that are not UTF-8, other control characters, U+FFFE and U+FFFF) becomes U+FFFD; the
// outcome lists the fields so repaired.
WriteOutcome writeXmlMesh(const MString& fileName, const MFnMesh& mesh, const MDagPath& dagPath,
                          const ExportVertex* uniqueVerts, std::uint32_t vertCounter,
                          const ExportFace* faces, std::uint32_t numFaces,
                          const MStringArray& texNames, std::uint32_t texCount);
