#include "fake_discord.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstring>
#include <stdexcept>

namespace verdane::testing {

namespace {

// The caller ensures that bytes at..at+3 exist. For example, the bytes 05 00 00 00 give 5.
std::uint32_t u32_le(const std::string& bytes, std::size_t at) {
  std::uint32_t value = 0;
  for (int i = 3; i >= 0; --i) value = (value << 8) | static_cast<unsigned char>(bytes[at + i]);
  return value;
}

// For opcode 1 and a 3-byte payload, the frame is 01 00 00 00 03 00 00 00 followed by the payload.
// MSG_NOSIGNAL avoids SIGPIPE from a closed peer, and MSG_DONTWAIT keeps the thread from blocking.
void send_frame(int fd, std::uint32_t opcode, const std::string& json) {
  std::string frame;
  for (std::uint32_t value : {opcode, static_cast<std::uint32_t>(json.size())}) {
    for (int shift = 0; shift < 32; shift += 8) frame.push_back(static_cast<char>((value >> shift) & 0xFF));
  }
  frame += json;
  // Replies are small; a client that went away is not an error here.
  (void)::send(fd, frame.data(), frame.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
}

constexpr const char* kReady =
    R"({"cmd":"DISPATCH","data":{"v":1,"config":{"cdn_host":"cdn.example","api_endpoint":"//api.example",)"
    R"("environment":"production"},"user":{"id":"1","username":"fake"}},"evt":"READY","nonce":null})";

}  // namespace

FakeDiscord::FakeDiscord(std::string socket_path, FakeDiscordOptions options)
    : path_(std::move(socket_path)), options_(options) {
  listener_ = UniqueFd(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  // The ">=" check leaves room for the terminating NUL, which the zeroed address supplies.
  if (!listener_ || path_.size() >= sizeof address.sun_path) throw std::runtime_error("fake discord: socket");
  std::memcpy(address.sun_path, path_.data(), path_.size());
  if (::bind(listener_.get(), reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0 ||
      ::listen(listener_.get(), 16) != 0) {
    throw std::runtime_error("fake discord: cannot listen on " + path_ + ": " + std::strerror(errno));
  }
  int pipe_fds[2];
  if (::pipe2(pipe_fds, O_CLOEXEC | O_NONBLOCK) != 0) throw std::runtime_error("fake discord: pipe");
  wake_read_ = UniqueFd(pipe_fds[0]);
  wake_write_ = UniqueFd(pipe_fds[1]);
  // The thread starts last, once every descriptor it uses is open.
  thread_ = std::thread([this] { run(); });
}

FakeDiscord::~FakeDiscord() {
  {
    std::lock_guard lock(mutex_);
    // Set under the lock before waking, so the thread sees it at the top of its next loop. The
    // join comes before unlink.
    stop_ = true;
  }
  wake();
  thread_.join();
  ::unlink(path_.c_str());
}

// The pipe is non-blocking: if it is full, the write fails, but the pipe is already readable, so
// poll still wakes.
void FakeDiscord::wake() { (void)::write(wake_write_.get(), "x", 1); }

std::vector<RecordedFrame> FakeDiscord::frames() const {
  std::lock_guard lock(mutex_);
  return frames_;
}

std::vector<RecordedFrame> FakeDiscord::frames_with(std::uint32_t opcode) const {
  std::vector<RecordedFrame> found;
  // Filters a snapshot, so the lock is not held while filtering.
  for (auto& frame : frames()) {
    if (frame.opcode == opcode) found.push_back(frame);
  }
  return found;
}

int FakeDiscord::connections() const {
  std::lock_guard lock(mutex_);
  return connections_;
}

bool FakeDiscord::wait_for_frames(std::size_t count, std::chrono::milliseconds timeout) const {
  std::unique_lock lock(mutex_);
  return changed_.wait_for(lock, timeout, [&] { return frames_.size() >= count; });
}

void FakeDiscord::close_connections() {
  std::unique_lock lock(mutex_);
  // Works as a ticket: each caller waits until the thread has handled at least its own request.
  // The lock is released around wake so the thread can take it.
  const int wanted = ++close_requests_;
  lock.unlock();
  wake();
  lock.lock();
  changed_.wait(lock, [&] { return closes_done_ >= wanted; });
}

// Returning false drops the client. That happens when the peer closed, on a hard error, or after a
// refused handshake. EAGAIN and EINTR keep it.
bool FakeDiscord::serve(Client& client) {
  char chunk[65536];
  const ssize_t n = ::recv(client.fd.get(), chunk, sizeof chunk, MSG_DONTWAIT);
  if (n == 0) return false;
  if (n < 0) return errno == EAGAIN || errno == EINTR;
  client.buffer.append(chunk, static_cast<std::size_t>(n));
  while (client.buffer.size() >= 8) {
    const std::uint32_t opcode = u32_le(client.buffer, 0);
    const std::uint32_t length = u32_le(client.buffer, 4);
    // A partial frame stays in the buffer until more bytes arrive; one read may also hold several
    // frames.
    if (client.buffer.size() < 8 + std::size_t{length}) break;
    RecordedFrame frame{client.id, opcode, client.buffer.substr(8, length)};
    client.buffer.erase(0, 8 + std::size_t{length});
    {
      std::lock_guard lock(mutex_);
      frames_.push_back(frame);
    }
    // The frame is recorded and waiters are notified before any reply is sent.
    changed_.notify_all();
    if (opcode == 0) {
      client.handshaken = true;
      if (options_.handshake == FakeDiscordOptions::Handshake::kReady) send_frame(client.fd.get(), 1, kReady);
      if (options_.handshake == FakeDiscordOptions::Handshake::kRefuse) {
        send_frame(client.fd.get(), 2, R"({"code":4000,"message":"Invalid Client ID"})");
        return false;
      }
    } else if (opcode == 1) {
      send_frame(client.fd.get(), 1, R"({"cmd":"SET_ACTIVITY","data":null,"evt":null,"nonce":"x"})");
    }
  }
  return true;
}

void FakeDiscord::run() {
  std::vector<Client> clients;
  for (;;) {
    {
      std::lock_guard lock(mutex_);
      if (stop_) return;
      if (closes_done_ < close_requests_) {
        // Closing means dropping the Client objects, whose UniqueFd destructors close the sockets.
        clients.clear();
        closes_done_ = close_requests_;
        changed_.notify_all();
      }
    }
    std::vector<pollfd> watched{{wake_read_.get(), POLLIN, 0}, {listener_.get(), POLLIN, 0}};
    for (auto& client : clients) {
      const bool reading = !client.handshaken || options_.read_after_handshake;
      // A client that no longer reads is still polled with no events, because poll reports POLLHUP
      // and POLLERR regardless, which lets a hangup drop it.
      watched.push_back({client.fd.get(), static_cast<short>(reading ? POLLIN : 0), 0});
    }
    // A failed poll, for example one interrupted by a signal, restarts the loop.
    if (::poll(watched.data(), watched.size(), -1) < 0) continue;
    if (watched[0].revents != 0) {
      char drain[64];
      // The pipe is drained completely so it does not keep poll waking.
      while (::read(wake_read_.get(), drain, sizeof drain) > 0) {
      }
    }
    if (watched[1].revents & POLLIN) {
      UniqueFd accepted(::accept4(listener_.get(), nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK));
      if (accepted) {
        std::lock_guard lock(mutex_);
        // Connection ids start at 1. The counter is under the lock because tests read it.
        clients.push_back(Client{std::move(accepted), ++connections_, {}, false});
      }
    }
    // Only the clients that were polled: a new one is at the end, past them.
    std::vector<Client> kept;
    for (std::size_t i = 0; i < clients.size(); ++i) {
      // A client accepted in this pass was not polled, so it gets no events and is kept.
      const short revents = i + 2 < watched.size() ? watched[i + 2].revents : short{0};
      const bool reading = !clients[i].handshaken || options_.read_after_handshake;
      bool keep = true;
      // A client that is not reading is dropped only on a hangup or an error.
      if (revents != 0) keep = reading ? serve(clients[i]) : (revents & (POLLHUP | POLLERR)) == 0;
      if (keep) kept.push_back(std::move(clients[i]));
    }
    clients = std::move(kept);
  }
}

}  // namespace verdane::testing
