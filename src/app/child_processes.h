#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace verdane::app {

// One line of /proc/<pid>/stat, the fields the host needs.
struct ProcStat {
  int pid = 0;
  std::string name;  // the kernel's "comm": at most 15 bytes of the program name
  char state = '?';  // 'Z' once it has exited and waits to be reaped
  int parent = 0;
};

// Reads "pid (name) state ppid ...". The name may hold spaces and
// parentheses; it ends at the last ')'.
std::optional<ProcStat> parse_proc_stat(std::string_view line);

// The running children of `parent` whose name starts with `name_prefix`
// (exited ones waiting to be reaped are left out).
std::vector<int> child_processes(int parent, std::string_view name_prefix);

}  // namespace verdane::app
