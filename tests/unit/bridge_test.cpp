/*
 * Unit tests for the bridge's command and channel checks. A shared CommandTable mirrors the
 * argument shapes the host registers, and parameterized cases run messages through
 * parse_invocation, expecting either success or one exact French error text. Other tests check
 * that command and channel names are unique and matched exactly, that only http and https links
 * pass external_link_url, and that plan_window turns a page path, name and size into a label and
 * dimensions or a refusal. Handlers do nothing, because only validation and lookup are under test.
 */
#include <gtest/gtest.h>

#include "bridge/channels.h"
#include "bridge/commands.h"

namespace verdane::bridge {
namespace {

using nlohmann::json;

// Shared by every entry, so no test depends on what a command actually does.
Result<json> nothing(const Caller& /*caller*/, const json& /*args*/) { return json(nullptr); }

// Commands with the argument shapes the host registers.
const CommandTable& table() {
  // Built on first use; the EXPECT_TRUE inside reports a failed add in whichever test first calls
  // table().
  static const CommandTable commands = [] {
    CommandTable t;
    // Each argument Kind appears at least once (Text, TextOrNull, NumberOrNull, Any, Boolean), so
    // the cases below can reach every type check.
    for (auto& entry : std::vector<CommandEntry>{
             {"app_version", {}, RunsOn::MainThread, nothing},
             {"open_window",
              {{"path", Kind::Text},
               {"name", Kind::TextOrNull},
               {"width", Kind::NumberOrNull},
               {"height", Kind::NumberOrNull}},
              RunsOn::Worker,
              nothing},
             {"ipc_send", {{"channel", Kind::Text}, {"payload", Kind::Any}}, RunsOn::Worker, nothing},
             {"debug_log", {{"level", Kind::Text}, {"message", Kind::Text}}, RunsOn::MainThread, nothing},
             {"voice_permission", {{"enabled", Kind::Boolean}}, RunsOn::MainThread, nothing},
         }) {
      EXPECT_TRUE(t.add(std::move(entry)).ok());
    }
    return t;
  }();
  return commands;
}

// One message and its expected outcome; name becomes the gtest case suffix through the lambda at
// the end of the instantiation.
struct InvocationCase {
  const char* name;
  json message;
  const char* error;  // empty: accepted
};

class Invocations : public testing::TestWithParam<InvocationCase> {};

TEST_P(Invocations, CheckedBeforeRunning) {
  const auto result = parse_invocation(table(), GetParam().message);
  // An empty expected error means acceptance; streaming the error explains why a case meant to
  // pass was refused.
  if (std::string(GetParam().error).empty()) {
    EXPECT_TRUE(result.ok()) << (result.ok() ? "" : result.error());
  } else {
    ASSERT_FALSE(result.ok());
    EXPECT_EQ(result.error(), GetParam().error);
  }
}

// Traced outcomes: a JSON array and a numeric cmd give the same cmd error, so a non-object message
// fails at the cmd check; null args counts as no arguments, but a string args is refused; the text
// "9" fails NumberOrNull instead of being converted; an absent Any payload is accepted, while a
// null Text channel is not.
INSTANTIATE_TEST_SUITE_P(
    Cases, Invocations,
    testing::Values(InvocationCase{"version", {{"cmd", "app_version"}}, ""},
                    InvocationCase{"version_null_args", {{"cmd", "app_version"}, {"args", nullptr}}, ""},
                    InvocationCase{"not_an_object", json::array(), "message du pont invalide : « cmd » texte attendu"},
                    InvocationCase{"cmd_not_text", {{"cmd", 3}}, "message du pont invalide : « cmd » texte attendu"},
                    InvocationCase{"unknown", {{"cmd", "rm_rf"}}, "commande inconnue : rm_rf"},
                    InvocationCase{"args_not_object",
                                   {{"cmd", "app_version"}, {"args", "x"}},
                                   "app_version : les arguments doivent être un objet"},
                    InvocationCase{"missing_path",
                                   {{"cmd", "open_window"}, {"args", json::object()}},
                                   "open_window : argument « path » manquant"},
                    InvocationCase{"path_number",
                                   {{"cmd", "open_window"}, {"args", {{"path", 1}}}},
                                   "open_window : argument « path » invalide (texte attendu)"},
                    InvocationCase{"name_number",
                                   {{"cmd", "open_window"}, {"args", {{"path", "a.html"}, {"name", 2}}}},
                                   "open_window : argument « name » invalide (texte ou null attendu)"},
                    InvocationCase{"width_text",
                                   {{"cmd", "open_window"}, {"args", {{"path", "a.html"}, {"width", "9"}}}},
                                   "open_window : argument « width » invalide (nombre ou null attendu)"},
                    InvocationCase{"nullable_absent", {{"cmd", "open_window"}, {"args", {{"path", "a.html"}}}}, ""},
                    InvocationCase{"payload_absent", {{"cmd", "ipc_send"}, {"args", {{"channel", "close-app"}}}}, ""},
                    InvocationCase{"channel_null",
                                   {{"cmd", "ipc_send"}, {"args", {{"channel", nullptr}}}},
                                   "ipc_send : argument « channel » invalide (texte attendu)"},
                    InvocationCase{"log_message_missing",
                                   {{"cmd", "debug_log"}, {"args", {{"level", "x"}}}},
                                   "debug_log : argument « message » manquant"},
                    InvocationCase{"boolean_missing",
                                   {{"cmd", "voice_permission"}, {"args", json::object()}},
                                   "voice_permission : argument « enabled » manquant"},
                    InvocationCase{"boolean_number",
                                   {{"cmd", "voice_permission"}, {"args", {{"enabled", 1}}}},
                                   "voice_permission : argument « enabled » invalide (booléen attendu)"},
                    InvocationCase{"boolean", {{"cmd", "voice_permission"}, {"args", {{"enabled", false}}}}, ""}),
    [](const testing::TestParamInfo<InvocationCase>& info) { return std::string(info.param.name); });

// Optional arguments that were left out come back present as null, and entry points at the table's
// own entry, the same pointer find returns.
TEST(Invocations, AbsentOptionalArgumentsBecomeNull) {
  const auto result = parse_invocation(table(), {{"cmd", "open_window"}, {"args", {{"path", "public/admin.html"}}}});
  ASSERT_TRUE(result.ok());
  EXPECT_TRUE(result.value().args["name"].is_null());
  EXPECT_TRUE(result.value().args["width"].is_null());
  EXPECT_EQ(result.value().entry, table().find("open_window"));
  // Keys the table does not name never reach the handler.
  const auto extra = parse_invocation(table(), {{"cmd", "app_version"}, {"args", {{"rm", "-rf"}}}});
  ASSERT_TRUE(extra.ok());
  // app_version declares no arguments, so the extra key is dropped and args is an empty object
  // rather than null.
  EXPECT_EQ(extra.value().args, json::object());
}

// The refused duplicate leaves the first entry in place, as its MainThread runs_on shows; lookup
// is case-sensitive.
TEST(Invocations, OneCommandPerName) {
  CommandTable t;
  EXPECT_TRUE(t.add({"a", {}, RunsOn::MainThread, nothing}).ok());
  EXPECT_EQ(t.add({"a", {}, RunsOn::Worker, nothing}).error(), "commande déjà enregistrée : a");
  EXPECT_EQ(t.find("a")->runs_on, RunsOn::MainThread);
  EXPECT_EQ(t.find("A"), nullptr);
}

// The handler receives both caller and payload, so ran becomes main:1. Differing case, a trailing
// space and the empty name all give the unknown-channel error.
TEST(Channels, ExactNamesOnly) {
  ChannelTable channels;
  std::string ran;
  ASSERT_TRUE(channels
                  .add("close-app",
                       [&](const Caller& caller, const json& payload) -> Result<json> {
                         ran = caller.window + ":" + payload.dump();
                         return json(nullptr);
                       })
                  .ok());
  EXPECT_EQ(channels.add("close-app", nothing).error(), "canal déjà enregistré : close-app");
  EXPECT_TRUE(channels.dispatch(Caller{"main"}, "close-app", 1).ok());
  EXPECT_EQ(ran, "main:1");
  for (const char* other : {"Close-App", "close-app ", ""}) {
    EXPECT_EQ(channels.dispatch(Caller{"main"}, other, nullptr).error(), std::string("canal IPC inconnu : ") + other);
  }
}

TEST(Channels, ExternalLinks) {
  EXPECT_EQ(external_link_url("https://x.org/a").value(), "https://x.org/a");
  EXPECT_EQ(external_link_url("http://x.org").value(), "http://x.org");
  EXPECT_EQ(external_link_url(42).error(), "URL manquante");
  EXPECT_EQ(external_link_url(nullptr).error(), "URL manquante");
  EXPECT_EQ(external_link_url("ftp://host/file").error(), "URL refusée : ftp://host/file");
  EXPECT_EQ(external_link_url("HTTPS://x").error(), "URL refusée : HTTPS://x");
  EXPECT_EQ(external_link_url("javascript:alert(1)").error(), "URL refusée : javascript:alert(1)");
  EXPECT_TRUE(intercepted_link_url("mailto:a@b.c").ok());
  EXPECT_TRUE(intercepted_link_url("tel:+331").ok());
  EXPECT_FALSE(intercepted_link_url("file:///etc/passwd").ok());
}

// A w of zero marks a case expected to fail; label_or_error then holds the error text instead of
// the label.
struct WindowCase {
  const char* path;
  json name;
  json width;
  json height;
  const char* label_or_error;
  int w;
  int h;
};

class Windows : public testing::TestWithParam<WindowCase> {};

TEST_P(Windows, Plan) {
  const auto& c = GetParam();
  const auto plan = plan_window(c.path, c.name, c.width, c.height);
  if (c.w == 0) {
    ASSERT_FALSE(plan.ok());
    EXPECT_EQ(plan.error(), c.label_or_error);
    return;
  }
  ASSERT_TRUE(plan.ok()) << plan.error();
  EXPECT_EQ(plan.value().label, c.label_or_error);
  EXPECT_EQ(plan.value().path, c.path);
  EXPECT_EQ(plan.value().width, c.w);
  EXPECT_EQ(plan.value().height, c.h);
}

// Traced cases: a query or fragment after .html is allowed; without a name the label is popup, and
// the names main and !!! also give popup; a b-c_d!é loses its space, ! and é to become ab-c_d;
// missing sizes default to 1200 by 800, and 500.4 becomes 500; .. in the path itself or a
// non-.html page is refused, while .. after ? or # is not; width 0 and height 1e9 are out of
// range.
INSTANTIATE_TEST_SUITE_P(
    Cases, Windows,
    testing::Values(
        WindowCase{"public/admin.html", "AdminPanel", 1200, 800, "AdminPanel", 1200, 800},
        WindowCase{"public/admin.html?tab=1#top", nullptr, nullptr, nullptr, "popup", 1200, 800},
        WindowCase{"public/x.html?a=..", "main", 300, nullptr, "popup", 300, 800},
        WindowCase{"public/x.html", "!!!", nullptr, 500.4, "popup", 1200, 500},
        WindowCase{"public/x.html", "a b-c_d!é", nullptr, nullptr, "ab-c_d", 1200, 800},
        WindowCase{"public/../index.html", nullptr, nullptr, nullptr, "page refusée : public/../index.html", 0, 0},
        WindowCase{"public/script.js", nullptr, nullptr, nullptr, "page refusée : public/script.js", 0, 0},
        WindowCase{"public/a.html#..", nullptr, nullptr, nullptr, "popup", 1200, 800},
        WindowCase{"public/x.html", nullptr, 0, nullptr, "open_window : argument « width » hors limites", 0, 0},
        WindowCase{"public/x.html", nullptr, nullptr, 1e9, "open_window : argument « height » hors limites", 0, 0}));

}  // namespace
}  // namespace verdane::bridge
