// What the host keeps of the Discord presence for the whole run.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <utility>

#include "presence/ipc_client.h"

namespace verdane::presence {

// A connection that completed its handshake, with the activity last written
// on it (so a new connection starts with none).
struct LiveConnection {
  DiscordConnection ipc;
  std::string last_activity;
};

struct DiscordState {
  explicit DiscordState(std::int64_t launch_start, ConnectOptions options = default_connect_options())
      : launch_start_time(launch_start), connect_options(std::move(options)) {}

  const std::int64_t launch_start_time;
  ConnectOptions connect_options;

  // None until an update connects; dropped when a send fails.
  std::optional<LiveConnection> connection;
};

}  // namespace verdane::presence
