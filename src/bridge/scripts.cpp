/*
 * Exposes the build-embedded scripts as string views: each start symbol and its _end symbol bound
 * one script, and the length is their pointer difference. The views refer to static storage, so
 * they stay valid for the whole process and need no terminating null.
 */
#include "bridge/scripts.h"

extern "C" {
extern const char verdane_script_page_bridge[];
extern const char verdane_script_page_bridge_end[];
extern const char verdane_script_diagnostics[];
extern const char verdane_script_diagnostics_end[];
extern const char verdane_script_bridge_relay[];
extern const char verdane_script_bridge_relay_end[];
}

namespace verdane::bridge {

std::string_view page_bridge_script() {
  return {verdane_script_page_bridge,
          static_cast<std::size_t>(verdane_script_page_bridge_end - verdane_script_page_bridge)};
}

std::string_view diagnostics_script() {
  return {verdane_script_diagnostics,
          static_cast<std::size_t>(verdane_script_diagnostics_end - verdane_script_diagnostics)};
}

std::string_view bridge_relay_script() {
  return {verdane_script_bridge_relay,
          static_cast<std::size_t>(verdane_script_bridge_relay_end - verdane_script_bridge_relay)};
}

}  // namespace verdane::bridge
