#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <iostream>
#include <map>
#include <memory>
#include <new>
#include <optional>
#include <set>
#include <system_error>
#include <utility>
#ifdef _WIN32
#include <io.h>
#else
#include <unistd.h>
#endif

#include "batch/Batch.h"
#include "batch/Depfile.h"
#include "extract/MeshSelection.h"
#include "host/MDagPath.h"
#include "host/MGlobal.h"
#include "host/app/HostApp.h"
#include "host/scene/SceneError.h"
#include "platform/MessageText.h"
#include "platform/Utf8Path.h"
#include "scenefiles/JsonSceneWriter.h"
#include "scenefiles/SceneFile.h"
#include "writers/OutputFile.h"

namespace batch {
namespace {

// Progress goes to a person watching, never into a log or a pipe.
bool stderrIsTerminal() {
#ifdef _WIN32
    return _isatty(_fileno(stderr)) != 0;
#else
    return isatty(fileno(stderr)) != 0;
#endif
}

// Standard error as the run shows it: a status line on the terminal, rewritten in place and
// taken away before any message so that no message starts in the middle of it; with several
// scenes, the scene's name once before its first warning or error.
class Console {
  public:
    Console(bool terminal, bool quiet, bool severalScenes)
        : terminal_(terminal), quiet_(quiet), severalScenes_(severalScenes) {}

    void status(const std::string& text) {
        if (!terminal_ || text == shown_) {
            return;
        }
        std::cerr << "\r\033[K" << text << std::flush;
        shown_ = text;
    }

    void beginScene(const std::string& scene) {
        scene_ = scene;
        named_ = false;
        lastError_.clear();
    }
    // The last error the host showed for this scene, for the summary.
    const std::string& lastError() const { return lastError_; }

    // A message of the host's display (the plug-in's warnings, errors and information).
    void show(host::MessageKind kind, const std::string& text) {
        if (kind == host::MessageKind::Error) {
            lastError_ = text;
        }
        if (quiet_ && kind != host::MessageKind::Error) {
            return;
        }
        const std::string line = shown_;
        prepare(kind != host::MessageKind::Info);
        host::showOnStandardStreams(kind, text);
        status(line);
    }

    // One line of the batch program's own.
    void say(const std::string& text) {
        prepare();
        std::cerr << "tessary-batch: " << text << std::endl;
    }

  private:
    // The line for a file written names the file, and goes to standard output: only what goes
    // to standard error needs the scene named.
    void prepare(bool nameScene = true) {
        if (!shown_.empty()) {
            std::cerr << "\r\033[K" << std::flush;
            shown_.clear();
        }
        if (nameScene && severalScenes_ && !named_ && !scene_.empty()) {
            named_ = true;
            std::cerr << "tessary-batch: scene " << messagetext::quoted(scene_) << ":" << std::endl;
        }
    }

