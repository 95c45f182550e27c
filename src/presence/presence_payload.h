// The presence payload that pages send, and the Discord activity built from it.
#pragma once

#include <cstdint>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>

#include "util/result.h"

namespace verdane::presence {

// Every member is optional; a text member that is absent or null stays empty.
struct PresencePayload {
  std::optional<std::string> details{};
  std::optional<std::string> state{};
  std::optional<std::string> large_image_key{};
  std::optional<std::string> large_image_text{};
  std::optional<std::string> small_image_key{};
  std::optional<std::string> small_image_text{};
  nlohmann::json start_timestamp{};  // any JSON value; null when absent

  bool operator==(const PresencePayload&) const = default;
};

// Checks the shape of a page's payload. Members not listed above are ignored;
// a listed member of the wrong type makes the whole payload invalid, with a
// text that names it.
Result<PresencePayload> decode_presence_payload(const nlohmann::json& payload);

// The activity's start in Unix seconds: an integer that fits int64 is taken as
// milliseconds above 10^12 and as seconds otherwise; anything else (absent,
// null, a fraction, a text) gives the launch start time.
std::int64_t activity_start_time(const nlohmann::json& start_timestamp, std::int64_t launch_start_time);

// The activity of a SET_ACTIVITY command: the present members only, the start
// time, and the one button that opens the community's invitation.
nlohmann::ordered_json build_activity(const PresencePayload& payload, std::int64_t start_time,
                                      std::string_view invite_url);

inline constexpr const char* kInviteButtonLabel = "Rejoindre le Discord";

// Published once at start-up, before any page sends its own.
PresencePayload initial_presence();

}  // namespace verdane::presence
