#include "command/MeshExportCommand.h"
#include "host/MFnPlugin.h"
#include "host/MGlobal.h"
#include "host/MObject.h"
#include "host/MStatus.h"
#include "plugin/PluginExport.h"

#if defined(_WIN32)
#include <windows.h>
#endif

// The entry points need plain names for the host to find them, but only C++ ever calls them.
#if defined(__clang__)
#pragma clang diagnostic ignored "-Wreturn-type-c-linkage"
#endif

namespace {

// One name for registration and deregistration, so the two can never drift apart.
const char* const kCommandName = "Tessary";
const char* const kVendor = "Orvane";
const char* const kVersion = "6.0";
const char* const kUnloadVendor = "Unknown";
const char* const kUnloadVersion = "Unknown";
const char* const kRequiredApiVersion = "Any";
const char* const kScriptLine = "source \"TessaryWin.mel\";TessaryWin;";

#if defined(_WIN32)
// Nothing reads it, so without volatile the optimiser drops the store in DllMain.
HINSTANCE volatile moduleInstance = nullptr;
#endif

}  // namespace

// The host API version the plug-in is built against: "650" and its terminating zero. Aligned so
// that the four bytes form one word in dumps of the file.
TESSARY_EXPORT const char MApiVersion[4];
alignas(4) const char MApiVersion[4] = "650";

TESSARY_EXPORT MStatus initializePlugin(MObject obj) {
    MStatus status;
    MFnPlugin pluginFn(obj, kVendor, kVersion, kRequiredApiVersion);
    status = pluginFn.registerCommand(kCommandName, MeshExportCommand::creator,
                                      MeshExportCommand::newSyntax);
    // The window is a convenience: a script that is missing or fails must not fail the load.
    MGlobal::executeCommand(kScriptLine, false, false);
    return status;
}

TESSARY_EXPORT MStatus uninitializePlugin(MObject obj) {
    MStatus status;
    MFnPlugin pluginFn(obj, kUnloadVendor, kUnloadVersion, kRequiredApiVersion);
    status = pluginFn.deregisterCommand(kCommandName);
    return status;
}

#if defined(_WIN32)
extern "C" BOOL WINAPI DllMain(HINSTANCE instance, DWORD reason, LPVOID reserved) {
    (void)reason;
    (void)reserved;
    moduleInstance = instance;
    return TRUE;
}
#endif
