#pragma once
// Other applications' files are read in a child process, so that a fault of the importer library
// (a crash, an abort, a hang, running out of memory) ends in an error for that one file and never
// in a fault of the reader. The child converts the importer's scene into an ImportedScene and
// hands it over through a pipe in a compact binary form, which the parent checks like any outside
// input before building the scene. POSIX only; elsewhere the import runs in the process.
#include <cstdint>
#include <string>

#include "platform/ChildProcess.h"
#include "scenefiles/ImportedScene.h"

namespace scenefiles {

using childprocess::ChildLimits;

// Imports path in a child process under the limits (memoryBytes and seconds; outputBytes is
// derived) and builds the scene in this process. Every way the child can fail is an error naming
// the file: "the importer failed (signal 11: Segmentation fault)", "... ran out of memory", "...
// did not finish within N s", a garbled answer.
// filesRead, when given, is told every file the importer opened, once the scene is built.
// path is taken to be a regular file (readScene checks its kind first): only the child opens it.
SceneRead importInChild(const std::string& path, const ChildLimits& limits,
                        bool triangulate = false, const FilesRead& filesRead = {});

}  // namespace scenefiles
