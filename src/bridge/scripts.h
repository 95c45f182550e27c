// Page scripts the host injects, embedded from their .js files at build time.
#pragma once

#include <string_view>

namespace verdane::bridge {

std::string_view page_bridge_script();
std::string_view diagnostics_script();

}  // namespace verdane::bridge
