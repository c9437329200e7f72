#pragma once
// Host-internal: the message display. Not installed; plug-ins never include it. The application
// chooses where messages go (setMessageSink in host/app/HostApp.h).
#include <functional>
#include <string>

namespace host {

enum class MessageKind { Error, Warning, Info };
using MessageSink = std::function<void(MessageKind, const std::string&)>;

namespace messages {

// Shows the text on the message display: the sink when one is set, else standard error
// ("// Error: ", "// Warning: ") or standard output ("// ").
void show(MessageKind kind, const std::string& text);
// How many errors have been shown since the process started, so that a caller can tell
// whether something it ran showed one.
unsigned long long errorsShown();
// Sets where show sends messages; returns the previous sink. An empty sink restores the
// default.
MessageSink setSink(MessageSink sink);
// What the default display does with one message.
void showOnStandardStreams(MessageKind kind, const std::string& text);

}  // namespace messages
}  // namespace host
