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

// Hands the body to `chunk` piece by piece; stops at the first error.
Status read_body(GInputStream* body, const std::function<Status(std::string_view)>& chunk) {
  std::vector<char> buffer(kChunkBytes);
  for (;;) {
    GErrorSlot error;
    const gssize n = g_input_stream_read(body, buffer.data(), buffer.size(), nullptr, error.out());
    if (n < 0) return Error{error.message()};
    if (n == 0) break;
    if (Status taken = chunk({buffer.data(), static_cast<std::size_t>(n)}); !taken.ok()) return taken;
  }
  g_input_stream_close(body, nullptr, nullptr);
  return ok_status();
}

}  // namespace

UpdateHttp::UpdateHttp() {
  const std::string agent = std::string(config::kAppName) + "/" + config::kAppVersion;
  session_ = adopt(soup_session_new_with_options("timeout", kIoTimeoutSeconds, "user-agent", agent.c_str(), nullptr));
  // Without the decoder no compression is asked for, so Content-Length counts
  // the bytes that are written to the file.
  soup_session_remove_feature_by_type(session_.get(), SOUP_TYPE_CONTENT_DECODER);
}

Result<UpdateHttp::Answer> UpdateHttp::get(const std::string& url, const char* what) {
  if (Status valid = check_endpoint_url(url); !valid.ok()) {
    return Error{std::string("invalid ") + what + " " + url + ": " + valid.error()};
  }
  auto message = adopt(soup_message_new(SOUP_METHOD_GET, url.c_str()));
  if (!message) return Error{std::string("invalid ") + what + " " + url};
  GErrorSlot error;
  auto body = adopt(soup_session_send(session_.get(), message.get(), nullptr, error.out()));
  if (!body) return Error{error.message()};
  return Answer{std::move(message), std::move(body)};
}

Result<std::optional<std::string>> UpdateHttp::fetch_manifest(const std::string& url) {
  auto answer = get(url, "update endpoint");
  if (!answer.ok()) return Error{answer.error()};
  const guint status = soup_message_get_status(answer.value().message.get());
  if (status == SOUP_STATUS_NO_CONTENT) return std::optional<std::string>();
  if (!successful(status)) return Error{"Update check failed with status: " + std::to_string(status)};
  std::string manifest;
  const Status read = read_body(answer.value().body.get(), [&](std::string_view chunk) -> Status {
    manifest.append(chunk);
    if (manifest.size() > kMaxManifestBytes) return Error{"the updater response is larger than 1 MiB"};
    return ok_status();
  });
  if (!read.ok()) return Error{read.error()};
  return std::optional<std::string>(std::move(manifest));
}

Status UpdateHttp::download(const std::string& url, StagedFile& file, const Progress& progress) {
  auto answer = get(url, "download URL");
  if (!answer.ok()) return Error{answer.error()};
  SoupMessage* message = answer.value().message.get();
  const guint status = soup_message_get_status(message);
  if (!successful(status)) return Error{"Download request failed with status: " + std::to_string(status)};
  const char* header = soup_message_headers_get_one(soup_message_get_response_headers(message), "Content-Length");
  const auto length = parse_content_length(header != nullptr ? std::optional<std::string_view>(header) : std::nullopt);
  std::uint64_t received = 0;
  return read_body(answer.value().body.get(), [&](std::string_view chunk) -> Status {
    if (Status written = file.write(chunk); !written.ok()) return written;
    received += chunk.size();
    progress(received, length);
    return ok_status();
  });
}

}  // namespace verdane::updater
