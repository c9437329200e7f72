// The application's side of the host's running state: programs open scenes, choose where
// messages go and list the commands here; the state layer below keeps them.
#include "host/app/HostApp.h"

#include <string>
#include <utility>
#include <vector>

#include "host/state/CommandTable.h"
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

std::vector<std::string> registeredCommands() {
    return commands::names();
}

}  // namespace host
