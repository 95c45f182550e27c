// The updater's HTTP requests (libsoup 3, blocking, on the update task's thread).
#pragma once

#include <libsoup/soup.h>

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "updater/staged_file.h"
#include "util/gobject_ptr.h"
#include "util/result.h"

namespace verdane::updater {

// Owns a session bound to the thread-default main context of the thread
// that creates it (the update task's own): create, use and destroy it there.
class UpdateHttp {
 public:
  UpdateHttp();
  ~UpdateHttp() = default;
  UpdateHttp(const UpdateHttp&) = delete;
  UpdateHttp& operator=(const UpdateHttp&) = delete;

  // The manifest body of a 2xx answer; nullopt for 204 (no update).
  Result<std::optional<std::string>> fetch_manifest(const std::string& url);

  // Called after every received chunk with the running total and the
  // announced length (none when the answer does not give a valid one).
  using Progress = std::function<void(std::uint64_t received, std::optional<std::uint64_t> length)>;
  // Fails once more than `max_bytes` arrive (or are announced), and when the
  // whole download takes longer than the time limit.
  Status download(const std::string& url, StagedFile& file, std::uint64_t max_bytes, const Progress& progress);

 private:
  struct Answer {
    GObjectPtr<SoupMessage> message;  // status and headers
    GObjectPtr<GInputStream> body;
  };
  // Sends a GET request for `url` (`what` names it in errors), following at
  // most a few redirects, each checked like the first address.
  Result<Answer> get(const std::string& url, const char* what);

  GObjectPtr<SoupSession> session_;
};

}  // namespace verdane::updater