    bool terminal_;
    bool quiet_;
    bool severalScenes_;
    std::string shown_;  // the status line on the terminal now
    std::string scene_;
    bool named_ = false;
    std::string lastError_;
};

// A bare file name would send the dynamic loader searching the system's folders; the user
// means the file here.
std::string asLoaderPath(const std::string& path) {
    // "Tessary.so" becomes "./Tessary.so", while "plugins/Tessary.so" already has a folder and
    // stays as it is. The backslash is looked for on all platforms.
    if (path.find('/') == std::string::npos && path.find('\\') == std::string::npos) {
        return "./" + path;
    }
    return path;
}

// The first candidate that is a regular file wins. The error code form does not throw, so a
// candidate that cannot be examined is passed over like a missing one. An empty result means none
// was found.
std::string findPlugin() {
    std::error_code ec;
    for (const std::string& candidate : defaultPluginCandidates()) {
        if (std::filesystem::is_regular_file(utf8path::fromUtf8(candidate), ec)) {
            return candidate;
        }
    }
    return {};
}

// Scenes smaller than this load too fast to need a progress line.
constexpr std::uintmax_t kProgressFrom = 4u << 20;

scenefiles::ReadProgress loadProgress(const std::string& scene, bool terminal,
                                      const std::shared_ptr<Console>& console) {
    std::error_code ec;
    const std::uintmax_t size = std::filesystem::file_size(utf8path::fromUtf8(scene), ec);
    if (!terminal || ec || size < kProgressFrom) {
        return {};
    }
    return [scene, console, shown = std::size_t{101}](std::size_t done, std::size_t total) mutable {
        if (done >= total) {
            console->status("");
            return;
        }
        const std::size_t percent = done * 100 / total;
        if (percent != shown) {
            shown = percent;
            console->status("tessary-batch: reading " + messagetext::quoted(scene) + ": " +
                            std::to_string(percent) + "% of " + std::to_string(total >> 20) +
                            " MB");
        }
    };
}

// Takes the command watcher back however the run ends: it holds on to the run's own lists.
struct WatchGuard {
    WatchGuard() = default;
    WatchGuard(const WatchGuard&) = delete;
    WatchGuard& operator=(const WatchGuard&) = delete;
    ~WatchGuard() { host::setCommandWatcher({}); }
};

// What keeps the depfile from being written, or an empty text once it is.
std::string writeDependencies(const Dependencies& files, const std::string& path) {
    std::string problem;
    std::optional<std::string> text = depfileText(files, problem);
    if (text) {
        if (std::optional<std::string> why = writeDepfile(path, *text)) {
            problem = *why;
        }
    }
    return problem.empty()
               ? problem
               : "cannot write the depfile " + messagetext::quoted(path) + ": " + problem;
}

// A text as one string of the host's script: quoted, with its quotes and backslashes escaped.
std::string scriptString(const std::string& text) {
    std::string out = "\"";
    for (const char c : text) {
        if (c == '"' || c == '\\') {
            out += '\\';
            out += c;
        } else if (c == '\n') {
            out += "\\n";
        } else if (c == '\t') {
            out += "\\t";
        } else {
            out += c;
        }
    }
    return out + "\"";
}

// The folders an -o pattern names are made, as a build tool makes those of its outputs; one
// that cannot be made is reported by the write that needs it.
void makeFolderFor(const std::string& file) {
    std::error_code ec;
    const std::filesystem::path folder = utf8path::fromUtf8(file).parent_path();
    if (!folder.empty()) {
        std::filesystem::create_directories(folder, ec);
    }
}

std::string exportLine(const std::string& file, const std::vector<std::string>& objects, bool all) {
    std::string line = "Tessary -f " + scriptString(file) + " -t " + (exportsXml(file) ? "0" : "1");
    if (all) {
        line += " -a";
    }
    for (const std::string& object : objects) {
        line += " " + scriptString(object);
    }
    return line;
}

// The full path of each mesh path the -o export would take: the one rule of the export itself.
std::vector<std::string> meshPathsToExport(const std::vector<std::string>& objects) {
    MStringArray names;
    for (const std::string& object : objects) {
        names.append(MString(object.c_str()));
    }
    const MeshChoice choice = chooseMeshPaths(names, objects.empty());
    std::vector<std::string> paths;
    for (const MDagPath& path : choice.paths) {
        paths.push_back(path.fullPathName().asChar());
    }
    return paths;
}

// One file per mesh path: the pattern with the mesh's name, _2, _3, ... for a name met again
// (Hull after hull too where the file system folds case).
struct MeshFile {
    std::string path;
    std::string file;
};

std::vector<MeshFile> meshFiles(const std::string& pattern, PatternFields fields,
                                const std::vector<std::string>& paths) {
    std::vector<MeshFile> files;
    std::set<std::string> used;
    for (const std::string& path : paths) {
        const std::string base = safeMeshName(path.substr(path.rfind('|') + 1));
        std::string name = base;
        for (unsigned int n = 2; !used.insert(nameKey(name)).second; ++n) {
            name = base + "_" + std::to_string(n);
        }
        fields.mesh = name;
        files.push_back({path, expandPattern(pattern, fields)});
    }
    return files;
}

struct SceneOutcome {
    int status = kSucceeded;
    std::string why;  // for a failed scene: what the summary says of it
};

}  // namespace

int run(const Options& options) {
    const bool terminal = stderrIsTerminal();
    const bool several = options.scenes.size() > 1;
    const auto console = std::make_shared<Console>(terminal, options.quiet, several);
    host::setMessageSink(
        [console](host::MessageKind kind, const std::string& text) { console->show(kind, text); });

    scenefiles::ReadOptions reading = scenefiles::defaultReadOptions();
    if (options.importMemoryMB) {
        reading.importMemoryBytes = *options.importMemoryMB << 20;
    }
    if (options.importSeconds) {
        reading.importSeconds = *options.importSeconds;
    }
    reading.triangulate = options.triangulate;
    Dependencies files;
    const WatchGuard watching;
    if (options.depfile) {
        reading.filesRead = [&files](const std::string& file) { files.addRead(file); };
        host::setCommandWatcher(
            [&files](const std::string& command, const std::vector<std::string>& arguments) {
                if (std::optional<std::string> written = exportedFile(command, arguments)) {
                    files.addWritten(*written);
                }
            });
    }
    host::setScriptPath(options.scriptPaths.empty()
                            ? std::vector<std::string>{defaultScriptFolder()}
                            : options.scriptPaths);

    // Every file a pattern gives for a scene, known before the first is read (the arguments
    // made sure they differ); a file of {mesh} joins once its scene is loaded.
    std::map<std::string, std::size_t> claimed;     // file -> the scene's place in the list
    std::map<std::string, std::size_t> sceneFiles;  // the same for the scenes' own files
    for (std::size_t i = 0; i < options.scenes.size(); ++i) {
        sceneFiles.emplace(fileKey(options.scenes[i]), i);
        const PatternFields fields = sceneFields(options.scenes[i]);
        if (options.output && !options.eachMesh) {
            claimed.emplace(fileKey(expandPattern(*options.output, fields)), i);
        }
        if (options.sceneJson) {
            claimed.emplace(fileKey(expandPattern(*options.sceneJson, fields)), i);
        }
    }

    std::unique_ptr<host::LoadedPlugin> plugin;
    std::string pluginPath;
    // Loads the plug-in once, with the first scene that could be read open.
    auto loadPlugin = [&]() -> bool {
        pluginPath = options.plugin ? asLoaderPath(*options.plugin) : findPlugin();
        if (pluginPath.empty()) {
            std::string looked;
            for (const std::string& candidate : defaultPluginCandidates()) {
                looked += (looked.empty() ? "" : " or ") + messagetext::quoted(candidate);
            }
            console->say("cannot find the Tessary plug-in (looked for " + looked +
                         "); give it with -p");
            return false;
        }
        std::error_code ec;
        if (options.plugin && !std::filesystem::exists(utf8path::fromUtf8(*options.plugin), ec)) {
            console->say("cannot load plug-in " + messagetext::quoted(*options.plugin) +
                         ": No such file or directory");
            return false;
        }
        std::string error;
        plugin = host::LoadedPlugin::load(pluginPath, error);
        if (!plugin) {
            console->say(error);
            return false;
        }
        return true;
    };

    // Runs a line of script, showing it while it runs (a large export takes seconds).
    auto runLine = [&](const std::string& line, const std::string& label) {
        console->status("tessary-batch: " + label + ": " + line);
        const bool ran = static_cast<bool>(MGlobal::executeCommand(line));
        console->status("");
        return ran;
    };

    // A failed line: said at once, and in the summary with the error that made it fail. The
    // line is shown as typed but for its control bytes, so that the message stays one line.
    auto lineFailed = [&](const std::string& typed) -> SceneOutcome {
        const std::string what = messagetext::escaped(typed);
        console->say(what);
        const std::string& cause = console->lastError();
        return {kLineFailed, cause.empty() ? what : what + " (" + cause + ")"};
    };

    auto runScene = [&](const std::string& scene, std::size_t index) -> SceneOutcome {
        console->beginScene(scene);
        if (several) {
            console->status("tessary-batch: scene " + std::to_string(index + 1) + " of " +
                            std::to_string(options.scenes.size()) + ": " +
                            messagetext::escaped(scene));
        }
        reading.progress = loadProgress(scene, terminal, console);
        scenefiles::SceneRead read = scenefiles::readScene(scene, reading);
        if (host::SceneError* error = read.error()) {
            error->file.clear();  // named once, in front
            const std::string why = host::describe(*error);
            console->say("cannot read scene " + messagetext::quoted(scene) + ": " + why);
            return {kCannotStart, "cannot be read: " + why};
        }
        // What the file held that the scene cannot: shown as the host shows an import's warnings.
        for (const std::string& warning : read.warnings) {
            MGlobal::displayWarning(warning);
        }
        const PatternFields fields = sceneFields(scene);
        if (options.sceneJson) {
            const std::string file = expandPattern(*options.sceneJson, fields);
            // A plain file name is taken as given, as the export's own -f is.
            if (options.sceneJson->find('{') != std::string::npos) {
                makeFolderFor(file);
            }
            const host::Scene& model = *read.scene();
            const WriteOutcome written = writeStreamed(
                file, [&model](std::ostream& out) { scenefiles::writeJsonScene(model, out); });
            if (!written.ok()) {
                const std::string why = "cannot write the scene to " + messagetext::quoted(file) +
                                        ": " + whyNotWritten(written);
                console->say(why);
                return {kCannotStart, why};
            }
            files.addWritten(file);
        }
        try {
            host::openScene(std::move(*read.scene()));
        } catch (const std::bad_alloc&) {
            const std::string why =
                "cannot open scene " + messagetext::quoted(scene) + ": out of memory";
            console->say(why);
            return {kCannotStart, why};
        }

        // The files of {mesh} are known only now; one that another file of the run already
        // claims fails this scene before anything of it is written.
        std::vector<MeshFile> perMesh;
        if (options.output && options.eachMesh) {
            perMesh = meshFiles(*options.output, fields, meshPathsToExport(options.meshes));
            for (const MeshFile& m : perMesh) {
                const auto scene = sceneFiles.find(fileKey(m.file));
                if (scene != sceneFiles.end()) {
                    const std::string why = messagetext::quoted(m.file) + " for the mesh " +
                                            messagetext::quoted(m.path) +
                                            " would overwrite the scene " +
                                            messagetext::quoted(options.scenes[scene->second]);
                    console->say(why);
                    return {kLineFailed, why};
                }
                const auto at = claimed.find(fileKey(m.file));
                if (at != claimed.end()) {
                    const std::string why = messagetext::quoted(m.file) + " for the mesh " +
                                            messagetext::quoted(m.path) +
                                            " is also written for the scene " +
                                            messagetext::quoted(options.scenes[at->second]);
                    console->say(why);
                    return {kLineFailed, why};
                }
            }
            for (const MeshFile& m : perMesh) {
                claimed.emplace(fileKey(m.file), index);
            }
        }
        if (!plugin && !loadPlugin()) {
            return {kCannotStart, {}};
        }
        for (std::size_t i = 0; i < options.commands.size(); ++i) {
            if (!runLine(options.commands[i], "line " + std::to_string(i + 1))) {
                return lineFailed("line " + std::to_string(i + 1) +
                                  " failed: " + options.commands[i]);
            }
        }
        if (options.output && options.eachMesh && perMesh.empty()) {
            const MeshChoice all = chooseMeshPaths(MStringArray(), true);
            if (options.meshes.empty() && all.onlyIntermediate) {
                const std::string why =
                    "every mesh of the scene is an intermediate object, which --each-mesh leaves "
                    "out; name one to export it (--mesh " +
                    std::string(all.firstIntermediate.partialPathName().asChar()) + ")";
                console->say(why);
                return {kLineFailed, why};
            }
            // Nothing to take: the export of the same objects fails with its own error, and
            // writes nothing.
            const std::string line =
                exportLine(*options.output, options.meshes, options.meshes.empty());
            if (!runLine(line, "export")) {
                return lineFailed("the export failed: " + line);
            }
        }
        for (const MeshFile& m : perMesh) {
            makeFolderFor(m.file);
            const std::string line = exportLine(m.file, {m.path}, false);
            if (!runLine(line, "export")) {
                return lineFailed("the export failed: " + line);
            }
        }
        if (options.output && !options.eachMesh) {
            const std::string file = expandPattern(*options.output, fields);
            makeFolderFor(file);
            const std::string line = exportLine(file, options.meshes, options.allMeshes);
            if (!runLine(line, "export")) {
                return lineFailed("the export failed: " + line);
            }
        }
        return {};
    };

    int status = kSucceeded;
    std::vector<std::pair<std::string, std::string>> failed;  // scene, why
    bool stopped = false;  // the plug-in cannot be loaded: no scene can be exported
    for (std::size_t i = 0; i < options.scenes.size() && !stopped; ++i) {
        const SceneOutcome outcome = runScene(options.scenes[i], i);
        status = std::max(status, outcome.status);
        stopped = outcome.status != kSucceeded && outcome.why.empty();
        if (outcome.status != kSucceeded && !stopped) {
            failed.emplace_back(options.scenes[i], outcome.why);
        }
    }
    console->beginScene({});
    console->status("");
    if (several && !failed.empty() && !stopped) {
        console->say(std::to_string(failed.size()) + " of " +
                     std::to_string(options.scenes.size()) + " scenes failed:");
        for (const auto& [scene, why] : failed) {
            std::cerr << "  " << messagetext::quoted(scene) << ": " << why << "\n";
        }
        std::cerr << std::flush;
    }
    if (plugin) {
        const MStatus unloaded = plugin->unload();
        if (!unloaded) {
            console->say("unloading " + messagetext::quoted(pluginPath) +
                         " failed: " + unloaded.errorString().str());
            status = std::max(status, kLineFailed);
        }
    }
    // A build system reads it only after a run that succeeded, so a failed run leaves it alone.
    if (status == kSucceeded && options.depfile) {
        const std::string problem = writeDependencies(files, *options.depfile);
        if (!problem.empty()) {
            console->say(problem);
            status = kLineFailed;
        }
    }
    host::setMessageSink({});
    return status;
}

}  // namespace batch
