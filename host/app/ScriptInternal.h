#pragma once
// Host-internal: the script interpreter behind MGlobal::executeCommand. Not installed; plug-ins
// never include it. Implemented in host/app/Script.cpp.
#include <string>

#include "host/MStatus.h"

namespace host::script {

// Records the line in the history and runs it as MGlobal::executeCommand documents; the first
// failing statement ends it, is shown as an error (unless the command showed its own) and is
// returned with its text.
MStatus execute(const std::string& line);

}  // namespace host::script
