// Where diagnostic reports go: standard error and capture files.
#pragma once

#include <string>

#include "util/result.h"

namespace verdane::bridge {
class HostBridge;
}

namespace verdane::diagnostics {

// One line "[page:" + level + "] " + message on standard error (see page_line).
void write_page_line(const std::string& level, const std::string& message);

// Writes the PNG of a data URL to a new file of the temporary directory with
// an unpredictable name (verdane-capture-XXXXXX.png, readable by the user
// only), reports it on standard error and returns the file's path.
Result<std::string> save_capture(const std::string& data_url);

// debug_log and debug_snapshot; both refuse to work outside diagnostic mode.
Status register_diagnostic_commands(bridge::HostBridge& bridge);

}  // namespace verdane::diagnostics
