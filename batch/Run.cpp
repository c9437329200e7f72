#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <optional>
#include <system_error>
#ifdef _WIN32
#include <io.h>
#else
#include <unistd.h>
#endif

#include "batch/Batch.h"
#include "batch/Depfile.h"
#include "host/MGlobal.h"
#include "host/app/HostApp.h"
#include "host/scene/SceneError.h"
#include "platform/Utf8Path.h"
#include "readers/JsonSceneWriter.h"
#include "readers/SceneFile.h"

namespace batch {
namespace {

void say(const std::string& text) {
    std::cerr << "tessary-batch: " << text << std::endl;
}

// A bare file name would send the dynamic loader searching the system's folders; the user
// means the file here.
std::string asLoaderPath(const std::string& path) {
    if (path.find('/') == std::string::npos && path.find('\\') == std::string::npos) {
        return "./" + path;
    }
    return path;
}

std::string findPlugin() {
    std::error_code ec;
    for (const std::string& candidate : defaultPluginCandidates()) {
        if (std::filesystem::is_regular_file(utf8path::fromUtf8(candidate), ec)) {
            return candidate;
        }
    }
    return {};
}

// Progress goes to a person watching, never into a log or a pipe.
bool stderrIsTerminal() {
#ifdef _WIN32
    return _isatty(_fileno(stderr)) != 0;
#else
    return isatty(fileno(stderr)) != 0;
#endif
}

// A status line on the terminal, rewritten in place; an empty text clears it.
void statusLine(const std::string& text) {
    std::cerr << "\r\033[K" << text << std::flush;
}

// Scenes smaller than this load too fast to need a progress line.
constexpr std::uintmax_t kProgressFrom = 4u << 20;

readers::ReadProgress loadProgress(const std::string& scene, bool terminal) {
    std::error_code ec;
    const std::uintmax_t size = std::filesystem::file_size(utf8path::fromUtf8(scene), ec);
    if (!terminal || ec || size < kProgressFrom) {
        return {};
    }
    return [scene, shown = std::size_t{101}](std::size_t done, std::size_t total) mutable {
        if (done >= total) {
            statusLine("");
            return;
        }
        const std::size_t percent = done * 100 / total;
        if (percent != shown) {
            shown = percent;
            statusLine("tessary-batch: reading \"" + scene + "\": " + std::to_string(percent) +
                       "% of " + std::to_string(total >> 20) + " MB");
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

// A build system reads it only after a run that succeeded, so a failed run leaves it alone.
int writeDependencies(const Dependencies& files, const std::string& path) {
    std::string problem;
    std::optional<std::string> text = depfileText(files, problem);
    if (text) {
        if (std::optional<std::string> why = writeDepfile(path, *text)) {
            problem = *why;
        }
    }
    if (!problem.empty()) {
        say("cannot write the depfile \"" + path + "\": " + problem);
        return kLineFailed;
    }
    return kSucceeded;
}

}  // namespace

int run(const Options& options) {
    if (options.quiet) {
        host::setMessageSink([](host::MessageKind kind, const std::string& text) {
            if (kind == host::MessageKind::Error) {
                host::showOnStandardStreams(kind, text);
            }
        });
    }
    readers::ReadOptions reading = readers::defaultReadOptions();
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
    const bool terminal = stderrIsTerminal();
    reading.progress = loadProgress(options.scene, terminal);
    host::SceneResult read = readers::readScene(options.scene, reading);
    if (host::SceneError* error = read.error()) {
        error->file.clear();  // named once, in front
        say("cannot read scene \"" + options.scene + "\": " + host::describe(*error));
        return kCannotStart;
    }
    if (options.sceneJson) {
        std::ofstream out(utf8path::fromUtf8(*options.sceneJson),
                          std::ios::binary | std::ios::trunc);
        if (out) {
            readers::writeJsonScene(*read.scene(), out);
            out.close();
        }
        if (!out) {
            say("cannot write the scene to \"" + *options.sceneJson + "\"");
            return kCannotStart;
        }
        files.addWritten(*options.sceneJson);
    }
    host::openScene(std::move(*read.scene()));
    host::setScriptPath(options.scriptPaths.empty()
                            ? std::vector<std::string>{defaultScriptFolder()}
                            : options.scriptPaths);

    std::string pluginPath = options.plugin ? asLoaderPath(*options.plugin) : findPlugin();
    if (pluginPath.empty()) {
        std::string looked;
        for (const std::string& candidate : defaultPluginCandidates()) {
            looked += (looked.empty() ? "\"" : " or \"") + candidate + "\"";
        }
        say("cannot find the Tessary plug-in (looked for " + looked + "); give it with -p");
        return kCannotStart;
    }
    std::error_code ec;
    if (options.plugin && !std::filesystem::exists(utf8path::fromUtf8(*options.plugin), ec)) {
        say("cannot load plug-in \"" + *options.plugin + "\": No such file or directory");
        return kCannotStart;
    }
    std::string error;
    std::unique_ptr<host::LoadedPlugin> plugin = host::LoadedPlugin::load(pluginPath, error);
    if (!plugin) {
        say(error);
        return kCannotStart;
    }

    int status = kSucceeded;
    for (std::size_t i = 0; i < options.commands.size(); ++i) {
        // A large export takes seconds: say what runs, and take it back once it is done.
        if (terminal) {
            statusLine("tessary-batch: line " + std::to_string(i + 1) + ": " + options.commands[i]);
        }
        const bool ran = static_cast<bool>(MGlobal::executeCommand(options.commands[i]));
        if (terminal) {
            statusLine("");
        }
        if (!ran) {
            say("line " + std::to_string(i + 1) + " failed: " + options.commands[i]);
            status = kLineFailed;
            break;
        }
    }
    const MStatus unloaded = plugin->unload();
    if (!unloaded) {
        say("unloading \"" + pluginPath + "\" failed: " + unloaded.errorString().str());
        status = kLineFailed;
    }
    if (status == kSucceeded && options.depfile) {
        status = writeDependencies(files, *options.depfile);
    }
    return status;
}

}  // namespace batch
