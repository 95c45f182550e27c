#include "diagnostics/reports.h"

#include <glib.h>

#include <cstdio>
#include <string>

#include "diagnostics/snapshot.h"
#include "util/gobject_ptr.h"

namespace verdane::diagnostics {

void write_page_line(const std::string& level, const std::string& message) {
  // One write per line so lines from several windows never interleave.
  const std::string line = "[page:" + level + "] " + message + "\n";
  std::fwrite(line.data(), 1, line.size(), stderr);
  std::fflush(stderr);
}

Result<std::string> save_capture(const std::string& data_url) {
  auto png = decode_png_data_url(data_url);
  if (!png.ok()) return Error{png.error()};
  GCharPtr path(g_build_filename(g_get_tmp_dir(), "verdane-capture.png", nullptr));
  GErrorSlot error;
  if (!g_file_set_contents(path.get(), reinterpret_cast<const gchar*>(png.value().data()),
                           static_cast<gssize>(png.value().size()), error.out())) {
    return Error{error.message()};
  }
  write_page_line("capture", path.get());
  return std::string(path.get());
}

}  // namespace verdane::diagnostics
