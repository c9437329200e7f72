#pragma once
// The host application's own side of the stand-in: what the batch program and tests use to open
// a scene, set the script path, watch messages and load plug-ins. Plug-ins do not use this.
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "host/HostExport.h"
#include "host/MStatus.h"
#include "host/scene/Scene.h"

namespace host {

// Replaces the open scene. Handles (MObject, MDagPath) to the scene before become null.
HOST_API void openScene(Scene scene);
// Closes the open scene, leaving an empty one.
HOST_API void newScene();
HOST_API const Scene& currentScene();

// Folders in which `source` looks for a relative file name, in order.
HOST_API void setScriptPath(std::vector<std::string> folders);
HOST_API const std::vector<std::string>& scriptPath();

enum class MessageKind { Error, Warning, Info };
using MessageSink = std::function<void(MessageKind, const std::string&)>;
// Where displayError, displayWarning and displayInfo go. By default errors and warnings go to
// standard error as "// Error: TEXT" and "// Warning: TEXT", information to standard output as
// "// TEXT". Returns the previous sink; an empty sink restores the default.
HOST_API MessageSink setMessageSink(MessageSink sink);
// What the default display does with one message; for a sink that passes some messages on.
HOST_API void showOnStandardStreams(MessageKind kind, const std::string& text);

// Every line given to MGlobal::executeCommand, in order, since the process started or the
// history was cleared: the host's script history.
HOST_API const std::vector<std::string>& scriptHistory();
HOST_API void clearScriptHistory();

// Told of each command that ran and succeeded: its name and its arguments as the interpreter
// split them (quotes taken off), also for lines run by a sourced script. A host-side tool learns
// from it what a run did (the files an export wrote). Returns the previous watcher; an empty one
// watches nothing.
using CommandWatcher =
    std::function<void(const std::string& command, const std::vector<std::string>& arguments)>;
HOST_API CommandWatcher setCommandWatcher(CommandWatcher watcher);

// Names of the registered commands, in registration order.
HOST_API std::vector<std::string> registeredCommands();
// Procedures defined by sourced scripts.
HOST_API bool isProcedureDefined(const std::string& name);

// A plug-in library loaded through the platform's dynamic loader, as the host loads one:
// the library must export MApiVersion (a text) and the functions initializePlugin and
// uninitializePlugin, taking the plug-in object and returning MStatus.
class HOST_API LoadedPlugin {
  public:
    // Loads the library, checks MApiVersion and calls initializePlugin. On failure returns null
    // and sets error to one line naming the file and what is wrong. A library whose
    // initializePlugin fails is unloaded again.
    static std::unique_ptr<LoadedPlugin> load(const std::string& path, std::string& error,
                                              MStatus* initializeStatus = nullptr);
    ~LoadedPlugin();  // unloads, calling uninitializePlugin first when unload() was not called
    LoadedPlugin(const LoadedPlugin&) = delete;
    LoadedPlugin& operator=(const LoadedPlugin&) = delete;
    // Calls uninitializePlugin and unloads the library; returns the uninitialize status.
    MStatus unload();
    const std::string& path() const { return path_; }
    std::string apiVersion() const { return apiVersion_; }

  private:
    LoadedPlugin() = default;
    std::string path_;
    std::string apiVersion_;
    void* library_ = nullptr;
    unsigned int id_ = 0;
    bool initialized_ = false;
};

}  // namespace host
