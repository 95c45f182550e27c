// The Content-Security-Policy of the pages the store serves. Pure logic.
#pragma once

#include <string>
#include <string_view>

namespace verdane::store {

// Pages may load from and connect to the app origin, the game server at
// `backend_host` (http and ws, any port) and the loopback media server at
// `media_base` ("http://127.0.0.1:port/prefix", or empty), and nothing else;
// no frame of another origin, no plugins. Inline and evaluated scripts stay
// allowed: the pages are built that way and all of them come from the store.
std::string content_security_policy(std::string_view backend_host, std::string_view media_base);

}  // namespace verdane::store
