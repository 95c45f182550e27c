// Publishing the player's activity to the Discord desktop client.
#pragma once

#include <nlohmann/json.hpp>

#include "presence/discord_state.h"
#include "util/guarded.h"
#include "util/result.h"

namespace verdane::presence {

// Replaces the activity shown by Discord with the one described by `payload`
// (a presence payload object, see presence_payload.h). Connects first when
// there is no live connection. The lock is held for the whole attempt, so
// updates from several threads are applied one after another.
//
// Errors: the payload decoder's text; "verrou Discord inutilisable";
// "Discord indisponible : " + reason (no connection is kept);
// "Rich Presence non mise à jour : " + reason (the connection is dropped and
// the next update connects again).
Status update_presence(Guarded<DiscordState>& discord, const nlohmann::json& payload);

// Publishes the initial presence once from a detached thread; a failure is
// written to standard error as "[discord] " + the error.
void start_initial_presence(Guarded<DiscordState>& discord);

}  // namespace verdane::presence
