/*
 * Turns VERDANE_* environment variables into the JSON options object given to the diagnostic page
 * script, and puts that object in front of the script as a window global. Every read goes through
 * an EnvLookup, so build_options and diagnostics_enabled can run against a fake environment;
 * process_env is the real one and refuses values that are not UTF-8. Malformed values are dropped
 * silently and are never reported.
 */
#include "diagnostics/options.h"

#include <glib.h>

#include <cmath>
#include <cstdlib>

namespace verdane::diagnostics {
namespace {

// A floating-point number written as a whole: "1.5", "-2e3", "inf", "NaN".
std::optional<double> parse_float(const std::string& text) {
  // strtod would skip leading space, so it is refused here to make the whole text the number.
  if (text.empty() || std::isspace(static_cast<unsigned char>(text.front())) != 0) return std::nullopt;
  if (text.find_first_of("xX") != std::string::npos) return std::nullopt;  // no hexadecimal floats
  char* end = nullptr;
  const double value = std::strtod(text.c_str(), &end);
  // strtod stops at the first byte it cannot use: for "1.5px" end points at 'p', short of the
  // string's end, so the value is refused.
  if (end != text.c_str() + text.size()) return std::nullopt;
  // Out-of-range values read as infinity or zero, like any float parser.
  return value;
}

}  // namespace

std::optional<std::string> process_env(const char* name) {
  const char* value = g_getenv(name);
  if (value == nullptr || !g_utf8_validate(value, -1, nullptr)) return std::nullopt;
  return std::string(value);
}

bool diagnostics_enabled(const EnvLookup& lookup) { return lookup("VERDANE_DEBUG").has_value(); }

nlohmann::ordered_json build_options(const EnvLookup& lookup) {
  nlohmann::ordered_json options = nlohmann::ordered_json::object();
  if (auto backend = lookup("VERDANE_BACKEND_HOST")) options["backend"] = *backend;
  if (auto ratio = lookup("VERDANE_DEBUG_PIXEL_RATIO")) {
    if (auto value = parse_float(*ratio)) {
      if (std::isfinite(*value)) {
        options["pixelRatio"] = *value;
      } else {
        // inf or NaN cannot be a JSON number, so it becomes null; the key is still present, unlike
        // an unparsable ratio, which adds no key.
        options["pixelRatio"] = nullptr;
      }
    }
  }
  if (auto click = lookup("VERDANE_DEBUG_CLICK")) options["click"] = *click;
  if (auto report = lookup("VERDANE_DEBUG_REPORT")) options["report"] = *report;
  if (auto storage = lookup("VERDANE_DEBUG_STORAGE")) {
    auto parsed = nlohmann::ordered_json::parse(*storage, nullptr, false);
    if (!parsed.is_discarded() && parsed.is_object()) options["storage"] = std::move(parsed);
  }
  if (auto script = lookup("VERDANE_DEBUG_EVAL")) options["eval"] = *script;
  if (lookup("VERDANE_DEBUG_HIDE_UI")) options["hideUi"] = true;
  if (auto session = lookup("VERDANE_DEBUG_SESSION")) {
    const auto colon = session->find(':');
    if (colon != std::string::npos) {
      // Split at the first colon: "u:a:b" gives username "u" and token "a:b"; with no colon there
      // is no session key at all.
      options["session"] = {{"username", session->substr(0, colon)}, {"token", session->substr(colon + 1)}};
    }
  }
  return options;
}

std::string injected_script(const nlohmann::ordered_json& options, std::string_view diagnostic_script) {
  // Replacement characters keep invalid bytes from making dump() throw.
  return "window.__VERDANE_DEBUG__ = " + options.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace) +
         ";\n" + std::string(diagnostic_script);
}

}  // namespace verdane::diagnostics
