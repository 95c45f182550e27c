// Serves the page store to web views on the app-private URL scheme.
#pragma once

#include <webkit2/webkit2.h>

#include <string>

#include "store/page_store.h"

namespace verdane::store {

inline constexpr const char* kAppScheme = "verdane";
inline constexpr const char* kAppOrigin = "verdane://localhost";

// `store` must outlive the context. Every answer carries `content_policy`
// as its Content-Security-Policy.
void register_app_scheme(WebKitWebContext* context, const PageStore& store, std::string content_policy);

}  // namespace verdane::store
