// The channels of ipc_send and the rules of open_window. Pure logic.
#pragma once

#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>

#include "bridge/commands.h"
#include "util/result.h"

namespace verdane::bridge {

// A channel's effect; runs on the worker thread of the ipc_send call.
using ChannelHandler = std::function<Result<nlohmann::json>(const Caller& caller, const nlohmann::json& payload)>;

// The channels of ipc_send, filled by the subsystems that own them.
class ChannelTable {
 public:
  // Refuses a second channel of the same name.
  Status add(std::string name, ChannelHandler handler);
  // Exact, case-sensitive match.
  const ChannelHandler* find(std::string_view name) const;
  // Runs the channel, or "canal IPC inconnu : " + name.
  Result<nlohmann::json> dispatch(const Caller& caller, std::string_view name, const nlohmann::json& payload) const;

 private:
  std::vector<std::pair<std::string, ChannelHandler>> channels_;
};

// The URL of open-external-link: a text starting with "https://" or "http://".
Result<std::string> external_link_url(const nlohmann::json& payload);

// A link the page's link interceptor hands to the desktop: http, https,
// mailto or tel.
Result<std::string> intercepted_link_url(const std::string& url);

struct WindowPlan {
  std::string label;
  std::string path;  // with its query and fragment
  int width = 1200;
  int height = 800;
};

inline constexpr int kMaxWindowSide = 16384;

// Refuses paths with ".." or not ending in ".html" (before any ? or #) with
// "page refusée : " + path. The label keeps the ASCII letters, digits, "_"
// and "-" of the name; "popup" when nothing is left or it would be "main".
Result<WindowPlan> plan_window(const std::string& path, const nlohmann::json& name, const nlohmann::json& width,
                               const nlohmann::json& height);

std::string window_label(const nlohmann::json& name);

}  // namespace verdane::bridge
