/*
 * Builds the compact JSON texts of the handshake and SET_ACTIVITY commands; both go through
 * to_wire_text.
 */
#include "presence/rpc_message.h"

namespace verdane::presence {

std::string to_wire_text(const nlohmann::ordered_json& value) {
  // No indentation, UTF-8 kept as is rather than escaped, and invalid bytes replaced with U+FFFD.
  return value.dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace);
}

std::string handshake_message(std::string_view client_id) {
  nlohmann::ordered_json message;
  message["v"] = 1;
  message["client_id"] = std::string(client_id);
  return to_wire_text(message);
}

std::string set_activity_message(long pid, const nlohmann::ordered_json& activity, std::string_view nonce) {
  nlohmann::ordered_json message;
  message["cmd"] = "SET_ACTIVITY";
  message["args"] = {{"pid", pid}, {"activity", activity}};
  message["nonce"] = std::string(nonce);
  return to_wire_text(message);
}

}  // namespace verdane::presence
