// Where diagnostic reports go: standard error and the capture file.
#pragma once

#include <string>

#include "util/result.h"

namespace verdane::diagnostics {

// "[page:" + level + "] " + message, one line on standard error.
void write_page_line(const std::string& level, const std::string& message);

// Writes the PNG of a data URL to verdane-capture.png in the temporary
// directory, reports it on standard error and returns the file's path.
Result<std::string> save_capture(const std::string& data_url);

}  // namespace verdane::diagnostics
