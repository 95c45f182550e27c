// One top-level GTK window holding one web view on the app origin.
#pragma once

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <optional>
#include <string>
#include <utility>

#include "util/gobject_ptr.h"

namespace verdane::app {

class Application;

struct WindowSpec {
  std::string label;
  std::string path;  // store path without the leading "/", may carry ?query#fragment
  int width = 1200;
  int height = 800;
  std::optional<std::pair<int, int>> minimum;  // smallest inner size, if any
};

class AppWindow {
 public:
  AppWindow(Application& app, WindowSpec layout, bool controlled_by_automation);
  ~AppWindow();

  AppWindow(const AppWindow&) = delete;
  AppWindow& operator=(const AppWindow&) = delete;

  const std::string& label() const { return spec_.label; }
  GtkWindow* gtk_window() const { return window_; }
  WebKitWebView* view() const { return view_; }
  WebKitUserContentManager* content_manager() const { return content_manager_.get(); }

  void load(const std::string& path);
  void present();

 private:
  static void on_destroy(GtkWidget* widget, gpointer self);
  static void on_web_process_terminated(WebKitWebView* view, WebKitWebProcessTerminationReason reason, gpointer self);
  static gboolean on_decide_policy(WebKitWebView* view, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type,
                                   gpointer self);
  static GtkWidget* on_create(WebKitWebView* view, WebKitNavigationAction* action, gpointer self);
  static gboolean on_script_dialog(WebKitWebView* view, WebKitScriptDialog* dialog, gpointer self);
  static gboolean on_permission_request(WebKitWebView* view, WebKitPermissionRequest* request, gpointer self);

  Application& app_;
  WindowSpec spec_;
  GObjectPtr<WebKitUserContentManager> content_manager_;
  GtkWindow* window_ = nullptr;    // owned by GTK's list of top-levels
  WebKitWebView* view_ = nullptr;  // owned by window_
};

// The app-origin URL of a store path.
std::string app_url(const std::string& path);

}  // namespace verdane::app
