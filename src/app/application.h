// The host process: web context, windows, start-up and exit.
#pragma once

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/app_window.h"
#include "store/page_store.h"
#include "util/gobject_ptr.h"
#include "util/result.h"

namespace verdane::app {

struct LaunchOptions {
  bool automation = false;            // let WebKitWebDriver drive the host
  bool exit_after_load = false;       // quit once the first page has loaded (benchmarks)
  bool mock_capture_devices = false;  // WebKit's fake microphone and camera (tests)
  std::string content_policy;         // Content-Security-Policy of the store's pages
  std::vector<std::string> argv;      // as started, for relaunching
};

class Application {
 public:
  // Called for every new window before its first page load, so subsystems can
  // add their scripts and message handlers to its content manager.
  using WindowHook = std::function<void(AppWindow&)>;

  Application(LaunchOptions options, const store::PageStore& store);
  ~Application();

  Application(const Application&) = delete;
  Application& operator=(const Application&) = delete;

  // Runs the event loop; returns the exit status.
  int run();

  void add_window_hook(WindowHook hook) { window_hooks_.push_back(std::move(hook)); }

  // Background work started by the set-up hook once the event loop runs
  // (the update task, the initial presence).
  using StartupTask = std::function<void(Application&)>;
  void add_startup_task(StartupTask task) { startup_tasks_.push_back(std::move(task)); }

  // Main thread only.
  Result<AppWindow*> create_window(const WindowSpec& layout);
  AppWindow* find_window(std::string_view label);
  AppWindow* window_of_view(WebKitWebView* view);
  void quit(int status);
  Status relaunch();

  WebKitWebContext* context() const { return context_.get(); }
  const store::PageStore& store() const { return store_; }
  const LaunchOptions& options() const { return options_; }

  // Whether the player turned voice on, which lets app pages capture the
  // microphone. Main thread.
  bool voice_enabled() const { return voice_enabled_; }
  void set_voice_enabled(bool enabled) { voice_enabled_ = enabled; }

  // Called by AppWindow.
  void window_destroyed(AppWindow* window);
  void first_load_finished();

 private:
  static gboolean on_setup(gpointer self);
  static gboolean on_stop_signal(gpointer self);
  static void on_automation_started(WebKitWebContext* context, WebKitAutomationSession* session, gpointer self);
  static WebKitWebView* on_automation_create_view(WebKitAutomationSession* session, gpointer self);

  Status setup();
  WindowSpec main_window_spec() const;
  void close_web_content();
  void start_relaunched();

  static constexpr gint64 kStorageFlushLimitUs = gint64{3} * G_USEC_PER_SEC;

  LaunchOptions options_;
  const store::PageStore& store_;
  GObjectPtr<WebKitWebContext> context_;
  std::map<std::string, std::unique_ptr<AppWindow>, std::less<>> windows_;
  std::vector<WindowHook> window_hooks_;
  std::vector<StartupTask> startup_tasks_;
  std::optional<std::vector<std::string>> relaunch_args_;
  int automation_windows_ = 0;
  int exit_status_ = 0;
  bool quitting_ = false;
  bool loaded_once_ = false;
  bool voice_enabled_ = false;
};

}  // namespace verdane::app
