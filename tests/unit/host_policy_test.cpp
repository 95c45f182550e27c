// Where app windows may go, what pages may load, which permissions they get.
#include <gtest/gtest.h>

#include "app/media_permission.h"
#include "app/navigation_policy.h"
#include "store/content_policy.h"

namespace verdane {
namespace {

using app::Navigation;

TEST(NavigationPolicy, TopLevelNavigations) {
  const std::vector<std::pair<const char*, Navigation>> cases = {
      {"verdane://localhost/index.html", Navigation::kAllow},
      {"verdane://localhost/public/login.html?x=1#y", Navigation::kAllow},
      {"about:blank", Navigation::kAllow},
      {"about:srcdoc", Navigation::kAllow},
      {"https://example.org/", Navigation::kOpenExternally},
      {"http://127.0.0.1:6660/forum", Navigation::kOpenExternally},
      {"verdane://localhost.evil.org/x.html", Navigation::kRefuse},
      {"verdane://localhost@evil/x.html", Navigation::kRefuse},
      {"verdane://localhost:8080/x.html", Navigation::kRefuse},
      {"verdane://other/x.html", Navigation::kRefuse},
      {"data:text/html,<script>x</script>", Navigation::kRefuse},
      {"file:///etc/passwd", Navigation::kRefuse},
      {"javascript:alert(1)", Navigation::kRefuse},
      {"ftp://host/file", Navigation::kRefuse},
      {"HTTPS://example.org/", Navigation::kRefuse},
      {"about:config", Navigation::kRefuse},
      {"blob:verdane://localhost/1234", Navigation::kRefuse},
      {"", Navigation::kRefuse},
  };
  // Streaming the URI into the failure message names the failing row.
  for (const auto& [uri, verdict] : cases) EXPECT_EQ(app::decide_navigation(uri), verdict) << uri;
}

// A new window is never opened in the app. An http(s) target opens externally only when the opener
// is an app page; app targets, data URLs, and foreign or empty openers are refused.
TEST(NavigationPolicy, NewWindowsAtMostOpenTheBrowser) {
  EXPECT_EQ(app::decide_new_window("https://example.org/", "verdane://localhost/public/index.html"),
            Navigation::kOpenExternally);
  EXPECT_EQ(app::decide_new_window("verdane://localhost/public/admin.html", "verdane://localhost/public/index.html"),
            Navigation::kRefuse);
  EXPECT_EQ(app::decide_new_window("https://example.org/", "https://elsewhere.org/"), Navigation::kRefuse);
  EXPECT_EQ(app::decide_new_window("https://example.org/", ""), Navigation::kRefuse);
  EXPECT_EQ(app::decide_new_window("data:text/html,x", "verdane://localhost/index.html"), Navigation::kRefuse);
}

// Only the microphone is ever granted, and only when the voice flag is true and the page is on the
// exact app origin; a lookalike host is refused.
TEST(MediaPermission, MicrophoneOnlyForAppPagesWithVoiceOn) {
  using app::PermissionKind;
  const char* app_page = "verdane://localhost/public/index.html";
  EXPECT_TRUE(app::grant_permission(PermissionKind::kMicrophone, app_page, true));
  EXPECT_FALSE(app::grant_permission(PermissionKind::kMicrophone, app_page, false));
  EXPECT_FALSE(app::grant_permission(PermissionKind::kMicrophone, "https://example.org/", true));
  EXPECT_FALSE(app::grant_permission(PermissionKind::kMicrophone, "verdane://localhost.evil/", true));
  EXPECT_FALSE(app::grant_permission(PermissionKind::kCamera, app_page, true));
  EXPECT_FALSE(app::grant_permission(PermissionKind::kOther, app_page, true));
}

// The game server host gets every port under four schemes in connect-src and media-src. The media
// server URL contributes only its scheme, host and port, with its path dropped.
TEST(ContentPolicy, AppOriginGameServerAndMediaServerOnly) {
  const std::string policy = store::content_security_policy("127.0.0.5", "http://127.0.0.1:40123/abcdef");
  for (const char* part : {
           "default-src 'self' verdane://localhost;",
           "connect-src 'self' verdane://localhost data: blob: http://127.0.0.5:* https://127.0.0.5:* ws://127.0.0.5:* "
           "wss://127.0.0.5:* http://127.0.0.1:40123;",
           "media-src 'self' verdane://localhost data: blob: http://127.0.0.5:* https://127.0.0.5:* ws://127.0.0.5:* "
           "wss://127.0.0.5:* http://127.0.0.1:40123;",
           "frame-src 'self' verdane://localhost;",
           "object-src 'none';",
       }) {
    // The whole policy is printed on failure so the missing piece can be seen in context.
    EXPECT_NE(policy.find(part), std::string::npos) << part << "\n" << policy;
  }
  // A host that could smuggle a directive or a source list is left out.
  for (const char* bad : {"a;script-src *", "x y", "", "a'b"}) {
    // For each bad host, connect-src must end right after the fixed sources, showing that no host
    // source was appended and no injected directive got through.
    const std::string other = store::content_security_policy(bad, "");
    EXPECT_EQ(other.find("script-src *"), std::string::npos) << bad;
    EXPECT_NE(other.find("connect-src 'self' verdane://localhost data: blob:;"), std::string::npos) << other;
  }
}

}  // namespace
}  // namespace verdane
