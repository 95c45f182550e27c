// update_presence against a fake Discord on a real Unix-domain socket.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <memory>
#include <nlohmann/json.hpp>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "app/config.h"
#include "fake_discord.h"
#include "presence/presence.h"
#include "uuid_text.h"

namespace verdane::presence {
namespace {

using namespace std::chrono_literals;
using nlohmann::json;
using testing::FakeDiscord;
using testing::FakeDiscordOptions;
using Clock = std::chrono::steady_clock;

// Launch time handed to the state; sent activities carry it as their start timestamp.
constexpr std::int64_t kLaunch = 1'700'000'123;
// Opcodes as the fake records them: the handshake frame and ordinary command frames.
constexpr std::uint32_t kHandshakeOp = 0;
constexpr std::uint32_t kFrameOp = 1;

// Creates a unique folder under the system temp directory with mkdtemp, throwing if that fails,
// and removes it and all its contents on destruction. operator/ joins a name onto its path.
class TempDir {
 public:
  TempDir() {
    std::string pattern = (std::filesystem::temp_directory_path() / "verdane-presence-XXXXXX").string();
    if (::mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp");
    path_ = pattern;
  }
  ~TempDir() { std::filesystem::remove_all(path_); }
  const std::string& path() const { return path_; }
  std::string operator/(const std::string& name) const { return path_ + "/" + name; }

 private:
  std::string path_;
};

class PresenceIpc : public ::testing::Test {
 protected:
  // Looks only inside the test's own runtime directory.
  ConnectOptions options() const {
    // The environment lookup answers only XDG_RUNTIME_DIR, so discovery searches the test's
    // folder. exists accepts a path only under that folder, and only if is_own_socket agrees, so
    // no socket outside it is ever considered.
    ConnectOptions options{.client_id = "1183459024358563840"};
    const std::string dir = runtime_.path();
    options.environment = [dir](const std::string& name) -> std::optional<std::string> {
      if (name == "XDG_RUNTIME_DIR") return dir;
      return std::nullopt;
    };
    options.exists = [dir](const std::string& path) { return path.starts_with(dir + "/") && is_own_socket(path); };
    return options;
  }

  // Built on first use, so a test can replace or reset discord_ beforehand to start from a fresh
  // state.
  Guarded<DiscordState>& discord() {
    if (!discord_) discord_ = std::make_unique<Guarded<DiscordState>>(kLaunch, options());
    return *discord_;
  }

  // Starts a fake listener at the given name inside the runtime folder, creating subfolders such
  // as snap.discord first.
  std::unique_ptr<FakeDiscord> start_fake(FakeDiscordOptions fake_options = {},
                                          const std::string& name = "discord-ipc-0") {
    const std::string path = runtime_ / name;
    std::filesystem::create_directories(std::filesystem::path(path).parent_path());
    return std::make_unique<FakeDiscord>(path, fake_options);
  }

  // Every update goes through the shared guarded state.
  Status update(const json& payload) { return update_presence(discord(), payload); }

