#include "presence/presence_channel.h"

#include "bridge/host_bridge.h"
#include "presence/presence.h"

namespace verdane::presence {

Status register_presence_channel(bridge::HostBridge& bridge, Guarded<DiscordState>& discord) {
  return bridge.add_channels({
      // Resolves only after the attempt; may block on Discord's socket.
      {"update-rich-presence",
       [&discord](const bridge::Caller& /*caller*/, const nlohmann::json& payload) -> Result<nlohmann::json> {
         if (Status updated = update_presence(discord, payload); !updated.ok()) return Error{updated.error()};
         return nlohmann::json(nullptr);
       }},
  });
}

}  // namespace verdane::presence
