/*
 * Lists a process's live children by scanning /proc: each numeric directory's stat line is parsed
 * into pid, name, state and parent, and child_processes keeps the non-zombie entries whose parent
 * matches and whose name starts with the given prefix. Application::close_web_content polls it
 * with its own pid and "WebKitNetwork" to wait for the network process to exit.
 */
#include "app/child_processes.h"

#include <charconv>
#include <filesystem>
#include <fstream>
#include <system_error>

namespace verdane::app {

namespace {

std::optional<int> parse_int(std::string_view text) {
  int value = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  // The whole text must be digits, so "", "12a" and values too large for int all yield no value.
  if (error != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return value;
}

}  // namespace

std::optional<ProcStat> parse_proc_stat(std::string_view line) {
  const auto open = line.find(" (");
  const auto close = line.rfind(')');
  // The name runs from after " (" to the last ')', so a ')' inside the name does not end it early;
  // a last ')' before the name's start rejects the line.
  if (open == std::string_view::npos || close == std::string_view::npos || close < open + 2) return std::nullopt;
  const auto pid = parse_int(line.substr(0, open));
  // After the name: " S 1234 ..." (state, then the parent's pid).
  std::string_view rest = line.substr(close + 1);
  // "1234 (WebKitNetworkPr) S 1000 ..." leaves " S 1000 ...": position 1 is the state 'S' and the
  // parent 1000 is read up to the next space.
  if (rest.size() < 5 || rest[0] != ' ' || rest[2] != ' ') return std::nullopt;
  const char state = rest[1];
  rest.remove_prefix(3);
  const auto parent = parse_int(rest.substr(0, rest.find(' ')));
  if (!pid || !parent) return std::nullopt;
  return ProcStat{
      .pid = *pid, .name = std::string(line.substr(open + 2, close - open - 2)), .state = state, .parent = *parent};
}

std::vector<int> child_processes(int parent, std::string_view name_prefix) {
  std::vector<int> found;
  std::error_code error;
  // Passing an error code means an unreadable /proc gives an empty list instead of an exception.
  for (const auto& entry : std::filesystem::directory_iterator("/proc", error)) {
    const std::string name = entry.path().filename().string();
    // Non-numeric entries such as "self" are not processes and are skipped.
    if (!parse_int(name)) continue;
    std::ifstream file(entry.path() / "stat");
    std::string line;
    if (!std::getline(file, line)) continue;  // gone meanwhile
    const auto stat = parse_proc_stat(line);
    if (stat && stat->parent == parent && stat->state != 'Z' && stat->name.starts_with(name_prefix))
      found.push_back(stat->pid);
  }
  return found;
}

}  // namespace verdane::app
