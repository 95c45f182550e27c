#include "app/media_permission.h"

namespace verdane::app {

bool grant_permission(PermissionKind kind, std::string_view page_uri, bool voice_enabled) {
  const bool app_page = page_uri.starts_with("verdane://localhost/");
  return kind == PermissionKind::kMicrophone && app_page && voice_enabled;
}

}  // namespace verdane::app
