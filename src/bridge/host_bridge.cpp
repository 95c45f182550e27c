#include "bridge/host_bridge.h"

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <memory>
#include <string>
#include <utility>

#include "bridge/scripts.h"
#include "diagnostics/gpu_name.h"
#include "diagnostics/options.h"
#include "store/scheme_handler.h"
#include "util/gobject_ptr.h"

namespace verdane::bridge {
namespace {

using nlohmann::json;

constexpr const char* kHandlerName = "verdane";
// The message handler lives in a script world of its own: page scripts (of
// any frame or origin) cannot reach it, only the small relay script that
// the host injects into the top frame of app pages.
constexpr const char* kBridgeWorld = "verdane-bridge";

struct ReplyUnref {
  void operator()(WebKitScriptMessageReply* reply) const { webkit_script_message_reply_unref(reply); }
};
using ReplyPtr = std::unique_ptr<WebKitScriptMessageReply, ReplyUnref>;

// A command waiting for its answer.
struct PendingCall {
  ReplyPtr reply;
  GObjectPtr<JSCContext> context;
  Caller caller;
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

// A failing command must not take the host down.
void run_call(PendingCall& call) {
  try {
    call.result = call.invocation.entry->handler(call.caller, call.invocation.args);
  } catch (const std::exception& error) {
    call.result = Error{call.invocation.entry->name + " : " + error.what()};
  }
}

void run_worker_call(GTask* task, gpointer /*source*/, gpointer data, GCancellable* /*cancellable*/) {
  run_call(*static_cast<PendingCall*>(data));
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

HostBridge* the_bridge = nullptr;  // set once by install(), lives for the process

gboolean on_message(WebKitUserContentManager* /*manager*/, JSCValue* value, WebKitScriptMessageReply* reply,
                    gpointer user_data) {
  const auto* window = static_cast<app::AppWindow*>(user_data);
  GCharPtr text(jsc_value_to_json(value, 0));
  const json message = text ? json::parse(text.get(), nullptr, false) : json();
  auto invocation = parse_invocation(the_bridge->commands(), message.is_discarded() ? json() : message);
  if (!invocation.ok()) {
    webkit_script_message_reply_return_error_message(reply, invocation.error().c_str());
    return TRUE;
  }
  auto call = std::make_unique<PendingCall>(PendingCall{
      ReplyPtr(webkit_script_message_reply_ref(reply)),
      retain(jsc_value_get_context(value)),
      Caller{window->label()},
      std::move(invocation).value(),
  });
  if (call->invocation.entry->runs_on == RunsOn::Worker) {
    start_on_worker(std::move(call));
    return TRUE;
  }
  run_call(*call);
  send_reply(*call);
  return TRUE;
}

// Scripts go into the top frame of app pages only: a subframe, or a page of
// another origin, gets neither the bridge nor the diagnostic options.
void add_script(WebKitUserContentManager* manager, const std::string& source, const char* world) {
  const std::string pattern = std::string(store::kAppOrigin) + "/*";
  const char* const allow_list[] = {pattern.c_str(), nullptr};
  WebKitUserScript* script =
      world == nullptr
          ? webkit_user_script_new(source.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                                   WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, allow_list, nullptr)
          : webkit_user_script_new_for_world(source.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                                             WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, world, allow_list, nullptr);
  webkit_user_content_manager_add_script(manager, script);
  webkit_user_script_unref(script);
}

void prepare_window(HostBridge& bridge, app::AppWindow& window) {
  WebKitUserContentManager* manager = window.content_manager();
  // The relay first, so that the page bridge finds it from its first call.
  add_script(manager, std::string(bridge_relay_script()), kBridgeWorld);
  const json settings = {{"mediaBase", bridge.settings().media_base_url}};
  add_script(manager,
             "window.__VERDANE_BRIDGE_SETTINGS__ = " + settings.dump() + ";\n" + std::string(page_bridge_script()),
             nullptr);
  // Read at each window's creation so a window opened later sees the
  // environment of that moment.
  if (diagnostics::diagnostics_enabled(diagnostics::process_env)) {
    auto options = diagnostics::build_options(diagnostics::process_env);
    if (auto gpu = diagnostics::host_gpu_name()) options["hostGpu"] = *gpu;
    add_script(manager, diagnostics::injected_script(options, diagnostics_script()), nullptr);
  }
  webkit_user_content_manager_register_script_message_handler_with_reply(manager, kHandlerName, kBridgeWorld);
  // The window disconnects its handlers when it goes.
  g_signal_connect(manager, (std::string("script-message-with-reply-received::") + kHandlerName).c_str(),
                   G_CALLBACK(on_message), &window);
}

}  // namespace

HostBridge& HostBridge::install(app::Application& app, BridgeSettings settings) {
  static HostBridge bridge(app, std::move(settings));
  the_bridge = &bridge;
  app.add_window_hook([](app::AppWindow& window) { prepare_window(bridge, window); });
  return bridge;
}

Status HostBridge::add_commands(std::vector<CommandEntry> commands) {
  for (auto& command : commands) {
    if (Status added = commands_.add(std::move(command)); !added.ok()) return added;
  }
  return ok_status();
}

Status HostBridge::add_channels(std::vector<std::pair<std::string, ChannelHandler>> channels) {
  for (auto& [name, handler] : channels) {
    if (Status added = channels_.add(std::move(name), std::move(handler)); !added.ok()) return added;
  }
  return ok_status();
}

}  // namespace verdane::bridge
