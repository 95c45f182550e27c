// The pure parts of the Discord presence: payloads, activities, frames,
// socket discovery, nonces and the RPC messages.
#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "app/config.h"
#include "presence/ipc_frame.h"
#include "presence/presence_payload.h"
#include "presence/rpc_message.h"
#include "presence/socket_discovery.h"
#include "presence/uuid.h"
#include "uuid_text.h"

namespace verdane::presence {
namespace {

using nlohmann::json;

// Converts a case's C-string name into the std::string that gtest's name generator must return;
// each name has to be a valid test identifier, which is why every row name uses only letters,
// digits and underscores.
std::string name_of(const char* name) { return name; }

// Table rows print as their name in test listings.
template <typename Case>
requires requires(const Case& c) { c.name; }
// gtest finds this through argument-dependent lookup in this namespace. The requires clause limits
// it to types with a name member, so a failing table row prints its name instead of a dump of raw
// bytes.
void PrintTo(const Case& c, std::ostream* out) { *out << c.name; }

// --- Payload decoding -------------------------------------------------------

struct DecodeCase {
  const char* name;
  const char* payload;
  // The expected result. Members left out of a designated initializer stay absent, which is what
  // the empty_object and nulls_are_absent rows compare against.
  PresencePayload expected;
};

class DecodeValid : public ::testing::TestWithParam<DecodeCase> {};

// Decoding must succeed before the comparison, so a failure prints the decoder's own error message
// rather than a confusing value mismatch.
TEST_P(DecodeValid, KeepsTextsAndStart) {
  const auto decoded = decode_presence_payload(json::parse(GetParam().payload));
  ASSERT_TRUE(decoded.ok()) << decoded.error();
  EXPECT_EQ(decoded.value(), GetParam().expected);
}

// These rows pin down the decoding rules. Null and missing members both come out absent. An empty
// string stays present. Unknown members are dropped. startTimestamp takes any JSON value unchecked
// and leaves its meaning to activity_start_time.
INSTANTIATE_TEST_SUITE_P(
    Cases, DecodeValid,
    ::testing::Values(
        DecodeCase{"all_members",
                   R"({"details":"d","state":"s","largeImageKey":"lk","largeImageText":"lt",
                       "smallImageKey":"sk","smallImageText":"st","startTimestamp":1700000000})",
                   {"d", "s", "lk", "lt", "sk", "st", 1700000000}},
        DecodeCase{"empty_object", "{}", {}}, DecodeCase{"only_state", R"({"state":"En jeu"})", {.state = "En jeu"}},
        DecodeCase{"nulls_are_absent",
                   R"({"details":null,"state":null,"largeImageKey":null,"largeImageText":null,
                       "smallImageKey":null,"smallImageText":null,"startTimestamp":null})",
                   {}},
        DecodeCase{"empty_text_is_kept", R"({"details":""})", {.details = ""}},
        DecodeCase{"other_members_ignored", R"({"instance":false,"party":{"id":3},"state":"x"})", {.state = "x"}},
        DecodeCase{"start_any_json_text", R"({"startTimestamp":"hier"})", {.start_timestamp = "hier"}},
        DecodeCase{"start_any_json_object", R"({"startTimestamp":{"a":1}})", {.start_timestamp = {{"a", 1}}}},
        DecodeCase{"start_fraction", R"({"startTimestamp":1.7e12})", {.start_timestamp = 1.7e12}},
        DecodeCase{"unicode_text", R"({"details":"En train de farmer 🍅"})", {.details = "En train de farmer 🍅"}}),
    [](const auto& info) { return name_of(info.param.name); });

struct RejectCase {
  const char* name;
  const char* payload;
  const char* error;
};

class DecodeInvalid : public ::testing::TestWithParam<RejectCase> {};

// Only the kind check of each member is tested. The message names the member and the JSON kind
// received. A number is reported the same way whether it is an integer, a fraction or negative.
TEST_P(DecodeInvalid, NamesTheFault) {
  const auto decoded = decode_presence_payload(json::parse(GetParam().payload));
  ASSERT_FALSE(decoded.ok());
  EXPECT_EQ(decoded.error(), GetParam().error);
}

