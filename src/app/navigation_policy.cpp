/*
 * Sorts targets by prefix alone: app-origin, blank and inline frames stay, web addresses leave for
 * the browser, and anything else is refused. New windows never stay in the app.
 */
#include "app/navigation_policy.h"

namespace verdane::app {
namespace {

bool on_app_origin(std::string_view uri) { return uri.starts_with("verdane://localhost/"); }

bool is_web_address(std::string_view uri) { return uri.starts_with("https://") || uri.starts_with("http://"); }

}  // namespace

Navigation decide_navigation(std::string_view uri) {
  // about:srcdoc: frames whose document is given inline (a sandbox of their own).
  if (on_app_origin(uri) || uri == "about:blank" || uri == "about:srcdoc") return Navigation::kAllow;
  if (is_web_address(uri)) return Navigation::kOpenExternally;
  return Navigation::kRefuse;
}

Navigation decide_new_window(std::string_view uri, std::string_view opener_uri) {
  if (on_app_origin(opener_uri) && is_web_address(uri)) return Navigation::kOpenExternally;
  return Navigation::kRefuse;
}

}  // namespace verdane::app
