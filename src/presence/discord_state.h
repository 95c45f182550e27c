// What the host keeps of the Discord presence for the whole run.
#pragma once

#include <cstdint>

namespace verdane::presence {

struct DiscordState {
  explicit DiscordState(std::int64_t launch_start) : launch_start_time(launch_start) {}

  const std::int64_t launch_start_time;
};

}  // namespace verdane::presence
