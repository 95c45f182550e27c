// A stand-in for the Discord desktop client in C++ tests: listens on a real
// Unix-domain socket, answers the handshake (or not), records every frame it
// receives and can close its connections on demand.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "util/unique_fd.h"

namespace verdane::testing {

struct FakeDiscordOptions {
  enum class Handshake { kReady, kSilent, kRefuse };
  Handshake handshake = Handshake::kReady;
  // When false, nothing more is read after the handshake, so the socket's
  // buffers fill up and the client's writes block.
  bool read_after_handshake = true;
};

struct RecordedFrame {
  int connection = 0;  // 1 for the first accepted connection
  std::uint32_t opcode = 0;
  std::string json;
};

class FakeDiscord {
 public:
  FakeDiscord(std::string socket_path, FakeDiscordOptions options = {});
  ~FakeDiscord();

  FakeDiscord(const FakeDiscord&) = delete;
  FakeDiscord& operator=(const FakeDiscord&) = delete;

  std::vector<RecordedFrame> frames() const;
  // Frames with this opcode, in the order received.
  std::vector<RecordedFrame> frames_with(std::uint32_t opcode) const;
  int connections() const;
  bool wait_for_frames(std::size_t count, std::chrono::milliseconds timeout) const;

  // Closes every open connection; returns once they are closed.
  void close_connections();

 private:
  struct Client {
    UniqueFd fd;
    int id = 0;
    std::string buffer;
    bool handshaken = false;
  };

  void run();
  void wake();
  bool serve(Client& client);  // false when the client is gone

  const std::string path_;
  const FakeDiscordOptions options_;
  UniqueFd listener_;
  UniqueFd wake_read_;
  UniqueFd wake_write_;

  mutable std::mutex mutex_;
  mutable std::condition_variable changed_;
  std::vector<RecordedFrame> frames_;
  int connections_ = 0;
  bool stop_ = false;
  int close_requests_ = 0;
  int closes_done_ = 0;

  std::thread thread_;
};

}  // namespace verdane::testing
