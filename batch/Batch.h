#pragma once
// The batch host: reads a scene, loads the plug-in as the host does and runs lines of script.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace batch {

struct Options {
    std::string scene;
    std::vector<std::string> commands;     // run in order
    std::optional<std::string> plugin;     // default: the plug-in of this build or install
    std::vector<std::string> scriptPaths;  // empty: the bundled scripts
    // Limits of the process that imports a non-JSON scene (0: none); unset: the defaults.
    std::optional<std::uint64_t> importMemoryMB;
    std::optional<double> importSeconds;
    std::optional<std::string> sceneJson;  // where to write the scene read, in the JSON format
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

// Reads the command line (without the program name).
Arguments parseArguments(const std::vector<std::string>& args);

const char* usageText();

// The plug-in files looked for when none is given, in order: the build tree's, then the
// install's, both relative to this program's own location.
std::vector<std::string> defaultPluginCandidates();
// The bundled scripts folder: the install's, else the source tree's.
std::string defaultScriptFolder();

// Runs the whole batch and returns the exit status. Messages go to standard error.
int run(const Options& options);

}  // namespace batch
