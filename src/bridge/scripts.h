// Page scripts the host injects, embedded from their .js files at build time.
#pragma once

#include <string_view>

namespace verdane::bridge {

std::string_view page_bridge_script();
std::string_view diagnostics_script();
// Runs in the bridge's own script world and carries calls to the host.
std::string_view bridge_relay_script();

}  // namespace verdane::bridge
