// Opening URLs with the desktop's default handler (normally the browser).
#pragma once

#include <string>

#include "util/result.h"

namespace verdane::app {

// Main thread.
Status open_with_desktop(const std::string& url);

}  // namespace verdane::app
