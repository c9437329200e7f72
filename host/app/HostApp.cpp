// The application's side of the host's running state: programs open scenes and choose where
// messages go here; the state layer below keeps both.
#include "host/app/HostApp.h"

#include <string>
#include <utility>

#include "host/state/Messages.h"
#include "host/state/OpenScene.h"

namespace host {

void openScene(Scene scene) {
    installScene(std::move(scene));
}

void newScene() {
    installScene(Scene{});
}

MessageSink setMessageSink(MessageSink sink) {
    return messages::setSink(std::move(sink));
}

void showOnStandardStreams(MessageKind kind, const std::string& text) {
    messages::showOnStandardStreams(kind, text);
}

}  // namespace host
