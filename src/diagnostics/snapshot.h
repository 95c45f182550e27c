// Decoding the canvas captures pages send with debug_snapshot. Pure logic.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "util/result.h"

namespace verdane::diagnostics {

// "data:image/png;base64,..." to the PNG bytes. Spaces, tabs, line breaks,
// form feeds and "=" are skipped; any other character outside the standard
// base64 alphabet is "base64 invalide".
Result<std::vector<unsigned char>> decode_png_data_url(std::string_view data_url);

}  // namespace verdane::diagnostics
