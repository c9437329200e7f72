// A plug-in library for the loader tests. Each variant is built from this file with one of
// PROBE_GOOD, PROBE_NO_API, PROBE_NO_UNINIT, PROBE_INIT_FAILS or PROBE_KEEPS_COMMAND defined.
#include "host/MFnPlugin.h"
#include "host/MGlobal.h"
#include "host/MObject.h"
#include "host/MPxCommand.h"

#if defined(_WIN32)
#define PROBE_EXPORT extern "C" __declspec(dllexport)
#else
#define PROBE_EXPORT extern "C" __attribute__((visibility("default")))
#endif

// The host finds the entry points by their plain names; only C++ calls them.
#if defined(__clang__)
#pragma clang diagnostic ignored "-Wreturn-type-c-linkage"
#endif

namespace {

const char* const kCommand = "LoaderProbe";
MObject loadedAs;

class LoaderProbe : public MPxCommand {
  public:
    static void* creator() { return new LoaderProbe; }
    static MSyntax newSyntax() {
        MSyntax syntax;
        syntax.addFlag("-n", "-name", MSyntax::kString);
        return syntax;
    }
    MStatus doIt(const MArgList& args) override {
        const MArgDatabase db(syntax(), args);
        MString name;
        db.getFlagArgument("-n", 0, name);
        MGlobal::displayInfo(MString("LoaderProbe ran: ") + name);
        return MStatus::kSuccess;
    }
};

}  // namespace

#if !defined(PROBE_NO_API)
PROBE_EXPORT const char MApiVersion[] = "650";
#endif

PROBE_EXPORT MStatus initializePlugin(MObject plugin) {
    loadedAs = plugin;
    MFnPlugin fn(plugin, "Probe", "1.0", "Any");
    const MStatus status =
        fn.registerCommand(kCommand, LoaderProbe::creator, LoaderProbe::newSyntax);
#if defined(PROBE_INIT_FAILS)
    return MStatus(MStatus::kFailure, "probe refused");
#else
    return status;
#endif
}

#if !defined(PROBE_NO_UNINIT)
PROBE_EXPORT MStatus uninitializePlugin(MObject plugin) {
    if (plugin != loadedAs) {
        return MStatus(MStatus::kFailure, "not the object initializePlugin was given");
    }
#if defined(PROBE_KEEPS_COMMAND)
    return MStatus::kSuccess;
#else
    MFnPlugin fn(plugin, "Unknown", "Unknown", "Any");
    return fn.deregisterCommand(kCommand);
#endif
}
#endif
