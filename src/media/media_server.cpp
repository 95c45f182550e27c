/*
 * Serves the page store's entries over HTTP on a random loopback port, under a random path prefix
 * chosen for each run, with support for byte ranges. start fills a process-wide ServerContext and
 * connects on_connection to a threaded socket service. Each connection runs on a worker thread and
 * holds a ClientSlot that counts connections per address. It reads each head with read_head,
 * parses it and hands it to answer, which decompresses only as far as the requested range needs.
 * The mutex guards only the per-address counts; store and prefix are set before the service starts
 * and are only read afterwards.
 */
#include "media/media_server.h"

#include <sys/random.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <map>
#include <mutex>
#include <vector>

#include "media/http_request.h"
#include "store/brotli_reader.h"
#include "store/scheme_handler.h"

namespace verdane::media {
namespace {

constexpr std::size_t kChunk = std::size_t{64} * 1024;
constexpr int kMaxThreads = 32;
// A client (an address) may hold this many connections at once; the web
// process needs a few per playing element.
constexpr int kMaxConnectionsPerClient = 12;
// A request head must arrive whole within this, and a kept-alive connection
// is closed after this long without a new request.
constexpr unsigned kHeadTimeoutSeconds = 5;
// Once a body is being sent, a reader that stalls this long is dropped.
constexpr unsigned kSendTimeoutSeconds = 30;

using Clock = std::chrono::steady_clock;

struct ServerContext {
  const store::PageStore* store;
  std::string prefix;  // "/<random hex>/"
  std::mutex mutex;
  std::map<std::string, int> connections;  // per client address
};

// Counts a client's connection for as long as it is served.
class ClientSlot {
 public:
  ClientSlot(ServerContext& context, std::string client) : context_(context), client_(std::move(client)) {
    const std::lock_guard lock(context_.mutex);
    // The count goes up even when the slot is refused, so the destructor's decrement stays
    // balanced. With the limit of 12, the 13th connection from one address is turned away.
    granted_ = ++context_.connections[client_] <= kMaxConnectionsPerClient;
  }
  ~ClientSlot() {
    const std::lock_guard lock(context_.mutex);
    // Erasing at zero keeps the map from growing with every address ever seen.
    if (--context_.connections[client_] == 0) context_.connections.erase(client_);
  }
  ClientSlot(const ClientSlot&) = delete;
  ClientSlot& operator=(const ClientSlot&) = delete;
  bool granted() const { return granted_; }

