/*
 * Tests the parser for /proc stat lines and child_processes, which lists a parent's child pids
 * whose name matches. The parser cases pin down the format: pid, then the name in parentheses, a
 * one-letter state and the parent pid, with malformed lines giving nullopt. The second test forks
 * a real child held open by a pipe, so it can check that the child is found while running and
 * dropped once it has exited, before it is reaped.
 */
#include "app/child_processes.h"

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>
#include <string>
#include <vector>

namespace verdane::app {
namespace {

TEST(ProcStat, ReadsPidNameStateAndParent) {
  struct Case {
    const char* line;
    std::optional<ProcStat> expected;
  };
  // The nullopt cases: an empty line, no parentheses, a non-numeric pid, no parent field, a
  // non-numeric parent, and no space after ')'.
  const Case cases[] = {
      {"4242 (WebKitNetworkPr) S 4200 4242 4200 0 -1 4194560 1570", ProcStat{4242, "WebKitNetworkPr", 'S', 4200}},
      // Names may hold spaces and parentheses: they end at the last ')'.
      {"17 (a (b) c) R 1 17 17", ProcStat{17, "a (b) c", 'R', 1}},
      {"9 () Z 3 0", ProcStat{9, "", 'Z', 3}},
      {"", std::nullopt},
      {"12 WebKit S 1", std::nullopt},
      {"x (name) S 1", std::nullopt},
      {"12 (name) S", std::nullopt},
      {"12 (name) S -", std::nullopt},
      {"12 (name)S 1", std::nullopt},
  };
  for (const auto& [line, expected] : cases) {
    SCOPED_TRACE(line);
    const auto stat = parse_proc_stat(line);
    ASSERT_EQ(stat.has_value(), expected.has_value());
    if (!stat) continue;
    EXPECT_EQ(stat->pid, expected->pid);
    EXPECT_EQ(stat->name, expected->name);
    EXPECT_EQ(stat->state, expected->state);
    EXPECT_EQ(stat->parent, expected->parent);
  }
}

TEST(ChildProcesses, FindsARunningChildByNameAndNotOnceItHasExited) {
  int to_child[2];
  ASSERT_EQ(pipe(to_child), 0);
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  // The child blocks on the pipe until the parent writes, staying alive for the first lookup;
  // _exit skips the forked copy's gtest teardown.
  if (child == 0) {
    // Waits for the parent's word, then leaves.
    char byte = 0;
    close(to_child[1]);
    const ssize_t got = read(to_child[0], &byte, 1);
    _exit(got == 1 ? 0 : 1);
  }
  close(to_child[0]);
  // The child keeps the test's own name.
  std::string own_line;
  // A forked child inherits the parent's name, so our own stat line supplies the name to search
  // for.
  std::ifstream own_stat("/proc/self/stat");
  std::getline(own_stat, own_line);
  const auto self = parse_proc_stat(own_line);
  ASSERT_TRUE(self.has_value());
  EXPECT_EQ(child_processes(getpid(), self->name), std::vector<int>{child});
  EXPECT_TRUE(child_processes(getpid(), "no-such-program").empty());

  ASSERT_EQ(write(to_child[1], "x", 1), 1);
  close(to_child[1]);
  // Exited but not yet reaped: no longer counted.
  for (int i = 0; i < 200 && !child_processes(getpid(), self->name).empty(); ++i) usleep(10 * 1000);
  EXPECT_TRUE(child_processes(getpid(), self->name).empty());
  int status = 0;
  // Reaping only after the check means the child was still unreaped while it was not listed;
  // status 0 confirms it read the byte.
  ASSERT_EQ(waitpid(child, &status, 0), child);
  EXPECT_EQ(WEXITSTATUS(status), 0);
}

}  // namespace
}  // namespace verdane::app
