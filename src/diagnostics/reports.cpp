/*
 * Sends diagnostic output from pages to standard error and to PNG files in the temporary
 * directory, and registers the two bridge commands that produce it. Both commands check diagnostic
 * mode through diagnostic_only on each call, not at registration. debug_snapshot then calls
 * save_capture, which bounds, decodes and checks the data URL before it creates the file, and
 * removes the file if writing fails.
 */
#include "diagnostics/reports.h"

#include <glib.h>
#include <glib/gstdio.h>
#include <unistd.h>

#include <cstdio>
#include <string>

#include "bridge/host_bridge.h"
#include "diagnostics/options.h"
#include "diagnostics/page_line.h"
#include "diagnostics/snapshot.h"
#include "util/gobject_ptr.h"
#include "util/unique_fd.h"

namespace verdane::diagnostics {
namespace {

// A canvas capture of a large window is a few MiB; nothing sensible is larger.
constexpr std::size_t kMaxDataUrlBytes = std::size_t{64} << 20;

Status write_all(int fd, const unsigned char* data, std::size_t size) {
  while (size > 0) {
    const ssize_t n = ::write(fd, data, size);
    // A signal interrupted the write before anything was written, so the same write is tried
    // again.
    if (n < 0 && errno == EINTR) continue;
    // A partial write moves the pointer on and loops; a result of zero counts as failure so the
    // loop cannot spin.
    if (n <= 0) return Error{g_strerror(errno)};
    data += n;
    size -= static_cast<std::size_t>(n);
  }
  return ok_status();
}

Result<nlohmann::json> diagnostic_only(const char* command) {
  if (!diagnostics_enabled(process_env)) return Error{std::string(command) + " : mode diagnostic inactif"};
  // null is the success value; debug_log returns it as it is, and debug_snapshot replaces it with
  // the path.
  return nlohmann::json(nullptr);
}

}  // namespace

void write_page_line(const std::string& level, const std::string& message) {
  // One write per line so lines from several windows never interleave.
  const std::string line = page_line(level, message);
  std::fwrite(line.data(), 1, line.size(), stderr);
  std::fflush(stderr);
}

Result<std::string> save_capture(const std::string& data_url) {
  // The size is checked before decoding, so an oversized string never gets a buffer allocated for
  // its bytes.
  if (data_url.size() > kMaxDataUrlBytes) return Error{"capture trop grande"};
  auto png = decode_png_data_url(data_url);
  if (!png.ok()) return Error{png.error()};
  if (!is_png(png.value())) return Error{"la capture n'est pas une image PNG"};
  // g_file_open_tmp creates the file with mode 0600 and a random name, so
  // another user can neither guess it in advance nor read it.
  gchar* created = nullptr;
  GErrorSlot error;
  UniqueFd fd(g_file_open_tmp("verdane-capture-XXXXXX.png", &created, error.out()));
  GCharPtr path(created);
  // The path was adopted before this check, so it is freed on this failure path as well.
  if (!fd) return Error{error.message()};
  if (Status written = write_all(fd.get(), png.value().data(), png.value().size()); !written.ok()) {
    // A partly written capture is not left behind.
    g_unlink(path.get());
    return Error{written.error()};
  }
  write_page_line("capture", path.get());
  return std::string(path.get());
}

Status register_diagnostic_commands(bridge::HostBridge& bridge) {
  using bridge::Kind;
  using nlohmann::json;
  return bridge.add_commands({
      {"debug_log",
       {{"level", Kind::Text}, {"message", Kind::Text}},
       bridge::RunsOn::MainThread,
       [](const bridge::Caller& /*caller*/, const json& args) -> Result<json> {
         auto allowed = diagnostic_only("debug_log");
         if (allowed.ok()) write_page_line(args["level"].get<std::string>(), args["message"].get<std::string>());
         return allowed;
       }},
      {"debug_snapshot",
       {{"dataUrl", Kind::Text}},
       bridge::RunsOn::MainThread,
       [](const bridge::Caller& /*caller*/, const json& args) -> Result<json> {
         if (auto allowed = diagnostic_only("debug_snapshot"); !allowed.ok()) return allowed;
         auto path = save_capture(args["dataUrl"].get<std::string>());
         if (!path.ok()) return Error{path.error()};
         return json(path.value());
       }},
  });
}

}  // namespace verdane::diagnostics
