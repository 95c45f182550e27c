// The host commands and channels of app windows.
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include "app/config.h"
#include "app/link_opener.h"
#include "bridge/host_bridge.h"
#include "util/main_thread.h"

namespace verdane::bridge {
namespace {

using nlohmann::json;

// Maps success to the JSON null a page receives, and a failure to the same error text.
Result<json> as_result(const Status& status) {
  if (!status.ok()) return Error{status.error()};
  return json(nullptr);
}

Result<json> toggle_devtools(app::Application& app, const std::string& label) {
  app::AppWindow* window = app.find_window(label);
  if (window == nullptr) return Error{"fenêtre introuvable : " + label};
  WebKitWebInspector* inspector = webkit_web_view_get_inspector(window->view());
  // A non-null inspector view is taken to mean the inspector is open, so each call flips between
  // close and show.
  if (webkit_web_inspector_get_web_view(inspector) != nullptr) {
    webkit_web_inspector_close(inspector);
  } else {
    webkit_web_inspector_show(inspector);
  }
  return json(nullptr);
}

// Worker thread: the window is looked up and changed on the main thread.
Result<json> set_fullscreen(app::Application& app, const std::string& label, bool fullscreen) {
  return as_result(run_on_main([&]() -> Status {
    app::AppWindow* window = app.find_window(label);
    if (window == nullptr) return Error{"fenêtre introuvable : " + label};
    if (fullscreen) {
      gtk_window_fullscreen(window->gtk_window());
    } else {
      gtk_window_unfullscreen(window->gtk_window());
    }
    return ok_status();
  }));
}

Result<json> open_window(app::Application& app, const json& args) {
  // parse_invocation has checked these: path is a string, name is text or null, and width and
  // height are numbers or null.
  auto plan = plan_window(args["path"].get<std::string>(), args["name"], args["width"], args["height"]);
  if (!plan.ok()) return Error{plan.error()};
  // Planning stays on the worker; only the window lookup and creation go to the main thread.
  return run_on_main([&]() -> Result<json> {
    // A window already under that label is only raised, and the new path and size are ignored, so
    // two calls named "shop" give one window.
    if (app::AppWindow* existing = app.find_window(plan.value().label)) {
      existing->present();
      return json(nullptr);
    }
    app::WindowSpec layout{plan.value().label, plan.value().path, plan.value().width, plan.value().height,
                           std::nullopt};
    auto created = app.create_window(layout);
    if (!created.ok()) return Error{created.error()};
    return json(nullptr);
  });
}

}  // namespace

// Commands are registered before channels; the handlers keep app and the channel table by
// reference, so both must outlive every call.
Status register_window_commands(HostBridge& bridge) {
  app::Application& app = bridge.app();
  // ipc_send looks channels up at each call, so the ones added below, after the commands, are
  // still found.
  const ChannelTable& channels = bridge.channels();
  Status commands = bridge.add_commands({
      {"ipc_send",
       {{"channel", Kind::Text}, {"payload", Kind::Any}},
       RunsOn::Worker,
       [&channels](const Caller& caller, const json& args) {
         // Both keys exist: channel is a required string, and a missing payload was stored as
         // null.
         return channels.dispatch(caller, args["channel"].get<std::string>(), args["payload"]);
       }},
      {"open_window",
       {{"path", Kind::Text},
        {"name", Kind::TextOrNull},
        {"width", Kind::NumberOrNull},
        {"height", Kind::NumberOrNull}},
       RunsOn::Worker,
       [&app](const Caller& /*caller*/, const json& args) { return open_window(app, args); }},
      {"app_version",
       {},
       RunsOn::MainThread,
       [](const Caller& /*caller*/, const json& /*args*/) -> Result<json> { return json(config::kAppVersion); }},
      {"toggle_devtools",
       {},
       RunsOn::MainThread,
       [&app](const Caller& caller, const json& /*args*/) { return toggle_devtools(app, caller.window); }},
      // The link interceptor's way to the desktop's default handler.
      {"open_link",
       {{"url", Kind::Text}},
       RunsOn::MainThread,
       [](const Caller& /*caller*/, const json& args) -> Result<json> {
         auto url = intercepted_link_url(args["url"].get<std::string>());
         if (!url.ok()) return Error{url.error()};
         // This command runs on the main thread, so the launch is called directly, unlike
         // open-external-link, which reaches the main thread from its worker.
         return as_result(app::open_with_desktop(url.value()));
       }},
      // The page calls it when the player turns voice on or off; app pages
      // may capture the microphone only while it is on.
      {"voice_permission",
       {{"enabled", Kind::Boolean}},
       RunsOn::MainThread,
       [&app](const Caller& /*caller*/, const json& args) -> Result<json> {
         app.set_voice_enabled(args["enabled"].get<bool>());
         return json(nullptr);
       }},
  });
  // A taken command name stops here, before any channel is added.
  if (!commands.ok()) return commands;
  return bridge.add_channels({
      {"close-app",
       [&app](const Caller& /*caller*/, const json& /*payload*/) -> Result<json> {
         // The page is answered with null; quit gives it no status.
         run_on_main([&] { app.quit(0); });
         return json(nullptr);
       }},
      {"restart-app",
       [&app](const Caller& /*caller*/, const json& /*payload*/) {
         // A failed relaunch reaches the page as its error text.
         return as_result(run_on_main([&] { return app.relaunch(); }));
       }},
      {"go-fullscreen",
       [&app](const Caller& caller, const json& /*payload*/) { return set_fullscreen(app, caller.window, true); }},
      {"exit-fullscreen",
       [&app](const Caller& caller, const json& /*payload*/) { return set_fullscreen(app, caller.window, false); }},
      {"open-external-link",
       [](const Caller& /*caller*/, const json& payload) -> Result<json> {
         // The payload itself must be the URL string, not an object holding it.
         auto url = external_link_url(payload);
         if (!url.ok()) return Error{url.error()};
         return as_result(run_on_main([&] { return app::open_with_desktop(url.value()); }));
       }},
  });
}

}  // namespace verdane::bridge
