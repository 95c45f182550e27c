// A connection to the Discord desktop client's local RPC socket. Every wait
// is bounded, so a Discord that accepts and then never reads or answers
// cannot hold the caller (and the Discord lock) for long.
#pragma once

#include <chrono>
#include <string>
#include <string_view>
#include <utility>

#include "presence/ipc_frame.h"
#include "presence/socket_discovery.h"
#include "util/result.h"
#include "util/unique_fd.h"

namespace verdane::presence {

struct ConnectOptions {
  std::string client_id;
  EnvLookup environment = process_environment();
  PathExists exists = is_own_socket;
  std::chrono::milliseconds connect_timeout{1000};
  std::chrono::milliseconds reply_timeout{2000};  // for the handshake's reply
  std::chrono::milliseconds write_timeout{2000};
};

// The application's own identifier and the process environment.
ConnectOptions default_connect_options();

class DiscordConnection {
 public:
  // Finds the socket, sends the handshake and reads Discord's reply.
  static Result<DiscordConnection> open(const ConnectOptions& options);

  // Discards what Discord sent since (its replies to our commands, which are
  // not looked at); an error once Discord has closed the connection.
  Status discard_replies();

  // Writes one frame whole, or fails.
  Status write_frame(std::string_view frame);

 private:
  DiscordConnection(UniqueFd fd, std::chrono::milliseconds write_timeout)
      : fd_(std::move(fd)), write_timeout_(write_timeout) {}

  Result<Frame> read_frame(std::chrono::milliseconds timeout);

  UniqueFd fd_;
  std::chrono::milliseconds write_timeout_;
};

}  // namespace verdane::presence
