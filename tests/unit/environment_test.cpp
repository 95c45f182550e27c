/*
 * Tests the snap environment repair in three layers. snap_environment_repair turns a variable list
 * into an ordered list of changes, and start_page_from picks the start page. repair_environment
 * applies those changes to the real process environment.
 */
#include "app/environment.h"

#include <gtest/gtest.h>

namespace verdane::app {
namespace {

// One table row. The name becomes the test's suffix, and expected is the exact ordered change
// list, where nullopt means the variable is removed.
struct RepairCase {
  const char* name;
  EnvList environment;
  std::vector<EnvChange> expected;
};

class SnapRepair : public testing::TestWithParam<RepairCase> {};

TEST_P(SnapRepair, ComputesChanges) { EXPECT_EQ(snap_environment_repair(GetParam().environment), GetParam().expected); }

INSTANTIATE_TEST_SUITE_P(
    Cases, SnapRepair,
    testing::Values(
        RepairCase{"empty_value_removes", {{"FOO_VSCODE_SNAP_ORIG", ""}, {"FOO", "x"}}, {{"FOO", std::nullopt}}},
        RepairCase{"value_restores", {{"BAR_VSCODE_SNAP_ORIG", "orig"}, {"BAR", "snap"}}, {{"BAR", "orig"}}},
        RepairCase{"both_kinds",
                   {{"FOO_VSCODE_SNAP_ORIG", ""}, {"BAR_VSCODE_SNAP_ORIG", "b"}},
                   {{"FOO", std::nullopt}, {"BAR", "b"}}},
        RepairCase{"snap_set_changes_nothing",
                   {{"FOO_VSCODE_SNAP_ORIG", ""}, {"BAR_VSCODE_SNAP_ORIG", "b"}, {"SNAP", "/snap/code"}},
                   {}},
        RepairCase{"empty_snap_still_counts_as_set", {{"SNAP", ""}, {"BAR_VSCODE_SNAP_ORIG", "b"}}, {}},
        RepairCase{"bare_suffix_ignored", {{"_VSCODE_SNAP_ORIG", "x"}}, {}},
        RepairCase{"suffix_must_end_the_name", {{"FOO_VSCODE_SNAP_ORIG_X", "x"}}, {}},
        RepairCase{"value_with_equals_kept", {{"GTK_PATH_VSCODE_SNAP_ORIG", "a=b:c"}}, {{"GTK_PATH", "a=b:c"}}}),
    [](const testing::TestParamInfo<RepairCase>& info) { return std::string(info.param.name); });

// A missing page, or a path holding those raw bytes, falls back to index.html; a plain path comes
// back unchanged.
TEST(StartPage, FallsBackToSplash) {
  EXPECT_EQ(start_page_from(std::nullopt), "index.html");
  EXPECT_EQ(start_page_from(std::string("public/login.html")), "public/login.html");
  EXPECT_EQ(start_page_from(std::string("public/\xff\xfe.html")), "index.html");
}

// This test changes the real process environment. SNAP is unset first because, as the table shows,
// any SNAP value, even an empty one, cancels every change.
TEST(RepairEnvironment, AppliesToTheProcess) {
  unsetenv("SNAP");
  setenv("VERDANE_T1_VSCODE_SNAP_ORIG", "", 1);
  setenv("VERDANE_T1", "broken", 1);
  setenv("VERDANE_T2_VSCODE_SNAP_ORIG", "restored", 1);
  ASSERT_TRUE(repair_environment().ok());
  EXPECT_EQ(getenv("VERDANE_T1"), nullptr);
  ASSERT_NE(getenv("VERDANE_T2"), nullptr);
  EXPECT_STREQ(getenv("VERDANE_T2"), "restored");
}

}  // namespace
}  // namespace verdane::app
