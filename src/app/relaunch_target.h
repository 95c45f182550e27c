// Which file to start again when the application relaunches itself.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace verdane::app {

// Inside an AppImage the executable lives in a mount that ends with the
// process, so the AppImage file itself (the APPIMAGE variable) is started.
// Otherwise the link /proc/self/exe is used without the " (deleted)" the
// kernel appends once an update has replaced the file.
std::string relaunch_target(std::optional<std::string_view> appimage, std::string_view self_exe_link);

}  // namespace verdane::app
