#include <gtest/gtest.h>

#include "bridge/channels.h"
#include "bridge/commands.h"

namespace verdane::bridge {
namespace {

using nlohmann::json;

struct InvocationCase {
  const char* name;
  json message;
  const char* error;  // empty: accepted
};

class Invocations : public testing::TestWithParam<InvocationCase> {};

TEST_P(Invocations, CheckedBeforeRunning) {
  const auto result = parse_invocation(GetParam().message);
  if (std::string(GetParam().error).empty()) {
    EXPECT_TRUE(result.ok()) << (result.ok() ? "" : result.error());
  } else {
    ASSERT_FALSE(result.ok());
    EXPECT_EQ(result.error(), GetParam().error);
  }
}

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
                                   "debug_log : argument « message » manquant"}),
    [](const testing::TestParamInfo<InvocationCase>& info) { return std::string(info.param.name); });

TEST(Invocations, AbsentOptionalArgumentsBecomeNull) {
  const auto result = parse_invocation({{"cmd", "open_window"}, {"args", {{"path", "public/admin.html"}}}});
  ASSERT_TRUE(result.ok());
  EXPECT_TRUE(result.value().args["name"].is_null());
  EXPECT_TRUE(result.value().args["width"].is_null());
  EXPECT_TRUE(runs_on_worker(result.value().command));
  EXPECT_FALSE(runs_on_worker(Command::AppVersion));
}

TEST(Channels, ExactNamesOnly) {
  EXPECT_EQ(parse_channel("close-app"), Channel::CloseApp);
  EXPECT_EQ(parse_channel("update-rich-presence"), Channel::UpdateRichPresence);
  EXPECT_FALSE(parse_channel("Close-App").has_value());
  EXPECT_FALSE(parse_channel("close-app ").has_value());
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