// Each of the six text members gets a different wrong JSON kind, and non-object payloads are
// added. small_text_negative shows that a valid member before the bad one does not prevent
// rejection.
INSTANTIATE_TEST_SUITE_P(
    Cases, DecodeInvalid,
    ::testing::Values(RejectCase{"details_number", R"({"details":42})",
                                 "présence invalide : « details » doit être un texte ou null, reçu un nombre"},
                      RejectCase{"state_boolean", R"({"state":true})",
                                 "présence invalide : « state » doit être un texte ou null, reçu un booléen"},
                      RejectCase{"large_key_array", R"({"largeImageKey":["a"]})",
                                 "présence invalide : « largeImageKey » doit être un texte ou null, reçu un tableau"},
                      RejectCase{"large_text_object", R"({"largeImageText":{}})",
                                 "présence invalide : « largeImageText » doit être un texte ou null, reçu un objet"},
                      RejectCase{"small_key_fraction", R"({"smallImageKey":1.5})",
                                 "présence invalide : « smallImageKey » doit être un texte ou null, reçu un nombre"},
                      RejectCase{"small_text_negative", R"({"state":"ok","smallImageText":-1})",
                                 "présence invalide : « smallImageText » doit être un texte ou null, reçu un nombre"},
                      RejectCase{"null_payload", "null", "présence invalide : un objet est attendu, reçu null"},
                      RejectCase{"text_payload", R"("jeu")", "présence invalide : un objet est attendu, reçu un texte"},
                      RejectCase{"array_payload", "[]", "présence invalide : un objet est attendu, reçu un tableau"}),
    [](const auto& info) { return name_of(info.param.name); });

// --- Start time ---------------------------------------------------------------

constexpr std::int64_t kLaunch = 1'234'567;

struct StartCase {
  const char* name;
  const char* start_timestamp;  // JSON text; nullptr when absent
  std::int64_t expected;
};

class StartTime : public ::testing::TestWithParam<StartCase> {};

TEST_P(StartTime, FollowsTheRule) {
  // A null pointer yields a default json, which is null, so the absent and null rows feed the same
  // input and must give the same fallback.
  const json value = GetParam().start_timestamp ? json::parse(GetParam().start_timestamp) : json();
  EXPECT_EQ(activity_start_time(value, kLaunch), GetParam().expected);
}

