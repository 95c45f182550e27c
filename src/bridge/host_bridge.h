// The host side of the page bridge: injects the page scripts into the top
// frame of app pages of every window, and answers the host commands those
// pages send. Subsystems register their own commands and channels here.
#pragma once

#include <nlohmann/json.hpp>
#include <string>
#include <utility>
#include <vector>

#include "app/application.h"
#include "bridge/channels.h"
#include "bridge/commands.h"
#include "util/result.h"

namespace verdane::bridge {

struct BridgeSettings {
  // Where pages' media elements load store files from (see media/), or
  // empty to leave their URLs alone.
  std::string media_base_url;
};

class HostBridge {
 public:
  // Adds the bridge (and the diagnostic script when VERDANE_DEBUG is present)
  // to every window the application creates from now on. The bridge lives
  // for the rest of the process.
  static HostBridge& install(app::Application& app, BridgeSettings settings);

  HostBridge(const HostBridge&) = delete;
  HostBridge& operator=(const HostBridge&) = delete;

  // One call per subsystem, before the event loop runs. Fails on a name
  // that is already taken.
  Status add_commands(std::vector<CommandEntry> commands);
  Status add_channels(std::vector<std::pair<std::string, ChannelHandler>> channels);

  app::Application& app() { return app_; }
  const CommandTable& commands() const { return commands_; }
  const ChannelTable& channels() const { return channels_; }
  const BridgeSettings& settings() const { return settings_; }

 private:
  HostBridge(app::Application& app, BridgeSettings settings) : app_(app), settings_(std::move(settings)) {}

  app::Application& app_;
  BridgeSettings settings_;
  CommandTable commands_;
  ChannelTable channels_;
};

// The commands of app windows: ipc_send (with the window channels close-app,
// restart-app, go-fullscreen, exit-fullscreen, open-external-link),
// open_window, app_version, toggle_devtools and open_link.
Status register_window_commands(HostBridge& bridge);

}  // namespace verdane::bridge
