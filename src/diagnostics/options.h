// Diagnostic mode settings read from the environment. Pure logic.
#pragma once

#include <functional>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>

namespace verdane::diagnostics {

// Returns a variable's value, or nothing when it is unset or not valid UTF-8.
using EnvLookup = std::function<std::optional<std::string>(const char* name)>;

// The options object the diagnostic script reads as window.__VERDANE_DEBUG__.
// Members appear only under their conditions; this never fails.
nlohmann::ordered_json build_options(const EnvLookup& lookup);

// Lookup in the process environment.
std::optional<std::string> process_env(const char* name);

// True when VERDANE_DEBUG is present, whatever its value.
bool diagnostics_enabled(const EnvLookup& lookup);

// The text injected after the page bridge.
std::string injected_script(const nlohmann::ordered_json& options, std::string_view diagnostic_script);

}  // namespace verdane::diagnostics
