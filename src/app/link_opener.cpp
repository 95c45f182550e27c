/*
 * Hands a URL to GIO's default handler for its scheme; a failed launch becomes an error with GIO's
 * message.
 */
#include "app/link_opener.h"

#include <gio/gio.h>

#include "util/gobject_ptr.h"

namespace verdane::app {

Status open_with_desktop(const std::string& url) {
  GErrorSlot error;
  if (!g_app_info_launch_default_for_uri(url.c_str(), nullptr, error.out())) return Error{error.message()};
  return ok_status();
}

}  // namespace verdane::app
