/*
 * Validates a page's presence object into a PresencePayload and turns it into the activity JSON.
 * The six text fields are decoded by one loop over kTextMembers, which pairs each JSON key with
 * the member it fills. startTimestamp is kept raw and is only interpreted by activity_start_time.
 * build_activity then emits only the members that are present.
 */
#include "presence/presence_payload.h"

#include <array>
#include <limits>
#include <utility>

namespace verdane::presence {

namespace {

using Member = std::optional<std::string> PresencePayload::*;

constexpr std::array<std::pair<const char*, Member>, 6> kTextMembers{{
    {"details", &PresencePayload::details},
    {"state", &PresencePayload::state},
    {"largeImageKey", &PresencePayload::large_image_key},
    {"largeImageText", &PresencePayload::large_image_text},
    {"smallImageKey", &PresencePayload::small_image_key},
    {"smallImageText", &PresencePayload::small_image_text},
}};

// Describes a value's type for error texts; the remaining types, numbers among them, read as a
// number.
std::string kind_of(const nlohmann::json& value) {
  switch (value.type()) {
    case nlohmann::json::value_t::null:
      return "null";
    case nlohmann::json::value_t::boolean:
      return "un booléen";
    case nlohmann::json::value_t::string:
      return "un texte";
    case nlohmann::json::value_t::array:
      return "un tableau";
    case nlohmann::json::value_t::object:
      return "un objet";
    default:
      return "un nombre";
  }
}

constexpr std::int64_t kMillisecondsAbove = 1'000'000'000'000;

}  // namespace

Result<PresencePayload> decode_presence_payload(const nlohmann::json& payload) {
  if (!payload.is_object()) {
    return Error{"présence invalide : un objet est attendu, reçu " + kind_of(payload)};
  }
  PresencePayload decoded;
  for (const auto& [name, member] : kTextMembers) {
    const auto found = payload.find(name);
    // Absent and null both leave the member empty. The first non-text value stops decoding with an
    // error that names it.
    if (found == payload.end() || found->is_null()) continue;
    if (!found->is_string()) {
      return Error{std::string("présence invalide : « ") + name + " » doit être un texte ou null, reçu " +
                   kind_of(*found)};
    }
    decoded.*member = found->get<std::string>();
  }
  // Copied whatever its type; activity_start_time decides later how to read it.
  if (const auto found = payload.find("startTimestamp"); found != payload.end()) decoded.start_timestamp = *found;
  return decoded;
}

std::int64_t activity_start_time(const nlohmann::json& start_timestamp, std::int64_t launch_start_time) {
  std::int64_t value = 0;
  // Unsigned is tested first because an unsigned value also passes is_number_integer. A value
  // above the int64 maximum falls back to the launch time.
  if (start_timestamp.is_number_unsigned()) {
    const auto unsigned_value = start_timestamp.get<std::uint64_t>();
    if (unsigned_value > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) {
      return launch_start_time;
    }
    value = static_cast<std::int64_t>(unsigned_value);
  } else if (start_timestamp.is_number_integer()) {
    value = start_timestamp.get<std::int64_t>();
  } else {
    return launch_start_time;
  }
  // Values above 10^12 are taken as milliseconds, so 5'000'000'000'000 gives 5'000'000'000.
  // Exactly 10^12, or a negative value, is kept as seconds.
  return value > kMillisecondsAbove ? value / 1000 : value;
}

nlohmann::ordered_json build_activity(const PresencePayload& payload, std::int64_t start_time,
                                      std::string_view invite_url) {
  // ordered_json keeps insertion order, so keys reach Discord in the order written here.
  nlohmann::ordered_json activity = nlohmann::ordered_json::object();
  if (payload.details) activity["details"] = *payload.details;
  if (payload.state) activity["state"] = *payload.state;
  activity["timestamps"] = {{"start", start_time}};

  nlohmann::ordered_json assets = nlohmann::ordered_json::object();
  if (payload.large_image_key) assets["large_image"] = *payload.large_image_key;
  if (payload.large_image_text) assets["large_text"] = *payload.large_image_text;
  if (payload.small_image_key) assets["small_image"] = *payload.small_image_key;
  if (payload.small_image_text) assets["small_text"] = *payload.small_image_text;
  // An empty assets object is left out entirely.
  if (!assets.empty()) activity["assets"] = std::move(assets);

  activity["buttons"] =
      nlohmann::ordered_json::array({{{"label", kInviteButtonLabel}, {"url", std::string(invite_url)}}});
  return activity;
}

// A null start timestamp makes activity_start_time use the launch start time.
PresencePayload initial_presence() {
  return PresencePayload{
      .details = "En train de farmer 🍅",
      .state = "Dans le menu principal",
      .large_image_key = "image_menu",
      .large_image_text = "Verdane",
      .small_image_key = "icone_farmer",
      .small_image_text = "Petit fermier",
      .start_timestamp = nullptr,
  };
}

}  // namespace verdane::presence
