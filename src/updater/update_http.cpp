#include "updater/update_http.h"

#include <vector>

#include "app/config.h"
#include "updater/download_progress.h"
#include "updater/endpoint.h"

namespace verdane::updater {
namespace {

// Seconds without progress (connecting, waiting for an answer, between
// chunks) after which a request fails.
constexpr unsigned kIoTimeoutSeconds = 30;
// A manifest is a few hundred bytes; anything this large is not one.
constexpr std::size_t kMaxManifestBytes = 1 << 20;
constexpr std::size_t kChunkBytes = 1 << 16;

bool successful(guint status) { return status >= 200 && status <= 299; }

}  // namespace

UpdateHttp::UpdateHttp() {
  const std::string agent = std::string(config::kAppName) + "/" + config::kAppVersion;
  session_ = adopt(soup_session_new_with_options("timeout", kIoTimeoutSeconds, "user-agent", agent.c_str(), nullptr));
  // Without the decoder no compression is asked for, so Content-Length counts
  // the bytes that are written to the file.
  soup_session_remove_feature_by_type(session_.get(), SOUP_TYPE_CONTENT_DECODER);
}

Result<GObjectPtr<GInputStream>> UpdateHttp::send(SoupMessage* message) {
  GErrorSlot error;
  auto body = adopt(soup_session_send(session_.get(), message, nullptr, error.out()));
  if (!body) return Error{error.message()};
  return body;
}

Result<std::optional<std::string>> UpdateHttp::fetch_manifest(const std::string& url) {
  if (Status valid = check_endpoint_url(url); !valid.ok())
    return Error{"invalid update endpoint " + url + ": " + valid.error()};
  auto message = adopt(soup_message_new(SOUP_METHOD_GET, url.c_str()));
  if (!message) return Error{"invalid update endpoint " + url};
  soup_message_headers_replace(soup_message_get_request_headers(message.get()), "Accept", "application/json");
  auto body = send(message.get());
  if (!body.ok()) return Error{body.error()};
  const guint status = soup_message_get_status(message.get());
  if (status == SOUP_STATUS_NO_CONTENT) return std::optional<std::string>();
  if (!successful(status)) return Error{"Update check failed with status: " + std::to_string(status)};

  std::string manifest;
  std::vector<char> buffer(kChunkBytes);
  for (;;) {
    GErrorSlot error;
    const gssize n = g_input_stream_read(body.value().get(), buffer.data(), buffer.size(), nullptr, error.out());
    if (n < 0) return Error{error.message()};
    if (n == 0) break;
    manifest.append(buffer.data(), static_cast<std::size_t>(n));
    if (manifest.size() > kMaxManifestBytes) return Error{"the updater response is larger than 1 MiB"};
  }
  g_input_stream_close(body.value().get(), nullptr, nullptr);
  return std::optional<std::string>(std::move(manifest));
}

Status UpdateHttp::download(const std::string& url, StagedFile& file, const Progress& progress) {
  if (Status valid = check_endpoint_url(url); !valid.ok())
    return Error{"invalid download URL " + url + ": " + valid.error()};
  auto message = adopt(soup_message_new(SOUP_METHOD_GET, url.c_str()));
  if (!message) return Error{"invalid download URL " + url};
  auto body = send(message.get());
  if (!body.ok()) return Error{body.error()};
  const guint status = soup_message_get_status(message.get());
  if (!successful(status)) return Error{"Download request failed with status: " + std::to_string(status)};

  const char* header = soup_message_headers_get_one(soup_message_get_response_headers(message.get()), "Content-Length");
  const auto length = parse_content_length(header != nullptr ? std::optional<std::string_view>(header) : std::nullopt);
  std::uint64_t received = 0;
  std::vector<char> buffer(kChunkBytes);
  for (;;) {
    GErrorSlot error;
    const gssize n = g_input_stream_read(body.value().get(), buffer.data(), buffer.size(), nullptr, error.out());
    if (n < 0) return Error{error.message()};
    if (n == 0) break;
    if (Status written = file.write({buffer.data(), static_cast<std::size_t>(n)}); !written.ok()) return written;
    received += static_cast<std::uint64_t>(n);
    progress(received, length);
  }
  g_input_stream_close(body.value().get(), nullptr, nullptr);
  return ok_status();
}

}  // namespace verdane::updater
