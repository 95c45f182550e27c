// The JSON of the two commands the host sends to Discord.
#pragma once

#include <nlohmann/json.hpp>
#include <string>
#include <string_view>

namespace verdane::presence {

// Op 0, the first frame of a connection.
std::string handshake_message(std::string_view client_id);

// Op 1: replaces the activity shown for process `pid`.
std::string set_activity_message(long pid, const nlohmann::ordered_json& activity, std::string_view nonce);

// Text of JSON sent to Discord. Invalid UTF-8 in page texts is replaced
// rather than thrown on, so a bad string cannot break the Discord lock.
std::string to_wire_text(const nlohmann::ordered_json& value);

}  // namespace verdane::presence
