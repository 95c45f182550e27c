/*
 * Keeps the ipc_send channels and the checks that gate links and new windows. ChannelTable stores
 * its handlers in a vector searched linearly, so add relies on find to reject duplicates, and
 * dispatch hands back the matched handler's result unchanged. plan_window checks the path, then
 * width and height through window_side, and returns the first error it meets.
 */
#include "bridge/channels.h"

#include <cmath>
#include <utility>

namespace verdane::bridge {

Status ChannelTable::add(std::string name, ChannelHandler handler) {
  if (find(name) != nullptr) return Error{"canal déjà enregistré : " + name};
  channels_.emplace_back(std::move(name), std::move(handler));
  return ok_status();
}

const ChannelHandler* ChannelTable::find(std::string_view name) const {
  for (const auto& [text, handler] : channels_) {
    // The pointer aims into channels_, so an add that grows the vector invalidates it.
    if (text == name) return &handler;
  }
  return nullptr;
}

Result<nlohmann::json> ChannelTable::dispatch(const Caller& caller, std::string_view name,
                                              const nlohmann::json& payload) const {
  const ChannelHandler* handler = find(name);
  if (handler == nullptr) return Error{"canal IPC inconnu : " + std::string(name)};
  return (*handler)(caller, payload);
}

Result<std::string> external_link_url(const nlohmann::json& payload) {
  if (!payload.is_string()) return Error{"URL manquante"};
  std::string url = payload.get<std::string>();
  if (!url.starts_with("https://") && !url.starts_with("http://")) return Error{"URL refusée : " + url};
  return url;
}

Result<std::string> intercepted_link_url(const std::string& url) {
  // Unlike external_link_url, this also accepts mailto: and tel:.
  for (std::string_view scheme : {"https://", "http://", "mailto:", "tel:"}) {
    if (url.starts_with(scheme)) return url;
  }
  return Error{"URL refusée : " + url};
}

std::string window_label(const nlohmann::json& name) {
  if (!name.is_string()) return "popup";
  std::string label;
  for (const char c : name.get<std::string>()) {
    const bool keep =
        (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' || c == '-';
    if (keep) label.push_back(c);
  }
  if (label.empty() || label == "main") return "popup";
  return label;
}

namespace {

// A missing size takes the default; a given one must be a usable size.
Result<int> window_side(const nlohmann::json& value, int fallback, const char* key) {
  if (value.is_null()) return fallback;
  const double side = value.get<double>();
  // NaN and infinities fail isfinite, and 0.5 is refused even though it would round to 1.
  if (!std::isfinite(side) || side < 1 || side > kMaxWindowSide) {
    return Error{std::string("open_window : argument « ") + key + " » hors limites"};
  }
  // Halves round away from zero: 799.5 gives 800.
  return static_cast<int>(std::lround(side));
}

}  // namespace

Result<WindowPlan> plan_window(const std::string& path, const nlohmann::json& name, const nlohmann::json& width,
                               const nlohmann::json& height) {
  // Query and fragment are cut only for the check: "a.html?x#y" is tested as "a.html", while the
  // plan keeps the whole path.
  const std::string page = path.substr(0, path.find_first_of("?#"));
  if (page.find("..") != std::string::npos || !page.ends_with(".html")) return Error{"page refusée : " + path};
  auto w = window_side(width, 1200, "width");
  if (!w.ok()) return Error{w.error()};
  auto h = window_side(height, 800, "height");
  if (!h.ok()) return Error{h.error()};
  return WindowPlan{window_label(name), path, w.value(), h.value()};
}

}  // namespace verdane::bridge
