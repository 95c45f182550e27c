/*
 * Performs the updater's HTTP GETs through one libsoup session. get follows redirects itself and
 * checks each address with check_endpoint_url; fetch_manifest and download build on it and stream
 * the body through read_body, which stops at an overall deadline or when the chunk handler returns
 * an error. The manifest is kept in memory up to 1 MiB, while downloads are written to a
 * StagedFile and bounded by a byte limit.
 */
#include "updater/update_http.h"

#include <chrono>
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
// Each read and each chunk handed on is at most 64 KiB.
constexpr std::size_t kChunkBytes = 1 << 16;
// With the check in get, five redirects are followed; a sixth redirect answer fails.
constexpr int kMaxRedirects = 5;
// However slowly a server drips its bytes, a download ends within this.
constexpr std::chrono::minutes kDownloadTimeLimit{20};
constexpr std::chrono::minutes kManifestTimeLimit{1};

using Clock = std::chrono::steady_clock;

// Any 2xx status counts as success; other non-redirect statuses are errors for the callers.
bool successful(guint status) { return status >= 200 && status <= 299; }

// 304 and other 3xx codes are not followed and reach the caller as a plain answer.
bool is_redirect(guint status) {
  return status == 301 || status == 302 || status == 303 || status == 307 || status == 308;
}

// Hands the body to `chunk` piece by piece; stops at the first error or
// once the deadline has passed.
Status read_body(GInputStream* body, Clock::time_point deadline, const std::function<Status(std::string_view)>& chunk) {
  std::vector<char> buffer(kChunkBytes);
  for (;;) {
    // The deadline is checked before each read, so a read already blocked may still last up to the
    // session's I/O timeout past it.
    if (Clock::now() > deadline) return Error{"délai de téléchargement dépassé"};
    GErrorSlot error;
    const gssize n = g_input_stream_read(body, buffer.data(), buffer.size(), nullptr, error.out());
    if (n < 0) return Error{error.message()};
    if (n == 0) break;
    if (Status taken = chunk({buffer.data(), static_cast<std::size_t>(n)}); !taken.ok()) return taken;
  }
  // The stream is closed only when the whole body was read.
  g_input_stream_close(body, nullptr, nullptr);
  return ok_status();
}

std::string download_too_large(std::uint64_t max_bytes) {
  return "la mise à jour dépasse la taille attendue (" + std::to_string(max_bytes) + " octets)";
}

}  // namespace

UpdateHttp::UpdateHttp() {
  const std::string agent = std::string(config::kAppName) + "/" + config::kAppVersion;
  // The "timeout" property bounds each blocking I/O step, not a whole request.
  session_ = adopt(soup_session_new_with_options("timeout", kIoTimeoutSeconds, "user-agent", agent.c_str(), nullptr));
  // Without the decoder no compression is asked for, so Content-Length counts
  // the bytes that are written to the file.
  soup_session_remove_feature_by_type(session_.get(), SOUP_TYPE_CONTENT_DECODER);
}

Result<UpdateHttp::Answer> UpdateHttp::get(const std::string& url, const char* what) {
  std::string current = url;
  for (int hop = 0;; ++hop) {
    // Each hop's address is checked, so a redirect cannot lead to an address the first URL could
    // not name.
    if (Status valid = check_endpoint_url(current); !valid.ok()) {
      return Error{std::string(what) + " invalide " + current + " : " + valid.error()};
    }
    auto message = adopt(soup_message_new(SOUP_METHOD_GET, current.c_str()));
    if (!message) return Error{std::string(what) + " invalide " + current};
    // Redirects are followed here, so that each address is checked.
    soup_message_add_flags(message.get(), SOUP_MESSAGE_NO_REDIRECT);
    GErrorSlot error;
    auto body = adopt(soup_session_send(session_.get(), message.get(), nullptr, error.out()));
    if (!body) return Error{error.message()};
    const guint status = soup_message_get_status(message.get());
    // Non-redirect answers are returned whatever their status; callers check it.
    if (!is_redirect(status)) return Answer{std::move(message), std::move(body)};
    g_input_stream_close(body.get(), nullptr, nullptr);
    if (hop >= kMaxRedirects) return Error{std::string(what) + " : trop de redirections"};
    const char* location = soup_message_headers_get_one(soup_message_get_response_headers(message.get()), "Location");
    if (location == nullptr) return Error{std::string(what) + " : redirection sans adresse"};
    GCharPtr resolved(g_uri_resolve_relative(current.c_str(), location, G_URI_FLAGS_NONE, error.out()));
    if (!resolved) return Error{std::string(what) + " : redirection invalide " + location};
    current = resolved.get();
  }
}

Result<std::optional<std::string>> UpdateHttp::fetch_manifest(const std::string& url) {
  // The deadline starts before the request, so connecting and redirects count against the minute.
  const auto deadline = Clock::now() + kManifestTimeLimit;
  auto answer = get(url, "point de mise à jour");
  if (!answer.ok()) return Error{answer.error()};
  const guint status = soup_message_get_status(answer.value().message.get());
  // 204 means no update and gives an empty optional, not an error.
  if (status == SOUP_STATUS_NO_CONTENT) return std::optional<std::string>();
  if (!successful(status))
    return Error{"La recherche de mise à jour a échoué avec le statut : " + std::to_string(status)};
  std::string manifest;
  const Status read = read_body(answer.value().body.get(), deadline, [&](std::string_view chunk) -> Status {
    manifest.append(chunk);
    // The check runs after each append, so a body is rejected once it passes 1 MiB.
    if (manifest.size() > kMaxManifestBytes) return Error{"la réponse du point de mise à jour dépasse 1 Mio"};
    return ok_status();
  });
  if (!read.ok()) return Error{read.error()};
  return std::optional<std::string>(std::move(manifest));
}

Status UpdateHttp::download(const std::string& url, StagedFile& file, std::uint64_t max_bytes,
                            const Progress& progress) {
  const auto deadline = Clock::now() + kDownloadTimeLimit;
  auto answer = get(url, "adresse de téléchargement");
  if (!answer.ok()) return Error{answer.error()};
  SoupMessage* message = answer.value().message.get();
  const guint status = soup_message_get_status(message);
  if (!successful(status)) return Error{"Le téléchargement a échoué avec le statut : " + std::to_string(status)};
  const char* header = soup_message_headers_get_one(soup_message_get_response_headers(message), "Content-Length");
  const auto length = parse_content_length(header != nullptr ? std::optional<std::string_view>(header) : std::nullopt);
  // A declared length above the limit is rejected before any byte is read.
  if (length && *length > max_bytes) return Error{download_too_large(max_bytes)};
  std::uint64_t received = 0;
  return read_body(answer.value().body.get(), deadline, [&](std::string_view chunk) -> Status {
    received += chunk.size();
    // The bytes actually received are counted, so a missing or understated Content-Length still
    // cannot exceed `max_bytes`.
    if (received > max_bytes) return Error{download_too_large(max_bytes)};
    if (Status written = file.write(chunk); !written.ok()) return written;
    // Progress gets the running total and the declared length when one was parsed.
    progress(received, length);
    return ok_status();
  });
}

}  // namespace verdane::updater
