#pragma once
// Host-internal: what runs a line given to MGlobal::executeCommand. Not installed; plug-ins never
// include it. The application installs its script interpreter here (host/app/Script.cpp), so
// the API runs script without knowing the interpreter.
#include <string>

#include "host/MStatus.h"

namespace host::script {

using Executor = MStatus (*)(const std::string& line);

// Installs the executor; returns the one installed before (null at first).
Executor setExecutor(Executor executor);
// Runs the line through the installed executor. Without one it fails with kFailure and shows
// nothing, as there is no interpreter to show an error.
MStatus execute(const std::string& line);

}  // namespace host::script
