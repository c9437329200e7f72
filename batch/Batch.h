#pragma once
// The batch host: reads scenes one after another, loads the plug-in once as the host does and
// runs lines of script on each scene.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace batch {

struct Options {
    std::vector<std::string> scenes;    // each read into a fresh scene, in order
    std::vector<std::string> commands;  // run in order on each scene
    // The export run on each scene after the commands: a file name pattern (see expandPattern),
    // the objects handed to it, -a, or one file per mesh.
    std::optional<std::string> output;
    std::vector<std::string> meshes;
    bool allMeshes = false;
    bool eachMesh = false;
    std::optional<std::string> plugin;     // default: the plug-in of this build or install
    std::vector<std::string> scriptPaths;  // empty: the bundled scripts
    // Limits of the process that imports a non-JSON scene (0: none); unset: the defaults.
    std::optional<std::uint64_t> importMemoryMB;
    std::optional<double> importSeconds;
    std::optional<std::string> sceneJson;  // a pattern: where to write each scene read, as JSON
    std::optional<std::string> depfile;    // where to write what the run read and wrote
    bool triangulate = false;              // split polygons of more than three corners on reading
    bool quiet = false;                    // show errors only, not warnings or information
};

struct Arguments {
    enum class Action { Run, Help, Version, UsageError };
    Action action = Action::Run;
    Options options;
    std::string error;  // for UsageError: what is wrong, in one line
};

// Exit statuses.
constexpr int kSucceeded = 0;
constexpr int kLineFailed = 1;
constexpr int kCannotStart = 2;  // usage error, unreadable scene, plug-in that cannot be loaded

// Reads the command line (without the program name). Two scenes whose output patterns give the
// same file are a usage error.
Arguments parseArguments(const std::vector<std::string>& args);

// What a pattern's fields stand for: {stem} the scene file's name without its extension, {dir}
// its folder as given ("." when it names none), {mesh} a mesh's name made safe for a file name.
struct PatternFields {
    std::string stem;
    std::string dir;
    std::string mesh;
};
PatternFields sceneFields(const std::string& scene);
// The pattern with its fields filled in. Any other text in braces is an error (the pattern's
// check, checkPattern, returns what is wrong, or an empty text).
std::string expandPattern(const std::string& pattern, const PatternFields& fields);
std::string checkPattern(const std::string& pattern, bool meshAllowed);
// A mesh's name as part of a file name: / \ : * ? " < > | and control characters become _.
std::string safeMeshName(const std::string& name);
// The export's kind follows the name: .xml (any case) the XML document, anything else binary.
bool exportsXml(const std::string& file);
// A name as the file system compares names: case folded where it folds case (Windows).
std::string nameKey(const std::string& name);
// The same file, by its full path with links resolved: "./a/../b.mrf", "b.mrf" and the
// absolute path of b.mrf give one key.
std::string fileKey(const std::string& path);

const char* usageText();

// The plug-in files looked for when none is given, in order: the build tree's, then the
// install's, both relative to this program's own location.
std::vector<std::string> defaultPluginCandidates();
// The bundled scripts folder: the install's, else the source tree's.
std::string defaultScriptFolder();

// Runs the whole batch and returns the exit status. Messages go to standard error.
int run(const Options& options);

}  // namespace batch
