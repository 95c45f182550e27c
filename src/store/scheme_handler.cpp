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

void finish(WebKitURISchemeRequest* request, GInputStream* body, int status, const char* reason,
            std::string_view content_type) {
  auto response = adopt(webkit_uri_scheme_response_new(body, -1));
  webkit_uri_scheme_response_set_status(response.get(), status, reason);
  const std::string type(content_type);
  if (!type.empty()) {
    webkit_uri_scheme_response_set_content_type(response.get(), type.c_str());
    // fetch() reads the type from the headers, not from the response object.
    std::unique_ptr<SoupMessageHeaders, SoupHeadersUnref> headers(
        soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE));
    soup_message_headers_append(headers.get(), "Content-Type", type.c_str());
    // The response takes over the headers.
    webkit_uri_scheme_response_set_http_headers(response.get(), headers.release());
  }
  webkit_uri_scheme_request_finish_with_response(request, response.get());
}

void on_app_request(WebKitURISchemeRequest* request, gpointer user_data) {
  const auto& store = *static_cast<const PageStore*>(user_data);
  const char* path = webkit_uri_scheme_request_get_path(request);
  const auto key = resolve_request(path != nullptr ? path : "", store);
  if (!key) {
    auto empty = adopt(g_memory_input_stream_new());
    finish(request, empty.get(), 404, "Not Found", "");
    return;
  }
  const StoreEntry* entry = store.find(*key);
  const std::span<const unsigned char> blob(entry->data, entry->size);
  const auto head = decode_head(blob, kSniffLength);
  auto body = brotli_input_stream_new(blob);
  finish(request, body.get(), 200, "OK", content_type_for(*key, head));
}

}  // namespace

void register_app_scheme(WebKitWebContext* context, const PageStore& store) {
  webkit_web_context_register_uri_scheme(context, kAppScheme, on_app_request, const_cast<PageStore*>(&store), nullptr);
  webkit_security_manager_register_uri_scheme_as_secure(webkit_web_context_get_security_manager(context), kAppScheme);
}

}  // namespace verdane::store
