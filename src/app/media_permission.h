// Which permission requests of pages the host grants. Pure logic.
#pragma once

#include <string_view>

namespace verdane::app {

enum class PermissionKind { kMicrophone, kCamera, kOther };

// Only the microphone, only for a page of the app origin, and only once the
// player has turned voice on; everything else (camera, screen, location,
// notifications, other origins) is denied.
bool grant_permission(PermissionKind kind, std::string_view page_uri, bool voice_enabled);

}  // namespace verdane::app
