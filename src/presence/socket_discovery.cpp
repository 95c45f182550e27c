/*
 * Lists where Discord's IPC sockets may be and keeps those that pass an existence check.
 * Candidates come from the runtime and temporary directory variables, then /tmp, each with three
 * subfolders and ten numbered sockets. The order matters because DiscordConnection::open uses the
 * first one that connects.
 */
#include "presence/socket_discovery.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cstdlib>

namespace verdane::presence {

namespace {

constexpr std::array<const char*, 4> kDirectoryVariables{"XDG_RUNTIME_DIR", "TMPDIR", "TMP", "TEMP"};
constexpr std::array<const char*, 3> kSubFolders{"", "app/com.discordapp.Discord/", "snap.discord/"};
constexpr int kSocketCount = 10;

// Called only with non-empty text. Trailing slashes are trimmed to one, so "/tmp//" gives "/tmp/"
// and "/" stays "/".
std::string with_trailing_slash(std::string directory) {
  while (directory.size() > 1 && directory.back() == '/') directory.pop_back();
  if (directory.back() != '/') directory.push_back('/');
  return directory;
}

}  // namespace

std::vector<std::string> discord_socket_candidates(const EnvLookup& environment) {
  std::vector<std::string> directories;
  for (const char* name : kDirectoryVariables) {
    const auto value = environment(name);
    if (value && !value->empty()) directories.push_back(with_trailing_slash(*value));
  }
  directories.emplace_back("/tmp/");

  std::vector<std::string> candidates;
  for (const auto& directory : directories) {
    for (const char* sub_folder : kSubFolders) {
      for (int i = 0; i < kSocketCount; ++i) {
        std::string path = directory + sub_folder + "discord-ipc-" + std::to_string(i);
        // Keeps the first of any duplicate, for example when TMPDIR is set to /tmp, so each path
        // is tried once.
        if (std::find(candidates.begin(), candidates.end(), path) == candidates.end()) {
          candidates.push_back(std::move(path));
        }
      }
    }
  }
  return candidates;
}

std::vector<std::string> find_discord_sockets(const EnvLookup& environment, const PathExists& exists) {
  std::vector<std::string> found;
  for (auto& path : discord_socket_candidates(environment)) {
    if (exists(path)) found.push_back(std::move(path));
  }
  return found;
}

EnvLookup process_environment() {
  return [](const std::string& name) -> std::optional<std::string> {
    const char* value = std::getenv(name.c_str());
    if (value == nullptr) return std::nullopt;
    // Copied, so the text does not depend on later changes to the environment.
    return std::string(value);
  };
}

bool is_own_socket(const std::string& path) {
  // lstat: a link planted in a shared folder (/tmp) pointing at another
  // socket is not followed.
  struct stat info {};
  // A socket created by another user is rejected here, as well as by check_peer after connecting.
  return ::lstat(path.c_str(), &info) == 0 && S_ISSOCK(info.st_mode) && info.st_uid == ::geteuid();
}

}  // namespace verdane::presence
