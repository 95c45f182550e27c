// Where app windows may go. Pure logic.
#pragma once

#include <string_view>

namespace verdane::app {

enum class Navigation {
  kAllow,           // stays in the window
  kOpenExternally,  // goes to the system browser; the window stays where it is
  kRefuse,
};

// A top-level navigation of an app window to `uri`: the app origin
// (verdane://localhost/…) and about:blank stay, http(s) addresses open in
// the browser, everything else (data:, file:, javascript:, other schemes
// or hosts) is refused.
Navigation decide_navigation(std::string_view uri);

// A new window a page asks WebKit for (a target=_blank link the page bridge
// did not take, a form aimed at a new window…). Windows of the app come only
// from open_window, so at most the browser opens, and only for an http(s)
// address asked for by an app page.
Navigation decide_new_window(std::string_view uri, std::string_view opener_uri);

}  // namespace verdane::app
