// Serves the page store to web views on the app-private URL scheme.
#pragma once

#include <webkit2/webkit2.h>

#include "store/page_store.h"

namespace verdane::store {

inline constexpr const char* kAppScheme = "verdane";
inline constexpr const char* kAppOrigin = "verdane://localhost";

// `store` must outlive the context.
void register_app_scheme(WebKitWebContext* context, const PageStore& store);

}  // namespace verdane::store
