/*
 * Chooses the file to restart: a non-empty APPIMAGE path, else the executable link stripped of one
 * trailing " (deleted)".
 */
#include "app/relaunch_target.h"

namespace verdane::app {

std::string relaunch_target(std::optional<std::string_view> appimage, std::string_view self_exe_link) {
  if (appimage && !appimage->empty()) return std::string(*appimage);
  constexpr std::string_view kDeleted = " (deleted)";
  if (self_exe_link.ends_with(kDeleted)) self_exe_link.remove_suffix(kDeleted.size());
  return std::string(self_exe_link);
}

}  // namespace verdane::app
