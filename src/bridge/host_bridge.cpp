#include "bridge/host_bridge.h"

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <memory>
#include <string>
#include <utility>

#include "app/config.h"
#include "app/link_opener.h"
#include "app/main_thread.h"
#include "bridge/channels.h"
#include "bridge/commands.h"
#include "bridge/scripts.h"
#include "diagnostics/gpu_name.h"
#include "diagnostics/options.h"
#include "diagnostics/reports.h"
#include "store/scheme_handler.h"
#include "util/gobject_ptr.h"

namespace verdane::bridge {
namespace {

using nlohmann::json;

constexpr const char* kHandlerName = "verdane";

struct ReplyUnref {
  void operator()(WebKitScriptMessageReply* reply) const { webkit_script_message_reply_unref(reply); }
};
using ReplyPtr = std::unique_ptr<WebKitScriptMessageReply, ReplyUnref>;

struct Bridge {
  app::Application& app;
  BridgeHooks hooks;
};

Bridge* the_bridge = nullptr;  // set once by install(), lives for the process

// A command waiting for its answer.
struct PendingCall {
  ReplyPtr reply;
  GObjectPtr<JSCContext> context;
  std::string label;  // window that called
  Invocation invocation;
  Result<json> result = json(nullptr);
};

void send_reply(PendingCall& call) {
  if (call.result.ok()) {
    const std::string text = call.result.value().dump(-1, ' ', false, json::error_handler_t::replace);
    auto value = adopt(jsc_value_new_from_json(call.context.get(), text.c_str()));
    webkit_script_message_reply_return_value(call.reply.get(), value.get());
  } else {
    webkit_script_message_reply_return_error_message(call.reply.get(), call.result.error().c_str());
  }
}

void reject(WebKitScriptMessageReply* reply, const std::string& text) {
  webkit_script_message_reply_return_error_message(reply, text.c_str());
}

bool from_app_origin(WebKitWebView* view) {
  const char* uri = webkit_web_view_get_uri(view);
  const std::string origin = std::string(store::kAppOrigin) + "/";
  return uri != nullptr && std::string_view(uri).starts_with(origin);
}

// --- Commands on the main thread ---------------------------------------------

Result<json> update_status(app::Application& app) {
  auto copy = app.state().update.with([](const app::UpdateState& state) {
    json status = {{"phase", state.phase}, {"percent", nullptr}, {"version", nullptr}, {"message", nullptr}};
    if (state.percent) status["percent"] = *state.percent;
    if (state.version) status["version"] = *state.version;
    if (state.message) status["message"] = *state.message;
    return status;
  });
  if (copy.ok()) return copy.value();
  return json{{"phase", "error"}, {"percent", nullptr}, {"version", nullptr}, {"message", "état indisponible"}};
}

Result<json> toggle_devtools(app::Application& app, const std::string& label) {
  app::AppWindow* window = app.find_window(label);
  if (window == nullptr) return Error{"fenêtre introuvable : " + label};
  WebKitWebInspector* inspector = webkit_web_view_get_inspector(window->view());
  if (webkit_web_inspector_get_web_view(inspector) != nullptr) {
    webkit_web_inspector_close(inspector);
  } else {
    webkit_web_inspector_show(inspector);
  }
  return json(nullptr);
}

Result<json> run_on_main_thread(app::Application& app, const std::string& label, const Invocation& call) {
  const json& args = call.args;
  switch (call.command) {
    case Command::AppVersion:
      return json(config::kAppVersion);
    case Command::ToggleDevtools:
      return toggle_devtools(app, label);
    case Command::UpdateStatus:
      return update_status(app);
    case Command::DebugLog:
      diagnostics::write_page_line(args["level"].get<std::string>(), args["message"].get<std::string>());
      return json(nullptr);
    case Command::DebugSnapshot: {
      auto path = diagnostics::save_capture(args["dataUrl"].get<std::string>());
      if (!path.ok()) return Error{path.error()};
      return json(path.value());
    }
    case Command::OpenLink: {
      auto url = intercepted_link_url(args["url"].get<std::string>());
      if (!url.ok()) return Error{url.error()};
      auto opened = app::open_with_desktop(url.value());
      if (!opened.ok()) return Error{opened.error()};
      return json(nullptr);
    }
    case Command::IpcSend:
    case Command::OpenWindow:
      break;
  }
  return Error{call.name + " : commande asynchrone"};
}

// --- Commands on a worker thread ------------------------------------------------

Status set_fullscreen(app::Application& app, const std::string& label, bool fullscreen) {
  return run_on_main([&]() -> Status {
    app::AppWindow* window = app.find_window(label);
    if (window == nullptr) return Error{"fenêtre introuvable : " + label};
    if (fullscreen) {
      gtk_window_fullscreen(window->gtk_window());
    } else {
      gtk_window_unfullscreen(window->gtk_window());
    }
    return ok_status();
  });
}

Result<json> as_result(const Status& status) {
  if (!status.ok()) return Error{status.error()};
  return json(nullptr);
}

Result<json> ipc_send(app::Application& app, const std::string& label, const json& args) {
  const std::string channel_name = args["channel"].get<std::string>();
  const json& payload = args["payload"];
  const auto channel = parse_channel(channel_name);
  if (!channel) return Error{"canal IPC inconnu : " + channel_name};
  switch (*channel) {
    case Channel::CloseApp:
      run_on_main([&] { app.quit(0); });
      return json(nullptr);
    case Channel::RestartApp:
      return as_result(run_on_main([&] { return app.relaunch(); }));
    case Channel::GoFullscreen:
      return as_result(set_fullscreen(app, label, true));
    case Channel::ExitFullscreen:
      return as_result(set_fullscreen(app, label, false));
    case Channel::OpenExternalLink: {
      auto url = external_link_url(payload);
      if (!url.ok()) return Error{url.error()};
      return as_result(run_on_main([&] { return app::open_with_desktop(url.value()); }));
    }
    case Channel::UpdateRichPresence:
      if (!the_bridge->hooks.update_presence) return Error{"Discord indisponible : présence non prise en charge"};
      return as_result(the_bridge->hooks.update_presence(app, payload));
  }
  return Error{"canal IPC inconnu : " + channel_name};
}

Result<json> open_window(app::Application& app, const json& args) {
  auto plan = plan_window(args["path"].get<std::string>(), args["name"], args["width"], args["height"]);
  if (!plan.ok()) return Error{plan.error()};
  return run_on_main([&]() -> Result<json> {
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

void run_worker_call(GTask* task, gpointer /*source*/, gpointer data, GCancellable* /*cancellable*/) {
  auto& call = *static_cast<PendingCall*>(data);
  try {
    if (call.invocation.command == Command::IpcSend) {
      call.result = ipc_send(the_bridge->app, call.label, call.invocation.args);
    } else {
      call.result = open_window(the_bridge->app, call.invocation.args);
    }
  } catch (const std::exception& error) {
    // A broken lock or a bad value must not take the host down.
    call.result = Error{call.invocation.name + " : " + error.what()};
  }
  g_task_return_boolean(task, TRUE);
}

void worker_call_done(GObject* /*source*/, GAsyncResult* result, gpointer /*data*/) {
  send_reply(*static_cast<PendingCall*>(g_task_get_task_data(G_TASK(result))));
}

void start_on_worker(std::unique_ptr<PendingCall> call) {
  auto task = adopt(g_task_new(nullptr, nullptr, worker_call_done, nullptr));
  g_task_set_task_data(task.get(), call.release(),
                       [](gpointer data) { std::unique_ptr<PendingCall> owned(static_cast<PendingCall*>(data)); });
  g_task_run_in_thread(task.get(), run_worker_call);
}

// --- The message handler -------------------------------------------------------

gboolean on_message(WebKitUserContentManager* /*manager*/, JSCValue* value, WebKitScriptMessageReply* reply,
                    gpointer user_data) {
  auto* window = static_cast<app::AppWindow*>(user_data);
  if (!from_app_origin(window->view())) {
    reject(reply, "commande refusée : la page n'est pas une page de l'application");
    return TRUE;
  }
  GCharPtr text(jsc_value_to_json(value, 0));
  const json message = text ? json::parse(text.get(), nullptr, false) : json();
  auto invocation = parse_invocation(message.is_discarded() ? json() : message);
  if (!invocation.ok()) {
    reject(reply, invocation.error());
    return TRUE;
  }

  auto call = std::make_unique<PendingCall>(PendingCall{
      ReplyPtr(webkit_script_message_reply_ref(reply)),
      retain(jsc_value_get_context(value)),
      window->label(),
      std::move(invocation).value(),
  });
  if (runs_on_worker(call->invocation.command)) {
    start_on_worker(std::move(call));
    return TRUE;
  }
  try {
    call->result = run_on_main_thread(the_bridge->app, call->label, call->invocation);
  } catch (const std::exception& error) {
    call->result = Error{call->invocation.name + " : " + error.what()};
  }
  send_reply(*call);
  return TRUE;
}

void add_script(WebKitUserContentManager* manager, const std::string& source) {
  WebKitUserScript* script = webkit_user_script_new(source.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                                                    WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr);
  webkit_user_content_manager_add_script(manager, script);
  webkit_user_script_unref(script);
}

void prepare_window(app::AppWindow& window) {
  WebKitUserContentManager* manager = window.content_manager();
  const json settings = {{"mediaBase", the_bridge->hooks.media_base_url}};
  add_script(manager,
             "window.__VERDANE_BRIDGE_SETTINGS__ = " + settings.dump() + ";\n" + std::string(page_bridge_script()));
  // Read at each window's creation so a window opened later sees the
  // environment of that moment.
  if (diagnostics::diagnostics_enabled(diagnostics::process_env)) {
    auto options = diagnostics::build_options(diagnostics::process_env);
    if (auto gpu = diagnostics::host_gpu_name()) options["hostGpu"] = *gpu;
    add_script(manager, diagnostics::injected_script(options, diagnostics_script()));
  }
  webkit_user_content_manager_register_script_message_handler_with_reply(manager, kHandlerName, nullptr);
  g_signal_connect(manager, (std::string("script-message-with-reply-received::") + kHandlerName).c_str(),
                   G_CALLBACK(on_message), &window);
}

}  // namespace

void install(app::Application& app, BridgeHooks hooks) {
  static Bridge bridge{app, std::move(hooks)};
  the_bridge = &bridge;
  app.add_window_hook(prepare_window);
}

}  // namespace verdane::bridge
