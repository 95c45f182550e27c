/*
 * Tests how relaunch_target picks the path to start again. A non-empty AppImage path wins over the
 * running executable. Otherwise the executable path is used, with a trailing " (deleted)" removed.
 */
#include "app/relaunch_target.h"

#include <gtest/gtest.h>

namespace verdane::app {
namespace {

TEST(RelaunchTarget, PrefersTheAppImageFile) {
  EXPECT_EQ(relaunch_target(std::string_view("/home/u/Verdane.AppImage"), "/tmp/.mount_Verd1/usr/bin/verdane"),
            "/home/u/Verdane.AppImage");
}

TEST(RelaunchTarget, UsesTheExecutableEvenAfterItWasReplaced) {
  EXPECT_EQ(relaunch_target(std::nullopt, "/usr/bin/verdane"), "/usr/bin/verdane");
  EXPECT_EQ(relaunch_target(std::nullopt, "/usr/bin/verdane (deleted)"), "/usr/bin/verdane");
  // An empty AppImage value counts as absent.
  EXPECT_EQ(relaunch_target(std::string_view(""), "/opt/verdane/verdane (deleted)"), "/opt/verdane/verdane");
}

}  // namespace
}  // namespace verdane::app
