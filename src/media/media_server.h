// Serves the page store read-only over HTTP on 127.0.0.1, so that the
// pages' <audio> and <video> elements can play store files: WebKitGTK's
// media pipeline cannot read the app scheme. Bodies are decompressed as they
// are sent, Range requests get 206 answers, and every URL carries a random
// per-run prefix.
#pragma once

#include <gio/gio.h>

#include <memory>
#include <string>

#include "store/page_store.h"
#include "util/gobject_ptr.h"
#include "util/result.h"

namespace verdane::media {

class MediaServer {
 public:
  // `store` must outlive the server.
  static Result<std::unique_ptr<MediaServer>> start(const store::PageStore& store);

  MediaServer() = default;
  MediaServer(const MediaServer&) = delete;
  MediaServer& operator=(const MediaServer&) = delete;
  ~MediaServer();

  // "http://127.0.0.1:<port>/<prefix>"; a store key appended gives its URL.
  const std::string& base_url() const { return base_url_; }

 private:
  GObjectPtr<GSocketService> service_;
  std::string base_url_;
};

}  // namespace verdane::media
