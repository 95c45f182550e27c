/*
 * Restores environment variables from saved copies: for each variable named X_VSCODE_SNAP_ORIG, X
 * is set back to that saved value, or unset when the saved value is empty. snap_environment_repair
 * computes the changes from a name-value list without touching the process, current_environment
 * builds that list from environ, and repair_environment applies the changes. start_page_from picks
 * the main window's first page.
 */
#include "app/environment.h"

#include <glib.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string_view>

extern char** environ;  // NOLINT(readability-redundant-declaration)

namespace verdane::app {
namespace {
constexpr std::string_view kSnapSuffix = "_VSCODE_SNAP_ORIG";
}

std::vector<EnvChange> snap_environment_repair(const EnvList& environment) {
  std::vector<EnvChange> changes;
  for (const auto& [name, value] : environment) {
    // When SNAP itself is set no change is made at all.
    if (name == "SNAP") return {};
  }
  for (const auto& [name, value] : environment) {
    // The name must be longer than the suffix so a bare suffix never yields an empty target;
    // "GTK_PATH_VSCODE_SNAP_ORIG=" unsets GTK_PATH, "XDG_DATA_DIRS_VSCODE_SNAP_ORIG=/usr/share"
    // sets XDG_DATA_DIRS to /usr/share.
    if (name.size() <= kSnapSuffix.size() || !name.ends_with(kSnapSuffix)) continue;
    std::string target = name.substr(0, name.size() - kSnapSuffix.size());
    if (value.empty()) {
      changes.push_back({std::move(target), std::nullopt});
    } else {
      changes.push_back({std::move(target), value});
    }
  }
  return changes;
}

EnvList current_environment() {
  EnvList list;
  for (char** entry = environ; entry != nullptr && *entry != nullptr; ++entry) {
    const std::string_view text(*entry);
    const auto eq = text.find('=');
    // Entries without '=' are skipped; splitting at the first '=' keeps any later '=' in the
    // value.
    if (eq == std::string_view::npos) continue;
    list.emplace_back(std::string(text.substr(0, eq)), std::string(text.substr(eq + 1)));
  }
  return list;
}

Status repair_environment() {
  for (const auto& change : snap_environment_repair(current_environment())) {
    // The first failing change stops the loop; changes applied before it stay in place.
    const int rc = change.value ? setenv(change.name.c_str(), change.value->c_str(), 1) : unsetenv(change.name.c_str());
    if (rc != 0) {
      return Error{"variable d'environnement " + change.name + " : " + std::strerror(errno)};
    }
  }
  return ok_status();
}

std::string start_page_from(const std::optional<std::string>& value) {
  // A missing value or one that is not valid UTF-8 falls back to "index.html".
  if (!value || !g_utf8_validate(value->data(), static_cast<gssize>(value->size()), nullptr)) return "index.html";
  return *value;
}

}  // namespace verdane::app
