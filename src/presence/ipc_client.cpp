/*
 * Opens and drives a nonblocking Unix-socket connection to the Discord client. open tries the
 * paths from find_discord_sockets, connects with a bounded wait, checks the peer's user, then
 * sends the handshake and reads one reply. After that, discard_replies drains pending input
 * without waiting, and write_frame sends whole frames. Every wait goes through wait_until against
 * a deadline fixed when the operation starts.
 */
#include "presence/ipc_client.h"

#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstring>
#include <nlohmann/json.hpp>

#include "app/config.h"
#include "presence/rpc_message.h"

namespace verdane::presence {

namespace {

using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;

// Enough for a burst of Discord's replies; a peer that sends more than this
// between two updates is read again at the next one.
constexpr std::size_t kMaxDiscardedPerCall = 1 << 20;

// GNU strerror_r may return a static string rather than fill buffer; either way the text is copied
// into the result before buffer goes away.
std::string errno_text(int error) {
  char buffer[256];
  return ::strerror_r(error, buffer, sizeof buffer);  // GNU: returns the text
}

// Whole seconds print as seconds: 2000 gives "2 s", and 1500 gives "1500 ms".
std::string duration_text(milliseconds duration) {
  const auto count = duration.count();
  return count % 1000 == 0 ? std::to_string(count / 1000) + " s" : std::to_string(count) + " ms";
}

// Waits until `fd` is ready for `events` or the deadline passes. Hang-ups and
// errors count as ready: the next read or write reports them.
Status wait_until(int fd, short events, Clock::time_point deadline, milliseconds timeout) {
  for (;;) {
    // Rounded up, so a deadline 0.3 ms away gives 1 and poll still waits rather than spinning at
    // zero. It is recomputed on each pass, so an EINTR shortens the next wait.
    const auto remaining = std::chrono::ceil<milliseconds>(deadline - Clock::now()).count();
    if (remaining <= 0) return Error{"délai dépassé (" + duration_text(timeout) + ")"};
    pollfd watched{.fd = fd, .events = events, .revents = 0};
    // Clamped to INT_MAX because poll takes an int. A return of 0 is a timeout, and the next pass
    // then fails on the deadline.
    const int ready = ::poll(&watched, 1, static_cast<int>(std::min<long long>(remaining, INT_MAX)));
    if (ready > 0) return ok_status();
    if (ready < 0 && errno != EINTR) return Error{"poll : " + errno_text(errno)};
  }
}

// Fills exactly size bytes or fails. End of stream before that point is an error, even after a
// partial read.
Status read_exact(int fd, char* data, std::size_t size, Clock::time_point deadline, milliseconds timeout) {
  std::size_t done = 0;
  while (done < size) {
    const ssize_t n = ::recv(fd, data + done, size - done, MSG_DONTWAIT);
    if (n > 0) {
      done += static_cast<std::size_t>(n);
    } else if (n == 0) {
      return Error{"Discord a fermé la connexion"};
    } else if (errno == EAGAIN || errno == EWOULDBLOCK) {
      if (Status waited = wait_until(fd, POLLIN, deadline, timeout); !waited) return waited;
    } else if (errno != EINTR) {
      return Error{"lecture impossible : " + errno_text(errno)};
    }
  }
  return ok_status();
}

Result<UniqueFd> connect_socket(const std::string& path, milliseconds timeout) {
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  // Room is needed for the terminating NUL, which the zeroed address already holds.
  if (path.size() >= sizeof address.sun_path) return Error{"chemin trop long : " + path};
  std::memcpy(address.sun_path, path.data(), path.size());

  UniqueFd fd(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0));
  if (!fd) return Error{"socket : " + errno_text(errno)};
  // NOLINTNEXTLINE(cppcoreguidelines-pro-type-reinterpret-cast): the sockets API takes a generic address.
  if (::connect(fd.get(), reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0) return fd;
  // Only EINPROGRESS means the connection is still under way. Any other errno, such as
  // ECONNREFUSED from a stale socket, is final.
  if (errno != EINPROGRESS) return Error{"connexion à " + path + " impossible : " + errno_text(errno)};

  if (Status waited = wait_until(fd.get(), POLLOUT, Clock::now() + timeout, timeout); !waited) {
    return Error{"connexion à " + path + " impossible : " + waited.error()};
  }
  int error = 0;
  socklen_t length = sizeof error;
  // Once the socket is writable, SO_ERROR holds the outcome of the pending connect: zero on
  // success, otherwise its errno.
  if (::getsockopt(fd.get(), SOL_SOCKET, SO_ERROR, &error, &length) != 0) error = errno;
  if (error != 0) return Error{"connexion à " + path + " impossible : " + errno_text(error)};
  return fd;
}

// The process at the other end runs as the current user: the path was
// checked before connecting, but could have been swapped since.
Status check_peer(int fd, const std::string& path) {
  ucred peer{};
  socklen_t length = sizeof peer;
  if (::getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &peer, &length) != 0) {
    return Error{"connexion à " + path + " : identité du pair illisible (" + errno_text(errno) + ")"};
  }
  if (peer.uid != ::geteuid())
    return Error{"connexion à " + path + " refusée : le socket appartient à un autre utilisateur"};
  return ok_status();
}

// Discord answers a refused handshake with a CLOSE frame whose JSON carries
// a `message`.
std::string close_reason(const std::string& json) {
  // Without exceptions, bad JSON parses to a discarded value that is not an object, so the raw
  // text is returned.
  const auto parsed = nlohmann::json::parse(json, nullptr, false);
  if (parsed.is_object()) {
    const auto message = parsed.find("message");
    if (message != parsed.end() && message->is_string()) return message->get<std::string>();
  }
  return json;
}

}  // namespace

