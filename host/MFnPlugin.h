#pragma once
// The function set a plug-in registers its commands through.
#include "host/HostExport.h"
#include "host/MObject.h"
#include "host/MPxCommand.h"
#include "host/MStatus.h"
#include "host/MString.h"

typedef void* (*MCreatorFunction)();
typedef MSyntax (*MCreateSyntaxFunction)();

class HOST_API MFnPlugin {
  public:
    // Built on the plug-in object that the host hands to initializePlugin and
    // uninitializePlugin. The texts are recorded for the host's plug-in listing.
    MFnPlugin(MObject& plugin, const char* vendor = "Unknown", const char* version = "Unknown",
              const char* requiredApiVersion = "Any", MStatus* status = nullptr);
    // Fails (kFailure, with a host error shown) when a command of that name is already
    // registered, by this plug-in or another, or when the name or the creator is empty.
    MStatus registerCommand(const MString& name, MCreatorFunction creator,
                            MCreateSyntaxFunction createSyntax = nullptr);
    // Fails when no command of that name is registered by this plug-in.
    MStatus deregisterCommand(const MString& name);
    MString vendor() const { return vendor_; }
    MString version() const { return version_; }

  private:
    MObject plugin_;
    MString vendor_;
    MString version_;
};