 private:
  ServerContext& context_;
  std::string client_;
  bool granted_ = false;
};

std::string client_address(GSocketConnection* connection) {
  GErrorSlot error;
  auto address = adopt(g_socket_connection_get_remote_address(connection, error.out()));
  // All clients whose address cannot be read share the single "?" count.
  if (!address || !G_IS_INET_SOCKET_ADDRESS(address.get())) return "?";
  GCharPtr text(g_inet_address_to_string(g_inet_socket_address_get_address(G_INET_SOCKET_ADDRESS(address.get()))));
  return text ? text.get() : "?";
}

// The per-run URL prefix. Without randomness the prefix would be guessable,
// so the server does not start.
Result<std::string> random_hex(std::size_t bytes) {
  std::vector<unsigned char> random(bytes);
  std::size_t filled = 0;
  // getrandom may return fewer bytes than asked for, so the loop runs until the buffer is full and
  // retries after a signal.
  while (filled < bytes) {
    const ssize_t got = getrandom(random.data() + filled, bytes - filled, 0);
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) return Error{"serveur média : pas de nombres aléatoires pour le préfixe"};
    filled += static_cast<std::size_t>(got);
  }
  static constexpr char kHex[] = "0123456789abcdef";
  std::string text;
  for (const unsigned char b : random) {
    text.push_back(kHex[b >> 4U]);
    text.push_back(kHex[b & 0xFU]);
  }
  return text;
}

bool write_all(GOutputStream* out, const void* data, std::size_t size) {
  return g_output_stream_write_all(out, data, size, nullptr, nullptr, nullptr) != FALSE;
}

bool write_head(GOutputStream* out, int status, const char* reason, const std::vector<std::string>& headers,
                bool keep_alive) {
  std::string head = "HTTP/1.1 " + std::to_string(status) + " " + reason + "\r\n";
  for (const auto& header : headers) head += header + "\r\n";
  head += keep_alive ? "Connection: keep-alive\r\n" : "Connection: close\r\n";
  head += "\r\n";
  return write_all(out, head.data(), head.size());
}

bool send_status(GOutputStream* out, int status, const char* reason, bool keep_alive) {
  // Content-Length: 0 lets a kept-alive client find the end of the empty body.
  return write_head(out, status, reason, {"Content-Length: 0"}, keep_alive);
}

// Decompresses the entry and writes bytes [first, last] of it.
bool write_body(GOutputStream* out, const store::StoreEntry& entry, std::size_t first, std::size_t last) {
  // Entries are stored compressed, so every body is decompressed from the start, even for a range
  // near the end.
  store::BrotliReader reader({entry.data, entry.size});
  std::vector<unsigned char> buffer(kChunk);
  std::size_t position = 0;
  // Example with reads that fill the 64 KiB buffer, first 70000 and last 70009: the chunk 0..65535
  // ends before first and is skipped. The next chunk gives from 4464 and to 4474, so ten bytes are
  // written, and position then passes last.
  while (position <= last) {
    auto got = reader.read(buffer);
    // Running out of data before last, or a decoder error, ends the body after the head has
    // already gone out, so the connection is closed rather than reused.
    if (!got.ok() || got.value() == 0) return false;
    const std::size_t chunk_end = position + got.value();  // exclusive
    if (chunk_end > first) {
      const std::size_t from = first > position ? first - position : 0;
      const std::size_t to = std::min(chunk_end, last + 1) - position;
      if (!write_all(out, buffer.data() + from, to - from)) return false;
    }
    position = chunk_end;
  }
  return true;
}

// Answers one request; returns whether the connection may serve another.
bool answer(GOutputStream* out, const ServerContext& context, const Request& request) {
  const bool keep_alive = request.keep_alive();
  const bool head_only = request.method == "HEAD";
  if (request.method != "GET" && !head_only) {
    // A refused method also closes the connection, whatever the client asked for.
    send_status(out, 405, "Method Not Allowed", false);
    return false;
  }

  const std::string target = request.target.substr(0, request.target.find('?'));
  // Without the prefix the client is not one of our pages: no second try.
  if (!target.starts_with(context.prefix)) {
    send_status(out, 404, "Not Found", false);
    return false;
  }
  // Built with append: GCC 12 warns falsely about "/" + std::string.
  std::string key(1, '/');
  // The rest of the target after the prefix is percent-decoded into an absolute store key:
  // "<prefix>a%20b.ogg" looks up "/a b.ogg".
  key.append(store::percent_decode(target.substr(context.prefix.size())));
  const store::StoreEntry* entry = context.store->find(key);
  // An unknown entry under the right prefix keeps the connection open if the client asked for
  // that; the && gives false when the write fails.
  if (entry == nullptr) return send_status(out, 404, "Not Found", keep_alive) && keep_alive;

  const std::size_t total = entry->length;
  const ByteRange range = parse_range(request.header("range"), total);
  if (range.kind == ByteRange::Kind::Unsatisfiable) {
    return write_head(out, 416, "Range Not Satisfiable",
                      {"Content-Range: bytes */" + std::to_string(total), "Content-Length: 0"}, keep_alive) &&
           keep_alive;
  }
  // Only the first kSniffLength decoded bytes are needed to choose the content type.
  const auto head = store::decode_head({entry->data, entry->size}, store::kSniffLength);
  const std::size_t length = total == 0 ? 0 : range.last - range.first + 1;
  std::vector<std::string> headers = {
      "Content-Type: " + std::string(store::content_type_for(key, head)),
      "Content-Length: " + std::to_string(length),
      "Accept-Ranges: bytes",
      "Cache-Control: no-store",
      std::string("Access-Control-Allow-Origin: ") + store::kAppOrigin,
  };
  const bool partial = range.kind == ByteRange::Kind::Part;
  if (partial) {
    headers.push_back("Content-Range: bytes " + std::to_string(range.first) + "-" + std::to_string(range.last) + "/" +
                      std::to_string(total));
  }
  if (!write_head(out, partial ? 206 : 200, partial ? "Partial Content" : "OK", headers, keep_alive)) return false;
  // HEAD requests and empty bodies end after the head, keeping the connection as the client asked.
  if (head_only || length == 0) return keep_alive;
  return write_body(out, *entry, range.first, range.last) && keep_alive;
}

// Reads up to the blank line ending a request head. Empty at end of stream,
// after kHeadTimeoutSeconds, or when the head is too long: a client that
// trickles bytes cannot hold a connection.
std::optional<std::string> read_head(GInputStream* in) {
  const auto deadline = Clock::now() + std::chrono::seconds(kHeadTimeoutSeconds);
  std::string head;
  char c = 0;
  while (head.size() < kMaxRequestHead) {
    // The deadline is checked only between bytes; each single read is bounded by the socket
    // timeout the caller set.
    if (Clock::now() > deadline) return std::nullopt;
    const gssize got = g_input_stream_read(in, &c, 1, nullptr, nullptr);
    if (got <= 0) return std::nullopt;
    head.push_back(c);
    if (head.ends_with("\r\n\r\n") || head.ends_with("\n\n")) return head;
  }
  // A head that reaches kMaxRequestHead without a blank line is dropped without a response.
  return std::nullopt;
}

gboolean on_connection(GThreadedSocketService* /*service*/, GSocketConnection* connection, GObject* /*source*/,
                       gpointer user_data) {
  auto& context = *static_cast<ServerContext*>(user_data);
  GSocket* socket = g_socket_connection_get_socket(connection);
  GOutputStream* out = g_io_stream_get_output_stream(G_IO_STREAM(connection));
  const ClientSlot slot(context, client_address(connection));
  // Over the per-address limit: the 503 is sent under the short timeout so a stalled client cannot
  // hold the thread, and the connection is then closed.
  if (!slot.granted()) {
    g_socket_set_timeout(socket, kHeadTimeoutSeconds);
    send_status(out, 503, "Service Unavailable", false);
    g_io_stream_close(G_IO_STREAM(connection), nullptr, nullptr);
    return TRUE;
  }
  // Buffered so that read_head's one-byte reads do not each go to the socket; bytes read ahead
  // stay in the buffer for the next request on this connection.
  auto buffered = adopt(g_buffered_input_stream_new(g_io_stream_get_input_stream(G_IO_STREAM(connection))));
  for (;;) {
    g_socket_set_timeout(socket, kHeadTimeoutSeconds);
    const auto head = read_head(buffered.get());
    if (!head) break;
    // The longer timeout covers writing the response, so a slow reader of a large body has more
    // time.
    g_socket_set_timeout(socket, kSendTimeoutSeconds);
    const auto request = parse_request(*head);
    if (!request.ok()) {
      send_status(out, 400, "Bad Request", false);
      break;
    }
    if (!answer(out, context, request.value())) break;
  }
  g_io_stream_close(G_IO_STREAM(connection), nullptr, nullptr);
  return TRUE;
}

}  // namespace