ConnectOptions default_connect_options() { return ConnectOptions{.client_id = config::kDiscordApplicationId}; }

Result<DiscordConnection> DiscordConnection::open(const ConnectOptions& options) {
  const auto sockets = find_discord_sockets(options.environment, options.exists);
  if (sockets.empty()) return Error{"aucun socket Discord trouvé (discord-ipc-0 à discord-ipc-9)"};

  // A socket left behind by a Discord that crashed refuses connections:
  // try the next one. The first one that accepts is the one to talk to.
  std::string last_error;
  // Connect and peer-check failures move on to the next path, keeping only the latest error. Once
  // a socket accepts, a failed handshake ends the search.
  for (const auto& path : sockets) {
    auto fd = connect_socket(path, options.connect_timeout);
    if (fd) {
      if (Status peer = check_peer(fd.value().get(), path); !peer) fd = Error{peer.error()};
    }
    if (!fd) {
      last_error = fd.error();
      continue;
    }
    DiscordConnection connection(std::move(fd).value(), options.write_timeout);
    const auto handshake = encode_frame(Opcode::kHandshake, handshake_message(options.client_id));
    if (!handshake) return Error{handshake.error()};
    if (Status written = connection.write_frame(handshake.value()); !written) {
      return Error{"poignée de main non envoyée : " + written.error()};
    }
    // Any frame but CLOSE counts as acceptance.
    auto reply = connection.read_frame(options.reply_timeout);
    if (!reply) return Error{"pas de réponse à la poignée de main : " + reply.error()};
    if (reply.value().opcode == static_cast<std::uint32_t>(Opcode::kClose)) {
      return Error{"poignée de main refusée : " + close_reason(reply.value().json)};
    }
    return connection;
  }
  // Reached only when every path failed. sockets is non-empty here, so last_error holds a reason.
  return Error{last_error};
}

Result<Frame> DiscordConnection::read_frame(milliseconds timeout) {
  // One deadline covers both header and body, so a slow trickle of bytes cannot stretch the wait
  // past timeout.
  const auto deadline = Clock::now() + timeout;
  char header_bytes[kFrameHeaderSize];
  if (Status read = read_exact(fd_.get(), header_bytes, sizeof header_bytes, deadline, timeout); !read) {
    return Error{read.error()};
  }
  const auto header = decode_frame_header(std::string_view(header_bytes, sizeof header_bytes));
  if (!header) return Error{header.error()};
  // decode_frame_header capped length to keep the frame within kMaxFrameSize, which bounds this
  // allocation.
  Frame frame{.opcode = header.value().opcode, .json = std::string(header.value().length, '\0')};
  if (Status read = read_exact(fd_.get(), frame.json.data(), frame.json.size(), deadline, timeout); !read) {
    return Error{read.error()};
  }
  return frame;
}

Status DiscordConnection::discard_replies() {
  char buffer[4096];
  std::size_t discarded = 0;
  // The cap is checked before each read of up to 4096 bytes, so one call may discard slightly more
  // than the cap.
  while (discarded < kMaxDiscardedPerCall) {
    const ssize_t n = ::recv(fd_.get(), buffer, sizeof buffer, MSG_DONTWAIT);
    if (n > 0) {
      discarded += static_cast<std::size_t>(n);
    } else if (n == 0) {
      return Error{"Discord a fermé la connexion"};
    } else if (errno == EAGAIN || errno == EWOULDBLOCK) {
      // Nothing more is pending: everything Discord sent so far is dropped, and the connection is
      // still open.
      return ok_status();
    } else if (errno != EINTR) {
      return Error{"lecture impossible : " + errno_text(errno)};
    }
  }
  return ok_status();
}

Status DiscordConnection::write_frame(std::string_view frame) {
  // One deadline covers every partial send, so a slow reader still fails within write_timeout_.
  const auto deadline = Clock::now() + write_timeout_;
  std::size_t done = 0;
  while (done < frame.size()) {
    // MSG_NOSIGNAL: a Discord that went away gives EPIPE, not SIGPIPE.
    const ssize_t n = ::send(fd_.get(), frame.data() + done, frame.size() - done, MSG_NOSIGNAL | MSG_DONTWAIT);
    if (n >= 0) {
      done += static_cast<std::size_t>(n);
    } else if (errno == EAGAIN || errno == EWOULDBLOCK) {
      if (Status waited = wait_until(fd_.get(), POLLOUT, deadline, write_timeout_); !waited) {
        return Error{"écriture impossible : " + waited.error()};
      }
    } else if (errno != EINTR) {
      return Error{"écriture impossible : " + errno_text(errno)};
    }
  }
  return ok_status();
}

}  // namespace verdane::presence
