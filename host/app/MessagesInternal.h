#pragma once
// Host-internal: the message display and the script history. Not installed; plug-ins never
// include it. Implemented in host/app/Messages.cpp.
#include <string>

#include "host/app/HostApp.h"

namespace host::messages {

// Shows the text on the message display: the sink set with setMessageSink when there is one,
// else standard error ("// Error: ", "// Warning: ") or standard output ("// ").
void show(MessageKind kind, const std::string& text);
// How many errors have been shown since the process started, so that a caller can tell
// whether something it ran showed one.
unsigned long long errorsShown();
// Appends a line to the script history.
void record(const std::string& line);

}  // namespace host::messages
