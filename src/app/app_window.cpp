#include "app/app_window.h"

#include <cstdio>

#include "app/application.h"
#include "app/config.h"
#include "store/scheme_handler.h"

namespace verdane::app {

std::string app_url(const std::string& path) {
  const auto start = path.find_first_not_of('/');
  return std::string(store::kAppOrigin) + "/" + (start == std::string::npos ? "" : path.substr(start));
}

namespace {

void on_load_changed(WebKitWebView* /*view*/, WebKitLoadEvent event, gpointer app) {
  if (event == WEBKIT_LOAD_FINISHED) static_cast<Application*>(app)->first_load_finished();
}

GObjectPtr<WebKitSettings> page_settings() {
  return adopt(webkit_settings_new_with_settings("enable-developer-extras", TRUE,                //
                                                 "enable-webgl", TRUE,                           //
                                                 "enable-webaudio", TRUE,                        //
                                                 "enable-media-stream", TRUE,                    //
                                                 "media-playback-requires-user-gesture", FALSE,  //
                                                 "javascript-can-access-clipboard", TRUE,        //
                                                 nullptr));
}

}  // namespace

AppWindow::AppWindow(Application& app, WindowSpec layout, bool controlled_by_automation)
    : app_(app), spec_(std::move(layout)), content_manager_(adopt(webkit_user_content_manager_new())) {
  auto settings = page_settings();
  // A game starts its music and sounds on its own, without waiting for a click.
  auto policies = adopt(webkit_website_policies_new_with_policies("autoplay", WEBKIT_AUTOPLAY_ALLOW, nullptr));
  view_ = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW,                                     //
                                       "web-context", app.context(),                             //
                                       "user-content-manager", content_manager_.get(),           //
                                       "settings", settings.get(),                               //
                                       "website-policies", policies.get(),                       //
                                       "is-controlled-by-automation", controlled_by_automation,  //
                                       nullptr));

  window_ = GTK_WINDOW(gtk_window_new(GTK_WINDOW_TOPLEVEL));
  gtk_window_set_title(window_, config::kAppTitle);
  gtk_window_set_default_size(window_, spec_.width, spec_.height);
  if (spec_.minimum) {
    // The window cannot become smaller than its child's size request; the
    // same request becomes the minimum-size hint for the window manager.
    gtk_widget_set_size_request(GTK_WIDGET(view_), spec_.minimum->first, spec_.minimum->second);
  }
  gtk_container_add(GTK_CONTAINER(window_), GTK_WIDGET(view_));

  g_signal_connect(window_, "destroy", G_CALLBACK(on_destroy), this);
  g_signal_connect(view_, "web-process-terminated", G_CALLBACK(on_web_process_terminated), this);
  g_signal_connect(view_, "load-changed", G_CALLBACK(on_load_changed), &app_);
}

AppWindow::~AppWindow() {
  g_signal_handlers_disconnect_by_data(content_manager_.get(), this);
  if (window_ != nullptr) {
    g_signal_handlers_disconnect_by_data(window_, this);
    gtk_widget_destroy(GTK_WIDGET(window_));
  }
}

void AppWindow::load(const std::string& path) { webkit_web_view_load_uri(view_, app_url(path).c_str()); }

void AppWindow::present() {
  gtk_widget_show_all(GTK_WIDGET(window_));
  gtk_window_present(window_);
  gtk_widget_grab_focus(GTK_WIDGET(view_));
}

void AppWindow::on_destroy(GtkWidget* /*widget*/, gpointer self) {
  auto* window = static_cast<AppWindow*>(self);
  window->window_ = nullptr;
  window->view_ = nullptr;
  window->app_.window_destroyed(window);
}

void AppWindow::on_web_process_terminated(WebKitWebView* view, WebKitWebProcessTerminationReason reason,
                                          gpointer self) {
  const auto* window = static_cast<AppWindow*>(self);
  std::fprintf(stderr, "[host] processus web de la fenêtre %s terminé (%s), rechargement\n", window->label().c_str(),
               reason == WEBKIT_WEB_PROCESS_EXCEEDED_MEMORY_LIMIT ? "mémoire" : "plantage");
  webkit_web_view_reload(view);
}

}  // namespace verdane::app
