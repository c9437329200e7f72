#pragma once
// Reading a scene file of any supported kind into the scene model.
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "host/scene/SceneBuilder.h"
#include "scenefiles/JsonScene.h"

namespace scenefiles {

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

// A scene file read: the whole scene or the first error found, and the warnings of a read that
// succeeded (what the file holds that the scene cannot, names that are not what they seem), one
// line each, for the program to show.
struct SceneRead {
    host::SceneResult result;
    std::vector<std::string> warnings;

    // The scene, or null when there is an error.
    host::Scene* scene() { return result.scene(); }
    const host::Scene* scene() const { return result.scene(); }
    // The error, or null when there is a scene.
    host::SceneError* error() { return result.error(); }
    const host::SceneError* error() const { return result.error(); }
};

// The limits a run has unless told otherwise: half the machine's physical memory, 300 s.
ReadOptions defaultReadOptions();

// Reads the scene at path: a ".json" file (any letter case) in the host's own format, any other
// regular file through the importer of other applications' formats when this build has it. A
// pipe named without an extension (/dev/stdin, <(zcat s.json.gz)) is read as a JSON scene; any
// other file that is not a regular file is refused, naming its kind, before it is opened. The
// result holds either a whole scene or the first error found, naming the file; running out of
// memory on the way is such an error too.
SceneRead readScene(const std::string& path, const ReadOptions& options = defaultReadOptions());

}  // namespace scenefiles
