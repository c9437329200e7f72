// The application's side of the open scene: programs open scenes here, the state below keeps it.
#include "host/app/HostApp.h"

#include <utility>

#include "host/state/OpenScene.h"

namespace host {

void openScene(Scene scene) {
    installScene(std::move(scene));
}

void newScene() {
    installScene(Scene{});
}

}  // namespace host