Result<std::unique_ptr<MediaServer>> MediaServer::start(const store::PageStore& store) {
  auto server = std::make_unique<MediaServer>();
  // Static so connection threads can keep using it after start returns; the MediaServer object is
  // not passed to them.
  static ServerContext context;  // read by connection threads for the whole process
  auto prefix = random_hex(16);
  if (!prefix.ok()) return Error{prefix.error()};
  context.store = &store;
  context.prefix.assign(1, '/').append(prefix.value()).push_back('/');

  server->service_ = adopt(g_threaded_socket_service_new(kMaxThreads));
  auto loopback = adopt(g_inet_address_new_loopback(G_SOCKET_FAMILY_IPV4));
  // Port 0 lets the system choose a free port, which is read back from the effective address.
  auto address = adopt(g_inet_socket_address_new(loopback.get(), 0));
  GSocketAddress* effective = nullptr;
  GErrorSlot error;
  if (!g_socket_listener_add_address(G_SOCKET_LISTENER(server->service_.get()), address.get(), G_SOCKET_TYPE_STREAM,
                                     G_SOCKET_PROTOCOL_TCP, nullptr, &effective, error.out())) {
    return Error{std::string("serveur média : ") + error.message()};
  }
  auto bound = adopt(effective);
  const guint16 port = g_inet_socket_address_get_port(G_INET_SOCKET_ADDRESS(bound.get()));
  g_signal_connect(server->service_.get(), "run", G_CALLBACK(on_connection), &context);
  g_socket_service_start(server->service_.get());
  // The prefix's trailing slash is dropped, so appending a key such as "/a.ogg" gives a URL that
  // answer maps back to that key.
  server->base_url_ = "http://127.0.0.1:" + std::to_string(port) + context.prefix.substr(0, context.prefix.size() - 1);
  return server;
}

MediaServer::~MediaServer() {
  if (service_) g_socket_service_stop(service_.get());
}

}  // namespace verdane::media
