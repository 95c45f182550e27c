// The update task: check, download, verify, install, relaunch.
#pragma once

#include "updater/update_state.h"
#include "util/result.h"

namespace verdane::app {
class Application;
}
namespace verdane::bridge {
class HostBridge;
}

namespace verdane::updater {

// Starts the task on a thread of its own. It reads VERDANE_UPDATE_ENDPOINT
// now, publishes its progress in `state`, and asks the application to
// relaunch once an update is installed. It runs once. `state` lives for the
// rest of the process.
void start_update_task(app::Application& app, SharedUpdateState& state);

// The host command update_status, which reads `state`.
Status register_update_commands(bridge::HostBridge& bridge, SharedUpdateState& state);

}  // namespace verdane::updater
