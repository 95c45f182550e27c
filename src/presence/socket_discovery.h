// Where the Discord desktop client listens: discord-ipc-0 … discord-ipc-9 in
// the runtime directory or a temporary directory, directly or in the folder
// of a Flatpak or Snap installation.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace verdane::presence {

using EnvLookup = std::function<std::optional<std::string>(const std::string& name)>;
using PathExists = std::function<bool(const std::string& path)>;

// Every place to look, in order, without duplicates: XDG_RUNTIME_DIR, TMPDIR,
// TMP, TEMP (unset or empty ones skipped), then /tmp; in each the folder
// itself, app/com.discordapp.Discord/ and snap.discord/; in each the sockets
// 0 to 9.
std::vector<std::string> discord_socket_candidates(const EnvLookup& environment);

// The candidates that exist, in the same order.
std::vector<std::string> find_discord_sockets(const EnvLookup& environment, const PathExists& exists);

// The process environment, read when called.
EnvLookup process_environment();

// True when `path` itself (not a symbolic link) is a Unix-domain socket
// owned by the current user: another user's process listening in a shared
// temporary folder never receives the player's activity.
bool is_own_socket(const std::string& path);

}  // namespace verdane::presence
