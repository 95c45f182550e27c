// The presence's part of the page bridge.
#pragma once

#include "presence/discord_state.h"
#include "util/guarded.h"
#include "util/result.h"

namespace verdane::bridge {
class HostBridge;
}

namespace verdane::presence {

// The channel update-rich-presence, which replaces the Discord activity
// (see update_presence). `discord` lives for the rest of the process.
Status register_presence_channel(bridge::HostBridge& bridge, Guarded<DiscordState>& discord);

}  // namespace verdane::presence