  TempDir runtime_;
  std::unique_ptr<Guarded<DiscordState>> discord_;
};

// Pulls the activity object out of a recorded command frame, throwing if any level is missing.
json activity_of(const testing::RecordedFrame& frame) { return json::parse(frame.json).at("args").at("activity"); }

// The first connection sends a handshake with version 1 and the client id, then a SET_ACTIVITY
// frame. That frame carries this process id, a version-4 UUID nonce and the translated activity.
// Unknown members are dropped, largeImageKey moves under assets, the launch time becomes the
// start, and a fixed invite button is added.
TEST_F(PresenceIpc, HandshakeThenSetActivity) {
  auto fake = start_fake();
  ASSERT_TRUE(update({{"state", "En jeu"}, {"largeImageKey", "image_jeu"}, {"ignored", 1}}).ok());

  ASSERT_TRUE(fake->wait_for_frames(2, 2s));
  const auto frames = fake->frames();
  ASSERT_EQ(frames.size(), 2u);
  EXPECT_EQ(frames[0].opcode, kHandshakeOp);
  EXPECT_EQ(json::parse(frames[0].json), json({{"v", 1}, {"client_id", "1183459024358563840"}}));

  EXPECT_EQ(frames[1].opcode, kFrameOp);
  const json message = json::parse(frames[1].json);
  EXPECT_EQ(message.at("cmd"), "SET_ACTIVITY");
  EXPECT_EQ(message.at("args").at("pid"), ::getpid());
  EXPECT_TRUE(testing::is_uuid_v4_text(message.at("nonce").get<std::string>())) << message.at("nonce");
  EXPECT_EQ(message.at("args").at("activity"), json::parse(std::string(R"({
    "state": "En jeu", "timestamps": {"start": 1700000123}, "assets": {"large_image": "image_jeu"},
    "buttons": [{"label": "Rejoindre le Discord", "url": ")") +
                                                           config::kDiscordInviteUrl + R"("}]})"));
}

// Two different states give two frames whose nonces differ.
TEST_F(PresenceIpc, EachActivityHasAFreshNonce) {
  auto fake = start_fake();
  ASSERT_TRUE(update({{"state", "a"}}).ok());
  ASSERT_TRUE(update({{"state", "b"}}).ok());
  ASSERT_TRUE(fake->wait_for_frames(3, 2s));
  const auto activities = fake->frames_with(kFrameOp);
  ASSERT_EQ(activities.size(), 2u);
  EXPECT_NE(json::parse(activities[0].json).at("nonce"), json::parse(activities[1].json).at("nonce"));
}

// The first call finds no socket among discord-ipc-0 to 9 and fails. A socket that appears later
// under index 3 in the snap.discord subfolder is found by the next call.
TEST_F(PresenceIpc, DiscordAbsentThenStarted) {
  const Status absent = update({{"state", "x"}});
  ASSERT_FALSE(absent.ok());
  EXPECT_EQ(absent.error(), "Discord indisponible : aucun socket Discord trouvé (discord-ipc-0 à discord-ipc-9)");

  // Nothing was kept: the next update starts again from discovery.
  auto fake = start_fake({}, "snap.discord/discord-ipc-3");
  ASSERT_TRUE(update({{"state", "x"}}).ok());
  ASSERT_TRUE(fake->wait_for_frames(2, 2s));
  EXPECT_EQ(fake->frames()[0].opcode, kHandshakeOp);
}

// A symlink to a socket elsewhere, and a socket another user owns, are both refused. Neither
// receives a frame.
TEST_F(PresenceIpc, OnlyTheUsersOwnSocketsAreUsed) {
  // A real Discord listens elsewhere; a link to it, or a socket of another
  // user, in the searched folder is never used.
  TempDir elsewhere;
  auto real = std::make_unique<FakeDiscord>(elsewhere / "discord-ipc-0", FakeDiscordOptions{});
  std::filesystem::create_symlink(elsewhere / "discord-ipc-0", runtime_ / "discord-ipc-0");
  // Only root can give a socket to another user (CI runs as root).
  std::unique_ptr<FakeDiscord> foreign;
  if (::geteuid() == 0) {
    foreign = start_fake({}, "discord-ipc-1");
    // Hands the socket to another user and group id, so is_own_socket must reject it.
    ASSERT_EQ(::chown((runtime_ / "discord-ipc-1").c_str(), 65534, 65534), 0);
    EXPECT_FALSE(is_own_socket(runtime_ / "discord-ipc-1"));
  }
  EXPECT_FALSE(is_own_socket(runtime_ / "discord-ipc-0"));
  const Status refused = update({{"state", "x"}});
  EXPECT_EQ(refused.ok() ? "" : refused.error(),
            "Discord indisponible : aucun socket Discord trouvé (discord-ipc-0 à discord-ipc-9)");
  EXPECT_TRUE(real->frames().empty());
  if (foreign) {
    EXPECT_TRUE(foreign->frames().empty());
  }
  // The user's own socket is.
  auto own = start_fake({}, "discord-ipc-2");
  EXPECT_TRUE(is_own_socket(runtime_ / "discord-ipc-2"));
  ASSERT_TRUE(update({{"state", "x"}}).ok());
  EXPECT_TRUE(own->wait_for_frames(2, 2s));
}

// The socket is bound but never listened on, so connecting to its path fails. The error names that
// path. Once a live socket exists at index 1, the next call succeeds.
TEST_F(PresenceIpc, StaleSocketIsSkipped) {
  {
    // A socket file whose listener is gone, as a crashed Discord leaves it.
    UniqueFd stale(::socket(AF_UNIX, SOCK_STREAM, 0));
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    const std::string path = runtime_ / "discord-ipc-0";
    // The path is copied without a terminator, and the zeroed address supplies one; the path must
    // fit in sun_path.
    path.copy(address.sun_path, path.size());
    ASSERT_EQ(::bind(stale.get(), reinterpret_cast<const sockaddr*>(&address), sizeof address), 0);
  }
  const Status refused = update({{"state", "x"}});
  ASSERT_FALSE(refused.ok());
  EXPECT_TRUE(refused.error().starts_with("Discord indisponible : connexion à " + (runtime_ / "discord-ipc-0") +
                                          " impossible : "))
      << refused.error();

  auto fake = start_fake({}, "discord-ipc-1");
  EXPECT_TRUE(update({{"state", "x"}}).ok());
  EXPECT_TRUE(fake->wait_for_frames(2, 2s));
}

// A fake that never answers the handshake makes each call fail at the two-second limit. Elapsed
// time must fall between 1.9 and 3.5 s, and each of the two attempts opens its own connection.
TEST_F(PresenceIpc, HandshakeWithoutReplyIsBounded) {
  auto fake = start_fake({.handshake = FakeDiscordOptions::Handshake::kSilent});
  for (int attempt = 0; attempt < 2; ++attempt) {
    const auto started = Clock::now();
    const Status status = update({{"state", "x"}});
    const auto elapsed = Clock::now() - started;
    ASSERT_FALSE(status.ok());
    EXPECT_EQ(status.error(), "Discord indisponible : pas de réponse à la poignée de main : délai dépassé (2 s)");
    EXPECT_GE(elapsed, 1900ms);
    EXPECT_LT(elapsed, 3500ms);
  }
  // No connection was kept: the second attempt shook hands again.
  EXPECT_EQ(fake->connections(), 2);
  EXPECT_EQ(fake->frames_with(kHandshakeOp).size(), 2u);
  EXPECT_TRUE(fake->frames_with(kFrameOp).empty());
}

// The fake's refusal reason is passed through into the returned error.
TEST_F(PresenceIpc, HandshakeRefused) {
  auto fake = start_fake({.handshake = FakeDiscordOptions::Handshake::kRefuse});
  const Status status = update({{"state", "x"}});
  ASSERT_FALSE(status.ok());
  EXPECT_EQ(status.error(), "Discord indisponible : poignée de main refusée : Invalid Client ID");
}

TEST_F(PresenceIpc, ClosedConnectionFailsOnceThenReconnects) {
  // Whether or not the next activity repeats the last one, the closed
  // connection is noticed, dropped, and the update after it reconnects.
  for (const json& next : {json{{"state", "a"}}, json{{"state", "b"}}}) {
    // Labels failures with this round's activity. Resetting discord_ makes each round start
    // without a connection.
    SCOPED_TRACE(next.dump());
    discord_.reset();
    auto fake = start_fake();
    ASSERT_TRUE(update({{"state", "a"}}).ok());
    ASSERT_TRUE(fake->wait_for_frames(2, 2s));
    // After the fake drops the connection, one update fails and the next reconnects. Frames 2 and
    // 3 arrive on connection 2, as a new handshake followed by the activity.
    fake->close_connections();

    const Status failed = update(next);
    ASSERT_FALSE(failed.ok());
    EXPECT_EQ(failed.error(), "Rich Presence non mise à jour : Discord a fermé la connexion");

    ASSERT_TRUE(update(next).ok());
    ASSERT_TRUE(fake->wait_for_frames(4, 2s));
    const auto frames = fake->frames();
    ASSERT_EQ(frames.size(), 4u);
    EXPECT_EQ(frames[2].connection, 2);
    EXPECT_EQ(frames[2].opcode, kHandshakeOp);
    EXPECT_EQ(frames[3].connection, 2);
    EXPECT_EQ(activity_of(frames[3]).at("state"), next.at("state"));
  }
}

// A hundred repeats of one activity send a single frame. The extra instance member and the null
// value are not compared, so the variant is skipped too. A changed state is sent, and returning to
// the first activity sends it again, since only the last one is remembered.
TEST_F(PresenceIpc, IdenticalActivitiesAreSentOnce) {
  auto fake = start_fake();
  const json a = {{"details", "Sur la carte"}, {"state", "En jeu"}, {"instance", 1}};
  for (int i = 0; i < 100; ++i) ASSERT_TRUE(update(a).ok());
  // Same activity, written differently: other members and nulls do not count.
  ASSERT_TRUE(update({{"details", "Sur la carte"}, {"state", "En jeu"}, {"smallImageKey", nullptr}}).ok());
  ASSERT_TRUE(update({{"details", "Sur la carte"}, {"state", "Au marché"}}).ok());
  ASSERT_TRUE(update(a).ok());  // back to an earlier one: sent again

  ASSERT_TRUE(fake->wait_for_frames(4, 2s));
  // The short sleep gives any unexpected extra frame time to arrive before the count.
  std::this_thread::sleep_for(100ms);
  const auto activities = fake->frames_with(kFrameOp);
  ASSERT_EQ(activities.size(), 3u);
  EXPECT_EQ(activity_of(activities[0]).at("state"), "En jeu");
  EXPECT_EQ(activity_of(activities[1]).at("state"), "Au marché");
  EXPECT_EQ(activity_of(activities[2]).at("state"), "En jeu");
}

// A start equal to the launch time matches the default and is skipped. A start given in
// milliseconds is sent in seconds: 1 600 000 000 000 becomes 1 600 000 000.
TEST_F(PresenceIpc, StartTimeTakesPartInTheComparison) {
  auto fake = start_fake();
  ASSERT_TRUE(update({{"state", "x"}}).ok());
  ASSERT_TRUE(update({{"state", "x"}, {"startTimestamp", kLaunch}}).ok());  // same start: skipped
  ASSERT_TRUE(update({{"state", "x"}, {"startTimestamp", 1'600'000'000'000}}).ok());
  ASSERT_TRUE(fake->wait_for_frames(3, 2s));
  std::this_thread::sleep_for(100ms);
  const auto activities = fake->frames_with(kFrameOp);
  ASSERT_EQ(activities.size(), 2u);
  EXPECT_EQ(activity_of(activities[1]).at("timestamps").at("start"), 1'600'000'000);
}

// A dropped connection clears the remembered activity, so the same activity is sent again after
// reconnecting, making two command frames in all.
TEST_F(PresenceIpc, ReconnectForgetsTheLastActivity) {
  auto fake = start_fake();
  const json a = {{"state", "a"}};
  ASSERT_TRUE(update(a).ok());
  fake->close_connections();
  ASSERT_FALSE(update(a).ok());
  ASSERT_TRUE(update(a).ok());
  ASSERT_TRUE(fake->wait_for_frames(4, 2s));
  EXPECT_EQ(fake->frames_with(kFrameOp).size(), 2u);
}

// Type errors are reported before any connection is tried, so the fake sees zero connections.
TEST_F(PresenceIpc, WrongTypedMemberIsRejectedBeforeConnecting) {
  auto fake = start_fake();
  const Status status = update({{"state", "ok"}, {"details", 3}});
  ASSERT_FALSE(status.ok());
  EXPECT_EQ(status.error(), "présence invalide : « details » doit être un texte ou null, reçu un nombre");
  std::this_thread::sleep_for(100ms);
  EXPECT_EQ(fake->connections(), 0);
}

// An exception thrown inside with leaves the guard unusable. Later updates report that and never
// connect.
TEST_F(PresenceIpc, BrokenLockIsReported) {
  auto fake = start_fake();
  EXPECT_THROW(discord().with([](DiscordState&) { throw std::runtime_error("panne"); }), std::runtime_error);
  const Status status = update({{"state", "x"}});
  ASSERT_FALSE(status.ok());
  EXPECT_EQ(status.error(), "verrou Discord inutilisable");
  EXPECT_EQ(fake->connections(), 0);
}

// A frame over the size limit is refused without dropping the connection. The next update reuses
// it, so there is one connection in all.
TEST_F(PresenceIpc, OversizedActivityKeepsTheConnection) {
  auto fake = start_fake();
  ASSERT_TRUE(update({{"state", "x"}}).ok());
  const Status status = update({{"details", std::string(70000, 'a')}});
  ASSERT_FALSE(status.ok());
  EXPECT_TRUE(status.error().starts_with("Rich Presence non mise à jour : trame trop grande : ")) << status.error();
  ASSERT_TRUE(update({{"state", "y"}}).ok());
  ASSERT_TRUE(fake->wait_for_frames(3, 2s));
  EXPECT_EQ(fake->connections(), 1);
  EXPECT_EQ(fake->frames_with(kFrameOp).size(), 2u);
}

TEST_F(PresenceIpc, DiscordThatStopsReadingBoundsTheWrite) {
  // The fake stops reading after the handshake, and the write timeout is cut to 200 ms. Each
  // update has a different state, so none is skipped as a repeat, and the loop ends at the first
  // failure or after 200 tries.
  auto fake = start_fake({.read_after_handshake = false});
  ConnectOptions short_writes = options();
  short_writes.write_timeout = 200ms;
  discord_ = std::make_unique<Guarded<DiscordState>>(kLaunch, short_writes);

  // Distinct large activities fill the socket's buffers until a write waits.
  Status status = ok_status();
  int sent = 0;
  const auto started = Clock::now();
  while (status.ok() && sent < 200)
    status = update({{"details", std::string(60000, 'a')}, {"state", std::to_string(sent++)}});
  ASSERT_FALSE(status.ok());
  // The failure must be the write timeout, and it must come well within five seconds.
  EXPECT_EQ(status.error(), "Rich Presence non mise à jour : écriture impossible : délai dépassé (200 ms)");
  EXPECT_LT(Clock::now() - started, 5s);
}

// Two threads each send 25 activities over a single handshake. Every frame must arrive whole, with
// each thread's states in order.
TEST_F(PresenceIpc, ConcurrentUpdatesArriveWholeOneAfterAnother) {
  auto fake = start_fake();
  constexpr int kPerThread = 25;
  discord();  // made here: the fixture creates the state lazily, not thread-safely
  std::vector<std::thread> threads;
  for (const char* who : {"fenetre-1", "fenetre-2"}) {
    threads.emplace_back([this, who] {
      for (int i = 0; i < kPerThread; ++i) {
        EXPECT_TRUE(update({{"details", who}, {"state", std::to_string(i)}}).ok());
      }
    });
  }
  for (auto& thread : threads) thread.join();
  // One handshake plus 2 × 25 activities makes 51 frames.
  ASSERT_TRUE(fake->wait_for_frames(1 + 2 * kPerThread, 5s));
  const auto activities = fake->frames_with(kFrameOp);
  ASSERT_EQ(activities.size(), 2u * kPerThread);
  EXPECT_EQ(fake->frames_with(kHandshakeOp).size(), 1u);
  // Holds, per thread, the state number expected next from it.
  std::map<std::string, int> next_state;
  for (const auto& frame : activities) {
    const json activity = activity_of(frame);  // parses: every frame arrived whole
    const std::string who = activity.at("details");
    EXPECT_EQ(activity.at("state"), std::to_string(next_state[who]++)) << who;
  }
}

// start_initial_presence runs on another thread. Its fixed details and the launch-time start must
// reach the fake, and the connection must be kept afterwards.
TEST_F(PresenceIpc, InitialPresenceReachesDiscordFromItsOwnThread) {
  auto fake = start_fake();
  start_initial_presence(discord());
  ASSERT_TRUE(fake->wait_for_frames(2, 3s));
  // Taking the lock waits until the thread is done with the state.
  ASSERT_TRUE(discord().with([](DiscordState& state) { EXPECT_TRUE(state.connection.has_value()); }).ok());
  const auto activities = fake->frames_with(kFrameOp);
  ASSERT_EQ(activities.size(), 1u);
  const json activity = activity_of(activities[0]);
  EXPECT_EQ(activity.at("details"), "En train de farmer 🍅");
  EXPECT_EQ(activity.at("timestamps").at("start"), kLaunch);
}

// Sends this process's standard error to a file while it lives.
class StderrToFile {
 public:
  // Flushes pending output and keeps a duplicate of the old standard error. It then points the
  // standard error descriptor at a new file in its own temp folder. The destructor flushes again
  // and restores the saved descriptor.
  StderrToFile() : path_(runtime_dir_ / "stderr") {
    std::fflush(stderr);
    saved_ = UniqueFd(::dup(STDERR_FILENO));
    UniqueFd file(::open(path_.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600));
    ::dup2(file.get(), STDERR_FILENO);
  }
  ~StderrToFile() {
    std::fflush(stderr);
    ::dup2(saved_.get(), STDERR_FILENO);
  }
  std::string text() const {
    std::ifstream in(path_);
    return std::string(std::istreambuf_iterator<char>(in), {});
  }

 private:
  // runtime_dir_ is declared before path_, so it already exists when path_ is built from it;
  // reordering these members would break the constructor.
  TempDir runtime_dir_;
  std::string path_;
  UniqueFd saved_;
};

// The background thread's failure is written as one line prefixed with [discord]. The test polls
// the file every 20 ms, for up to three seconds, until a newline appears. Standard error is
// restored before the comparison.
TEST_F(PresenceIpc, InitialPresenceFailureGoesToStandardError) {
  std::string captured;
  {
    StderrToFile capture;
    start_initial_presence(discord());
    const auto deadline = Clock::now() + 3s;
    while (captured.find('\n') == std::string::npos && Clock::now() < deadline) {
      std::this_thread::sleep_for(20ms);
      captured = capture.text();
    }
  }
  EXPECT_EQ(captured, "[discord] Discord indisponible : aucun socket Discord trouvé (discord-ipc-0 à discord-ipc-9)\n");
}

}  // namespace
}  // namespace verdane::presence
