// Loading a plug-in library through the platform's dynamic loader.
//
// Host behaviour decided here: commands that a plug-in leaves registered when it is unloaded, or
// when its initializePlugin fails, are removed before the library goes, since their factories go
// with it. At unload each one is reported as a warning.
#include <cstring>
#include <exception>

#include "host/HostInternal.h"
#include "host/MGlobal.h"
#include "host/MObject.h"
#include "host/app/CommandTableInternal.h"
#include "host/app/HostApp.h"
#include "platform/MessageText.h"
#include "platform/Utf8Path.h"

#if defined(_WIN32)
#include <windows.h>
#else
#include <dlfcn.h>
#endif

namespace host {
namespace {

using EntryFunction = MStatus (*)(MObject);

#if defined(_WIN32)

// Call it straight after the failing call: another system call in between may replace the thread's
// last error code. When the system has no text for the code, the result is the number itself, such
// as "error 126".
std::string lastErrorText() {
    const DWORD code = GetLastError();
    wchar_t* buffer = nullptr;
    // With the allocate flag the system creates the buffer and stores its address through the
    // pointer argument, hence the cast and the LocalFree below. No insert arguments are passed, so
    // inserts must be ignored and stay in the text as written.
    const DWORD length = FormatMessageW(
        FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
        nullptr, code, 0, reinterpret_cast<wchar_t*>(&buffer), 0, nullptr);
    std::string text = length != 0 && buffer != nullptr ? utf8path::narrow(buffer, length)
                                                        : "error " + std::to_string(code);
    if (buffer != nullptr) {
        LocalFree(buffer);
    }
    // System texts usually end in a full stop and a line break; "Access is denied.\r\n" loses
    // three characters here so that it can stand inside a longer message.
    while (!text.empty() && (text.back() == '\r' || text.back() == '\n' || text.back() == '.')) {
        text.pop_back();
    }
    // Some system texts name the file through an insert ("Bad EXE format for %1"); the message
    // around this text names it already.
    const std::string::size_type insert = text.find("%1");
    if (insert != std::string::npos) {
        text.replace(insert, 2, "the library");
    }
    return text;
}

// The wide call, so that a path outside the ANSI code page loads as given. The loader's search
// is documented for backslashes only.
void* openLibrary(const std::string& path, std::string& why) {
    std::wstring wide;
    if (!utf8path::widen(path, wide)) {
        why = "the path is not valid UTF-8";
        return nullptr;
    }
    for (wchar_t& c : wide) {
        if (c == L'/') {
            c = L'\\';
        }
    }
    HMODULE module = LoadLibraryW(wide.c_str());
    if (module == nullptr) {
        why = lastErrorText();
    }
    return reinterpret_cast<void*>(module);
}

// Gives the address as a plain data pointer, as dlsym does, so that load() can look up the version
// text and the entry functions in one loop.
void* findSymbol(void* library, const char* name) {
    FARPROC address = GetProcAddress(reinterpret_cast<HMODULE>(library), name);
    void* result = nullptr;
    static_assert(sizeof(address) == sizeof(result), "code and data pointers differ in size");
    std::memcpy(&result, &address, sizeof(result));
    return result;
}

void closeLibrary(void* library) {
    FreeLibrary(reinterpret_cast<HMODULE>(library));
}

#else

// RTLD_NOW makes an unresolved function fail here, with a reason, instead of at some later call.
// RTLD_LOCAL keeps the plug-in's symbols from resolving references in libraries loaded after it.
void* openLibrary(const std::string& path, std::string& why) {
    void* library = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (library == nullptr) {
        // Reading the error also clears it, so it is fetched once and the pointer kept; a second
        // call could return null.
        const char* text = dlerror();
        why = text != nullptr ? text : "unknown dynamic loader error";
    }
    return library;
}

void* findSymbol(void* library, const char* name) {
    return dlsym(library, name);
}

void closeLibrary(void* library) {
    dlclose(library);
}

#endif

EntryFunction asEntry(void* address) {
    EntryFunction function = nullptr;
    static_assert(sizeof(function) == sizeof(address), "code and data pointers differ in size");
    std::memcpy(&function, &address, sizeof(function));
    return function;
}

std::string failure(const std::string& path, const std::string& why) {
    return "cannot load plug-in " + messagetext::quoted(path) + ": " + why;
}

// Counts from 1, and a load whose initializePlugin fails uses up its number too, so removing
// commands by id does not reach those of another plug-in.
unsigned int freshPluginId() {
    static unsigned int last = 0;
    return ++last;
}

// Turns an exception from the plug-in into a failure status. The handler takes the text and
// finishes with the exception object while the library is still loaded, since callers close it
// only afterwards.
MStatus callEntry(EntryFunction function, unsigned int id) {
    try {
        return function(MObject::makePlugin(id));
    } catch (const std::exception& e) {
        return MStatus(MStatus::kFailure, std::string("exception: ") + e.what());
    } catch (...) {
        return MStatus(MStatus::kFailure, "unknown exception");
    }
}

}  // namespace

// On failure the result is null, error holds the reason and the library is closed again.
// initializeStatus stays kFailure unless initializePlugin was reached, and then holds what that
// returned.
std::unique_ptr<LoadedPlugin> LoadedPlugin::load(const std::string& path, std::string& error,
                                                 MStatus* initializeStatus) {
    error.clear();
    report(initializeStatus, MStatus::kFailure);
    std::string why;
    void* library = openLibrary(path, why);
    if (library == nullptr) {
        error = failure(path, why);
        return nullptr;
    }
    // All three symbols are required before any plug-in code runs, so a library without
    // uninitializePlugin is turned away while there is nothing to undo.
    void* symbols[3] = {};
    const char* const names[3] = {"MApiVersion", "initializePlugin", "uninitializePlugin"};
    for (int k = 0; k < 3; ++k) {
        symbols[k] = findSymbol(library, names[k]);
        if (symbols[k] == nullptr) {
            closeLibrary(library);
            error = failure(path, std::string("symbol \"") + names[k] + "\" not found");
            return nullptr;
        }
    }
    const unsigned int id = freshPluginId();
    const MStatus status = callEntry(asEntry(symbols[1]), id);
    report(initializeStatus, status);
    if (!status) {
        commands::removeAllOf(id);
        closeLibrary(library);
        error = failure(path, "initializePlugin failed: " + status.errorString().str());
        return nullptr;
    }
    std::unique_ptr<LoadedPlugin> plugin(new LoadedPlugin());
    plugin->path_ = path;
    // The symbol's address is taken as the first character of the text: MApiVersion is read as a
    // character array, not as a pointer to one.
    plugin->apiVersion_ = static_cast<const char*>(symbols[0]);
    plugin->library_ = library;
    plugin->id_ = id;
    plugin->initialized_ = true;
    return plugin;
}

// The status of unload() is dropped here; a caller that needs it calls unload() first, after which
// library_ is null and this does nothing.
LoadedPlugin::~LoadedPlugin() {
    if (library_ != nullptr) {
        unload();
    }
}

MStatus LoadedPlugin::unload() {
    if (library_ == nullptr) {
        return MStatus(MStatus::kFailure,
                       "plug-in " + messagetext::quoted(path_) + " is not loaded");
    }
    MStatus status = MStatus::kSuccess;
    if (initialized_) {
        status = callEntry(asEntry(findSymbol(library_, "uninitializePlugin")), id_);
        initialized_ = false;
    }
    for (const std::string& name : commands::removeAllOf(id_)) {
        MGlobal::displayWarning("Plug-in " + messagetext::quoted(path_) + " left command " +
                                messagetext::quoted(name) + " registered; it is removed.");
    }
    closeLibrary(library_);
    library_ = nullptr;
    return status;
}

}  // namespace host
