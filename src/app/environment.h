// Start-up environment handling. The decisions are pure functions of the
// environment so they can be tested without touching the process.
#pragma once

#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "util/result.h"

namespace verdane::app {

using EnvList = std::vector<std::pair<std::string, std::string>>;

struct EnvChange {
  std::string name;
  std::optional<std::string> value;  // empty: remove the variable

  bool operator==(const EnvChange&) const = default;
};

// A sandboxed editor launches programs with NAME_VSCODE_SNAP_ORIG holding the
// value NAME had before it rewrote NAME, which breaks GTK. Outside a snap
// (no SNAP variable) every such NAME gets its original value back, or is
// removed when that value is empty.
std::vector<EnvChange> snap_environment_repair(const EnvList& environment);

// The process environment as name/value pairs.
EnvList current_environment();

// Applies snap_environment_repair() to the process; fails naming the variable.
Status repair_environment();

// VERDANE_START_PAGE, or index.html when unset or not valid UTF-8.
std::string start_page_from(const std::optional<std::string>& value);

}  // namespace verdane::app
