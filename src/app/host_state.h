// State the host keeps for the whole run, shared between the main thread,
// the async workers and the presence thread.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "app/guarded.h"
#include "presence/discord_state.h"

namespace verdane::app {

// The update task's published progress, read by the update page.
struct UpdateState {
  std::string phase = "checking";
  std::optional<double> percent;
  std::optional<std::string> version;
  std::optional<std::string> message;
};

struct HostState {
  explicit HostState(std::int64_t launch_start) : discord(launch_start), launch_start_time(launch_start) {}

  Guarded<UpdateState> update;
  Guarded<presence::DiscordState> discord;
  const std::int64_t launch_start_time;
};

// Seconds since 1970 (0 when the clock reads earlier).
std::int64_t unix_time_now();

}  // namespace verdane::app
