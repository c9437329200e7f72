#pragma once
// Reading a scene file of any supported kind into the scene model.
#include <cstdint>
#include <functional>
#include <string>

#include "host/scene/SceneBuilder.h"
#include "readers/JsonScene.h"

namespace readers {

// Told the name of each file a read opened, once each.
using FilesRead = std::function<void(const std::string&)>;

struct ReadOptions {
    // Split every polygon of more than three corners into triangles (changes the face count).
    bool triangulate = false;
    // Limits of the child process that reads other applications' files; 0: no limit. Where
    // there are no child processes (Windows) the import runs in this process, without limits.
    std::uint64_t importMemoryBytes = 0;
    double importSeconds = 0;
    // Told how far a JSON scene's text has been read, when set.
    ReadProgress progress;
    // Told, once the scene is read, of every file it was read from: the scene file, and for
    // other applications' formats every file the importer opened (buffers, material files).
    FilesRead filesRead;
};

// The limits a run has unless told otherwise: half the machine's physical memory, 300 s.
ReadOptions defaultReadOptions();

// Reads the scene at path: a ".json" file (any letter case) in the host's own format, any other
// regular file through the importer of other applications' formats when this build has it. A
// pipe named without an extension (/dev/stdin, <(zcat s.json.gz)) is read as a JSON scene; any
// other file that is not a regular file is refused, naming its kind, before it is opened. The
// result holds either a whole scene or the first error found, naming the file; running out of
// memory on the way is such an error too.
host::SceneResult readScene(const std::string& path,
                            const ReadOptions& options = defaultReadOptions());

}  // namespace readers
