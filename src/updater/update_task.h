// The update task: check, download, verify, install, relaunch.
#pragma once

namespace verdane::app {
class Application;
}

namespace verdane::updater {

// Starts the task on a thread of its own. It reads VERDANE_UPDATE_ENDPOINT
// now, publishes its progress in the application's UpdateState, and asks the
// application to relaunch once an update is installed. It runs once.
void start_update_task(app::Application& app);

}  // namespace verdane::updater
