/*
 * Answers requests on the app scheme from the page store. register_app_scheme keeps the store and
 * the policy in a static context that every request callback reads. Each request resolves its path
 * to a key, decodes a few leading bytes to choose the content type, and streams the decompressed
 * body through finish with the Content-Security-Policy header.
 */
#include "store/scheme_handler.h"

#include <libsoup/soup.h>

#include <string>

#include "store/brotli_input_stream.h"
#include "store/brotli_reader.h"
#include "util/gobject_ptr.h"

namespace verdane::store {
namespace {

struct SoupHeadersUnref {
  void operator()(SoupMessageHeaders* headers) const { soup_message_headers_unref(headers); }
};

struct SchemeContext {
  const PageStore* store = nullptr;
  std::string content_policy;
};

void finish(WebKitURISchemeRequest* request, GInputStream* body, int status, const char* reason,
            std::string_view content_type, const std::string& content_policy) {
  // A length of -1 leaves the body size unknown, because the decompressed size is not stored.
  auto response = adopt(webkit_uri_scheme_response_new(body, -1));
  webkit_uri_scheme_response_set_status(response.get(), status, reason);
  const std::string type(content_type);
  std::unique_ptr<SoupMessageHeaders, SoupHeadersUnref> headers(
      soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE));
  // The 404 answer passes an empty type, so it carries no Content-Type header.
  if (!type.empty()) {
    webkit_uri_scheme_response_set_content_type(response.get(), type.c_str());
    // fetch() reads the type from the headers, not from the response object.
    soup_message_headers_append(headers.get(), "Content-Type", type.c_str());
  }
  soup_message_headers_append(headers.get(), "Content-Security-Policy", content_policy.c_str());
  // The response takes over the headers.
  webkit_uri_scheme_response_set_http_headers(response.get(), headers.release());
  // The headers must be set before the request is finished.
  webkit_uri_scheme_request_finish_with_response(request, response.get());
}

void on_app_request(WebKitURISchemeRequest* request, gpointer user_data) {
  const auto& context = *static_cast<const SchemeContext*>(user_data);
  const PageStore& store = *context.store;
  const char* path = webkit_uri_scheme_request_get_path(request);
  // A null path is resolved like the root, which leads to "index.html".
  const auto key = resolve_request(path != nullptr ? path : "", store);
  // An empty key means not even the splash page is stored.
  if (!key) {
    auto empty = adopt(g_memory_input_stream_new());
    finish(request, empty.get(), 404, "Not Found", "", context.content_policy);
    return;
  }
  // resolve_request only returns keys that find matched, so `entry` is not null here.
  const StoreEntry* entry = store.find(*key);
  const std::span<const unsigned char> blob(entry->data, entry->size);
  // The type is sniffed with a separate reader, so the body stream still starts at its first byte;
  // those bytes are decoded twice.
  const auto head = decode_head(blob, kSniffLength);
  auto body = brotli_input_stream_new(blob);
  finish(request, body.get(), 200, "OK", content_type_for(*key, head), context.content_policy);
}

}  // namespace

void register_app_scheme(WebKitWebContext* context, const PageStore& store, std::string content_policy) {
  // Read by every request for the rest of the process.
  static SchemeContext scheme;
  // The context is a single static, so a second call replaces the store and the policy for every
  // context already registered.
  scheme.store = &store;
  scheme.content_policy = std::move(content_policy);
  webkit_web_context_register_uri_scheme(context, kAppScheme, on_app_request, &scheme, nullptr);
  // Marking the scheme as secure lets its pages be treated as a secure origin.
  webkit_security_manager_register_uri_scheme_as_secure(webkit_web_context_get_security_manager(context), kAppScheme);
}

}  // namespace verdane::store