// An integer above 10^12 is read as milliseconds and divided by 1000 with truncation, so
// 1700000000999 gives 1700000000. 10^12 itself and anything smaller, zero and negatives included,
// is kept as seconds. Any value that is not an integer fitting in int64 falls back to the launch
// time: fractions even when whole, texts, booleans, null, and values above INT64_MAX.
INSTANTIATE_TEST_SUITE_P(
    Cases, StartTime,
    ::testing::Values(StartCase{"milliseconds", "1700000000000", 1'700'000'000},
                      StartCase{"milliseconds_truncated", "1700000000999", 1'700'000'000},
                      StartCase{"seconds", "1700000000", 1'700'000'000},
                      StartCase{"exactly_ten_to_twelve_is_seconds", "1000000000000", 1'000'000'000'000},
                      StartCase{"just_above_is_milliseconds", "1000000000001", 1'000'000'000},
                      StartCase{"zero", "0", 0}, StartCase{"negative_as_is", "-5", -5},
                      StartCase{"int64_max", "9223372036854775807", std::numeric_limits<std::int64_t>::max() / 1000},
                      StartCase{"int64_min_as_is", "-9223372036854775808", std::numeric_limits<std::int64_t>::min()},
                      StartCase{"too_big_for_int64", "9223372036854775808", kLaunch},
                      StartCase{"uint64_max", "18446744073709551615", kLaunch},
                      StartCase{"fraction_exponent", "1.7e12", kLaunch},
                      StartCase{"fraction_point", "1700000000000.0", kLaunch},
                      StartCase{"text", R"("1700000000")", kLaunch}, StartCase{"boolean", "true", kLaunch},
                      StartCase{"null", "null", kLaunch}, StartCase{"absent", nullptr, kLaunch}),
    [](const auto& info) { return name_of(info.param.name); });

// --- Activity -----------------------------------------------------------------

struct ActivityCase {
  const char* name;
  PresencePayload payload;
  const char* expected;  // without the button, which every activity ends with
};

class Activity : public ::testing::TestWithParam<ActivityCase> {};

// The dumped text is compared, so member order matters: details, state, timestamps, assets, then
// buttons. The start is passed in already resolved, which is why every row shows 1700.
TEST_P(Activity, HasOnlyThePresentMembers) {
  // Every activity closes with one button whose url is the third argument. The expected texts
  // therefore stop after a trailing comma, and this closing part is appended to them.
  const std::string button = R"("buttons":[{"label":"Rejoindre le Discord","url":"https://invite.example/x"}]})";
  EXPECT_EQ(build_activity(GetParam().payload, 1700, "https://invite.example/x").dump(),
            std::string(GetParam().expected) + button);
}

// assets appears only when at least one of the four image members is present, and inside it each
// key is written only when set. Empty strings count as present, as empty_texts_kept shows.
INSTANTIATE_TEST_SUITE_P(
    Cases, Activity,
    ::testing::Values(
        ActivityCase{"everything",
                     {"d", "s", "lk", "lt", "sk", "st", nullptr},
                     R"({"details":"d","state":"s","timestamps":{"start":1700},)"
                     R"("assets":{"large_image":"lk","large_text":"lt","small_image":"sk","small_text":"st"},)"},
        ActivityCase{"only_state", {.state = "En jeu"}, R"({"state":"En jeu","timestamps":{"start":1700},)"},
        ActivityCase{"nothing", {}, R"({"timestamps":{"start":1700},)"},
        ActivityCase{"one_image",
                     {.small_image_key = "icone_admin"},
                     R"({"timestamps":{"start":1700},"assets":{"small_image":"icone_admin"},)"},
        ActivityCase{"empty_texts_kept",
                     {.details = "", .large_image_text = ""},
                     R"({"details":"","timestamps":{"start":1700},"assets":{"large_text":""},)"}),
    [](const auto& info) { return name_of(info.param.name); });

// Builds the first presence from the built-in payload, its start resolved against the launch time,
// and the configured invite URL. The initial payload carries no usable start, so 1234567 appears.
// ordered_json makes the comparison check key order too.
TEST(Activity, InitialPresenceUsesTheLaunchTime) {
  const PresencePayload initial = initial_presence();
  const auto activity =
      build_activity(initial, activity_start_time(initial.start_timestamp, kLaunch), config::kDiscordInviteUrl);
  EXPECT_EQ(activity, nlohmann::ordered_json::parse(std::string(R"({
    "details": "En train de farmer 🍅",
    "state": "Dans le menu principal",
    "timestamps": {"start": 1234567},
    "assets": {"large_image": "image_menu", "large_text": "Verdane",
               "small_image": "icone_farmer", "small_text": "Petit fermier"},
    "buttons": [{"label": "Rejoindre le Discord", "url": ")") +
                                                    config::kDiscordInviteUrl + R"("}]})"));
}

// --- Frames -------------------------------------------------------------------

std::string bytes(std::initializer_list<int> values) {
  std::string out;
  // Each int is narrowed to char, so values from 128 to 255, such as 0xF8 or 0xFF, become the
  // matching raw byte.
  for (int v : values) out.push_back(static_cast<char>(v));
  return out;
}

// The header is eight bytes: the opcode, then the JSON length, each a 32-bit little-endian
// integer. The JSON follows. For example, 0x0102 payload bytes give the length bytes 02 01 00 00,
// and "é" is two UTF-8 bytes.
TEST(Frame, EncodesLittleEndianHeaderThenJson) {
  struct Case {
    Opcode opcode;
    std::string json;
    std::string expected;
  };
  const std::vector<Case> cases{
      {Opcode::kHandshake, "{}", bytes({0, 0, 0, 0, 2, 0, 0, 0}) + "{}"},
      {Opcode::kFrame, "", bytes({1, 0, 0, 0, 0, 0, 0, 0})},
      {Opcode::kClose, std::string(0x0102, 'x'), bytes({2, 0, 0, 0, 0x02, 0x01, 0, 0}) + std::string(0x0102, 'x')},
      {Opcode::kFrame, "é", bytes({1, 0, 0, 0, 2, 0, 0, 0}) + "é"},  // length in bytes, not characters
  };
  for (const auto& c : cases) {
    const auto frame = encode_frame(c.opcode, c.json);
    ASSERT_TRUE(frame.ok()) << frame.error();
    EXPECT_EQ(frame.value(), c.expected) << c.json.size();
  }
}

// kMaxFrameSize bounds header and JSON together. 65536 - 8 = 65528 JSON bytes encode, while one
// more gives a 65537-byte frame and an error. The header decoder applies the same bound: it
// accepts a length of 0xFFF8 = 65528 but not 0xFFF9 or 0xFFFFFFFF.
TEST(Frame, RefusesMoreThan64KiB) {
  EXPECT_TRUE(encode_frame(Opcode::kFrame, std::string(kMaxFrameSize - kFrameHeaderSize, 'x')).ok());
  const auto too_big = encode_frame(Opcode::kFrame, std::string(kMaxFrameSize - kFrameHeaderSize + 1, 'x'));
  ASSERT_FALSE(too_big.ok());
  EXPECT_EQ(too_big.error(), "trame trop grande : 65537 octets (65536 au plus)");

  EXPECT_TRUE(decode_frame_header(bytes({1, 0, 0, 0, 0xF8, 0xFF, 0, 0})).ok());  // 65528 + 8
  EXPECT_FALSE(decode_frame_header(bytes({1, 0, 0, 0, 0xF9, 0xFF, 0, 0})).ok());
  EXPECT_FALSE(decode_frame_header(bytes({1, 0, 0, 0, 0xFF, 0xFF, 0xFF, 0xFF})).ok());
}

TEST(Frame, DecodesHeader) {
  // Both fields are read little-endian: bytes 04 03 02 01 give 0x01020304, and 10 01 00 00 give
  // 0x0110. An opcode outside the known ones still decodes. Seven bytes are too short for a header
  // and fail.
  const auto header = decode_frame_header(bytes({0x04, 0x03, 0x02, 0x01, 0x10, 0x01, 0, 0}));
  ASSERT_TRUE(header.ok());
  EXPECT_EQ(header.value(), (FrameHeader{0x01020304, 0x0110}));
  EXPECT_FALSE(decode_frame_header(bytes({1, 0, 0, 0, 0, 0, 0})).ok());
}

// On an incomplete prefix, decode_frame succeeds with no frame, meaning wait for more bytes. Once
// a whole frame is present it returns the frame and the bytes it used, and the caller slices that
// many off before decoding the next frame.
TEST(Frame, DecodesFramesFromAStream) {
  const std::string first = encode_frame(Opcode::kFrame, R"({"evt":"READY"})").value();
  const std::string second = encode_frame(Opcode::kClose, R"({"code":4000})").value();
  const std::string stream = first + second;

  // Every cut from zero up to one byte short of the first frame, covering both a partial header
  // and partial JSON.
  for (std::size_t cut = 0; cut < first.size(); ++cut) {
    const auto partial = decode_frame(std::string_view(stream).substr(0, cut));
    ASSERT_TRUE(partial.ok());
    EXPECT_FALSE(partial.value().has_value()) << cut;
  }
  const auto one = decode_frame(stream);
  ASSERT_TRUE(one.ok() && one.value());
  EXPECT_EQ(one.value()->frame, (Frame{1, R"({"evt":"READY"})"}));
  EXPECT_EQ(one.value()->size, first.size());
  const auto two = decode_frame(std::string_view(stream).substr(one.value()->size));
  ASSERT_TRUE(two.ok() && two.value());
  EXPECT_EQ(two.value()->frame, (Frame{2, R"({"code":4000})"}));

  // The length is refused from the header alone, before any payload arrives, instead of being
  // reported as incomplete.
  EXPECT_FALSE(decode_frame(bytes({1, 0, 0, 0, 0, 0, 1, 0})).ok());  // announces 64 KiB of JSON
}

// --- Socket discovery ---------------------------------------------------------

EnvLookup environment(std::map<std::string, std::string> values) {
  // The lookup owns its own copy of the map, and names not in it read as unset.
  return [values = std::move(values)](const std::string& name) -> std::optional<std::string> {
    const auto found = values.find(name);
    if (found == values.end()) return std::nullopt;
    return found->second;
  };
}

// The directory must already end in a slash. For the plain, app/com.discordapp.Discord and
// snap.discord subfolders in turn, it yields discord-ipc-0 through discord-ipc-9, 30 paths in all.
std::vector<std::string> sockets_in(const std::string& directory) {
  std::vector<std::string> paths;
  for (const char* sub : {"", "app/com.discordapp.Discord/", "snap.discord/"}) {
    for (int i = 0; i < 10; ++i) paths.push_back(directory + sub + "discord-ipc-" + std::to_string(i));
  }
  return paths;
}

std::vector<std::string> concat(std::initializer_list<std::vector<std::string>> parts) {
  std::vector<std::string> all;
  for (const auto& part : parts) all.insert(all.end(), part.begin(), part.end());
  return all;
}

struct DiscoveryCase {
  const char* name;
  std::map<std::string, std::string> environment;
  std::vector<std::string> expected;
};

class Discovery : public ::testing::TestWithParam<DiscoveryCase> {};

TEST_P(Discovery, ListsCandidatesInOrder) {
  EXPECT_EQ(discord_socket_candidates(environment(GetParam().environment)), GetParam().expected);
}

// Directories come from XDG_RUNTIME_DIR, TMPDIR, TMP and TEMP in that order, whatever order the
// map holds them in, with /tmp after them. Empty values are skipped and trailing slashes are cut
// to one. A directory named twice, as /tmp and /tmp/, contributes its candidates once. The root
// stays /.
INSTANTIATE_TEST_SUITE_P(
    Cases, Discovery,
    ::testing::Values(DiscoveryCase{"nothing_set", {}, sockets_in("/tmp/")},
                      DiscoveryCase{"runtime_dir_first",
                                    {{"XDG_RUNTIME_DIR", "/run/user/1000"}},
                                    concat({sockets_in("/run/user/1000/"), sockets_in("/tmp/")})},
                      DiscoveryCase{"all_in_order",
                                    {{"TEMP", "/d"}, {"TMP", "/c"}, {"TMPDIR", "/b"}, {"XDG_RUNTIME_DIR", "/a"}},
                                    concat({sockets_in("/a/"), sockets_in("/b/"), sockets_in("/c/"), sockets_in("/d/"),
                                            sockets_in("/tmp/")})},
                      DiscoveryCase{"empty_skipped_and_slashes_trimmed",
                                    {{"XDG_RUNTIME_DIR", ""}, {"TMPDIR", "/var/tmp//"}},
                                    concat({sockets_in("/var/tmp/"), sockets_in("/tmp/")})},
                      DiscoveryCase{"duplicates_once", {{"TMPDIR", "/tmp"}, {"TMP", "/tmp/"}}, sockets_in("/tmp/")},
                      DiscoveryCase{
                          "root", {{"XDG_RUNTIME_DIR", "/"}}, concat({sockets_in("/"), sockets_in("/tmp/")})}),
    [](const auto& info) { return name_of(info.param.name); });

// The existence test filters the candidate list, and candidate order is kept rather than the set's
// order. The runtime directory comes before /tmp. Within one directory, plain sockets come before
// the app subfolder whatever their index. A path that is not a candidate, such as
// /elsewhere/discord-ipc-0, is never returned.
TEST(Discovery, KeepsOnlyExistingInOrder) {
  const std::set<std::string> present{"/tmp/snap.discord/discord-ipc-0", "/run/u/discord-ipc-7",
                                      "/run/u/app/com.discordapp.Discord/discord-ipc-2", "/elsewhere/discord-ipc-0"};
  const auto found = find_discord_sockets(environment({{"XDG_RUNTIME_DIR", "/run/u"}}),
                                          [&](const std::string& path) { return present.contains(path); });
  EXPECT_EQ(found, (std::vector<std::string>{"/run/u/discord-ipc-7", "/run/u/app/com.discordapp.Discord/discord-ipc-2",
                                             "/tmp/snap.discord/discord-ipc-0"}));
  EXPECT_TRUE(find_discord_sockets(environment({}), [](const std::string&) { return false; }).empty());
}

// This changes the real process environment, so it uses variable names that no other test reads.
// It also shows is_own_socket is false for a directory and for a path that does not exist.
TEST(Discovery, ReadsTheProcessEnvironment) {
  setenv("VERDANE_PRESENCE_TEST_VAR", "v", 1);
  unsetenv("VERDANE_PRESENCE_TEST_UNSET");
  const EnvLookup lookup = process_environment();
  EXPECT_EQ(lookup("VERDANE_PRESENCE_TEST_VAR"), std::optional<std::string>("v"));
  EXPECT_EQ(lookup("VERDANE_PRESENCE_TEST_UNSET"), std::nullopt);
  EXPECT_FALSE(is_own_socket("/"));
  EXPECT_FALSE(is_own_socket("/nonexistent/discord-ipc-0"));
}

// --- Nonces -------------------------------------------------------------------

TEST(Uuid, SetsVersionAndVariantBits) {
  UuidBytes zeros{};
  UuidBytes ones;
  ones.fill(0xFF);
  UuidBytes counting;
  for (std::size_t i = 0; i < counting.size(); ++i) counting[i] = static_cast<std::uint8_t>(i * 17);
  // The version nibble is forced to 4 and the top two bits of the variant byte to 10; the other
  // bits are kept. All zeros give 4000-8000 and all ones give 4fff-bfff. The counting bytes show
  // the order: 0x66 becomes 0x46, while 0x88 already fits and stays.
  EXPECT_EQ(format_uuid_v4(zeros), "00000000-0000-4000-8000-000000000000");
  EXPECT_EQ(format_uuid_v4(ones), "ffffffff-ffff-4fff-bfff-ffffffffffff");
  EXPECT_EQ(format_uuid_v4(counting), "00112233-4455-4677-8899-aabbccddeeff");
}

TEST(Uuid, RandomOnesAreVersion4AndDistinct) {
  std::set<std::string> seen;
  std::set<char> variant_digits;
  for (int i = 0; i < 1000; ++i) {
    const auto uuid = random_uuid_v4();
    ASSERT_TRUE(uuid.ok()) << uuid.error();
    ASSERT_TRUE(testing::is_uuid_v4_text(uuid.value())) << uuid.value();
    seen.insert(uuid.value());
    // Index 19 is the first digit of the fourth group, the variant digit, which can only be 8, 9,
    // a or b. Seeing all four shows the bits next to the fixed ones vary.
    variant_digits.insert(uuid.value()[19]);
  }
  EXPECT_EQ(seen.size(), 1000u);
  EXPECT_EQ(variant_digits.size(), 4u);  // the random bits around the fixed ones vary
}

// --- RPC messages -------------------------------------------------------------

TEST(RpcMessage, Handshake) {
  // The output is compact JSON with v set to 1 and the client id kept as a string, so a long id
  // keeps every digit.
  EXPECT_EQ(handshake_message("1183459024358563840"), R"({"v":1,"client_id":"1183459024358563840"})");
}

TEST(RpcMessage, SetActivity) {
  const nlohmann::ordered_json activity = {{"state", "s"}, {"timestamps", {{"start", 5}}}};
  // Members come out in a fixed order: cmd, then args with pid before activity, then nonce. The
  // activity keeps its own insertion order because it is ordered_json.
  EXPECT_EQ(set_activity_message(4242, activity, "6f1c0d5e-0000-4000-8000-000000000001"),
            R"({"cmd":"SET_ACTIVITY","args":{"pid":4242,"activity":{"state":"s","timestamps":{"start":5}}},)"
            R"("nonce":"6f1c0d5e-0000-4000-8000-000000000001"})");
}

TEST(RpcMessage, InvalidUtf8IsReplacedNotThrown) {
  // The literal is split so that b is not read as part of the \xff escape.
  const nlohmann::ordered_json activity = {{"details", std::string("a\xff"
                                                                   "b")}};
  // 0xFF is not valid UTF-8, and it is written as U+FFFD, the bytes EF BF BD. nlohmann's default
  // dump would throw on this text.
  EXPECT_EQ(to_wire_text(activity),
            "{\"details\":\"a\xEF\xBF\xBD"
            "b\"}");
}

}  // namespace
}  // namespace verdane::presence
