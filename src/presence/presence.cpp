/*
 * Turns a page's presence payload into a SET_ACTIVITY command and sends it over the connection
 * kept in DiscordState, all under the Discord lock. update_locked connects on demand, skips an
 * activity identical to the last one written, and drops the connection when Discord has gone or a
 * write fails. apply_presence runs it under the lock and turns exceptions into errors. The initial
 * presence goes through the same path from a detached thread.
 */
#include "presence/presence.h"

#include <unistd.h>

#include <cstdio>
#include <exception>
#include <string>
#include <system_error>
#include <thread>
#include <utility>

#include "app/config.h"
#include "presence/presence_payload.h"
#include "presence/rpc_message.h"
#include "presence/uuid.h"

namespace verdane::presence {

namespace {

constexpr const char* kUnavailable = "Discord indisponible : ";
constexpr const char* kNotUpdated = "Rich Presence non mise à jour : ";

Status update_locked(DiscordState& state, const PresencePayload& payload) {
  if (!state.connection) {
    auto opened = DiscordConnection::open(state.connect_options);
    if (!opened) return Error{kUnavailable + opened.error()};
    // A new connection starts with no last activity, so its first update is never skipped as a
    // repeat.
    state.connection.emplace(LiveConnection{std::move(opened).value(), {}});
  }
  LiveConnection& live = *state.connection;

  const auto start_time = activity_start_time(payload.start_timestamp, state.launch_start_time);
  const auto activity = build_activity(payload, start_time, config::kDiscordInviteUrl);
  std::string activity_text = to_wire_text(activity);

  // Reading what Discord sent tells whether it is still there, so a repeated
  // activity is skipped only on a connection that still works.
  Status alive = live.ipc.discard_replies();
  if (alive && activity_text == live.last_activity) return ok_status();

  if (alive) {
    const auto nonce = random_uuid_v4();
    if (!nonce) return Error{kNotUpdated + nonce.error()};
    const auto frame = encode_frame(Opcode::kFrame, set_activity_message(::getpid(), activity, nonce.value()));
    // Nothing was written: the connection stays usable.
    if (!frame) return Error{kNotUpdated + frame.error()};
    alive = live.ipc.write_frame(frame.value());
  }
  if (!alive) {
    // live points into the optional that was just reset, so it is not used after this line.
    state.connection.reset();
    return Error{kNotUpdated + alive.error()};
  }
  // Recorded only after a full write, so a failed attempt is not later taken for a repeat.
  live.last_activity = std::move(activity_text);
  return ok_status();
}

Status apply_presence(Guarded<DiscordState>& discord, const PresencePayload& payload) {
  try {
    auto result = discord.with([&](DiscordState& state) { return update_locked(state, payload); });
    if (!result) return Error{"verrou Discord inutilisable"};
    return std::move(result).value();
  } catch (const std::exception& error) {
    // The lock is now broken (see Guarded): later updates say so.
    return Error{kNotUpdated + std::string(error.what())};
  }
}

void report(const std::string& error) { std::fprintf(stderr, "[discord] %s\n", error.c_str()); }

}  // namespace

Status update_presence(Guarded<DiscordState>& discord, const nlohmann::json& payload) {
  const auto decoded = decode_presence_payload(payload);
  if (!decoded) return Error{decoded.error()};
  return apply_presence(discord, decoded.value());
}

void start_initial_presence(Guarded<DiscordState>& discord) {
  try {
    // The thread keeps a reference to discord, which must outlive it.
    std::thread([&discord] {
      const Status status = apply_presence(discord, initial_presence());
      if (!status) report(status.error());
    }).detach();
  } catch (const std::system_error& error) {
    report(std::string("fil de présence non lancé : ") + error.what());
  }
}

}  // namespace verdane::presence
