// The host side of the page bridge: injects the page scripts into every
// window and answers the host commands pages send through the message
// handler "verdane".
#pragma once

#include <functional>
#include <nlohmann/json.hpp>
#include <string>

#include "app/application.h"
#include "util/result.h"

namespace verdane::bridge {

struct BridgeHooks {
  // Where pages' media elements load store files from (see media/), or
  // empty to leave their URLs alone.
  std::string media_base_url;

  // Replaces the Discord activity; runs on a worker thread and may block.
  std::function<Status(app::Application&, const nlohmann::json& payload)> update_presence;
};

// Adds the bridge (and the diagnostic script when VERDANE_DEBUG is present)
// to every window the application creates from now on.
void install(app::Application& app, BridgeHooks hooks);

}  // namespace verdane::bridge
