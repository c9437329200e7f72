// The host's global services, forwarded to the script executor that the application installs
// and to the message display. displayEnabled and undoEnabled change nothing: there is no echo and
// no undo queue.
#include "host/MGlobal.h"

#include "host/state/Executor.h"
#include "host/state/Messages.h"

MStatus MGlobal::executeCommand(const MString& command, bool /*displayEnabled*/,
                                bool /*undoEnabled*/) {
    return host::script::execute(command.str());
}

void MGlobal::displayError(const MString& message) {
    host::messages::show(host::MessageKind::Error, message.str());
}

void MGlobal::displayWarning(const MString& message) {
    host::messages::show(host::MessageKind::Warning, message.str());
}

void MGlobal::displayInfo(const MString& message) {
    host::messages::show(host::MessageKind::Info, message.str());
}
