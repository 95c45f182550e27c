/*
 * Builds one application window: a GTK top-level holding a single WebKit view on the Application's
 * shared web context, whose signals are routed to static handlers that get this AppWindow back
 * through their user-data pointer. Navigations and new-window requests are sorted by
 * decide_navigation and decide_new_window, and media permissions by grant_permission. Page script
 * dialogs become GTK message boxes unless automation drives the view. When GTK destroys the
 * window, on_destroy clears window_ and view_ before telling the Application, so the destructor
 * only destroys widgets that still exist. A terminated web process is logged and its page
 * reloaded.
 */
#include "app/app_window.h"

#include <cstdio>

#include "app/application.h"
#include "app/config.h"
#include "app/link_opener.h"
#include "app/media_permission.h"
#include "app/navigation_policy.h"
#include "store/scheme_handler.h"

namespace verdane::app {

// Leading slashes are dropped so "/public/login.html" and "public/login.html" both give the origin
// followed by "/public/login.html"; an empty or all-slash path gives the origin plus "/".
std::string app_url(const std::string& path) {
  const auto start = path.find_first_not_of('/');
  return std::string(store::kAppOrigin) + "/" + (start == std::string::npos ? "" : path.substr(start));
}

namespace {

// Connected with the Application rather than this window as user data; every finished load is
// reported, and the Application itself keeps only the first.
void on_load_changed(WebKitWebView* /*view*/, WebKitLoadEvent event, gpointer app) {
  if (event == WEBKIT_LOAD_FINISHED) static_cast<Application*>(app)->first_load_finished();
}

GObjectPtr<WebKitSettings> page_settings(bool mock_capture_devices) {
  // Turns on developer tools, WebGL, Web Audio, media streams, script clipboard access and
  // playback without a user gesture; WebKit's fake capture devices are used only when the launch
  // option asks for them.
  return adopt(webkit_settings_new_with_settings("enable-developer-extras", TRUE,                      //
                                                 "enable-webgl", TRUE,                                 //
                                                 "enable-webaudio", TRUE,                              //
                                                 "enable-media-stream", TRUE,                          //
                                                 "media-playback-requires-user-gesture", FALSE,        //
                                                 "javascript-can-access-clipboard", TRUE,              //
                                                 "enable-mock-capture-devices", mock_capture_devices,  //
                                                 nullptr));
}

}  // namespace

AppWindow::AppWindow(Application& app, WindowSpec layout, bool controlled_by_automation)
    : app_(app), spec_(std::move(layout)), content_manager_(adopt(webkit_user_content_manager_new())) {
  auto settings = page_settings(app.options().mock_capture_devices);
  // A game starts its music and sounds on its own, without waiting for a click.
  auto policies = adopt(webkit_website_policies_new_with_policies("autoplay", WEBKIT_AUTOPLAY_ALLOW, nullptr));
  // g_object_new is used so that the construct-only properties (shared context, content manager,
  // automation flag) are set when the view is built.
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
  // Only windows whose spec carries a minimum get one; the main window's spec sets 960×540.
  if (spec_.minimum) {
    // The window cannot become smaller than its child's size request; the
    // same request becomes the minimum-size hint for the window manager.
    gtk_widget_set_size_request(GTK_WIDGET(view_), spec_.minimum->first, spec_.minimum->second);
  }
  gtk_container_add(GTK_CONTAINER(window_), GTK_WIDGET(view_));

  // Every handler except load-changed receives this window, which the destructor relies on when it
  // disconnects by data.
  g_signal_connect(window_, "destroy", G_CALLBACK(on_destroy), this);
  g_signal_connect(view_, "web-process-terminated", G_CALLBACK(on_web_process_terminated), this);
  g_signal_connect(view_, "load-changed", G_CALLBACK(on_load_changed), &app_);
  g_signal_connect(view_, "decide-policy", G_CALLBACK(on_decide_policy), this);
  g_signal_connect(view_, "create", G_CALLBACK(on_create), this);
  g_signal_connect(view_, "script-dialog", G_CALLBACK(on_script_dialog), this);
  g_signal_connect(view_, "permission-request", G_CALLBACK(on_permission_request), this);
}

// When window_ is null GTK has already destroyed the widgets (on_destroy ran), so only the content
// manager's handlers remain to drop; otherwise the handlers are disconnected first so that
// destroying the widget does not call on_destroy and window_destroyed for an object already being
// deleted.
AppWindow::~AppWindow() {
  g_signal_handlers_disconnect_by_data(content_manager_.get(), this);
  if (window_ != nullptr) {
    g_signal_handlers_disconnect_by_data(view_, this);
    g_signal_handlers_disconnect_by_data(window_, this);
    gtk_widget_destroy(GTK_WIDGET(window_));
  }
}

// The path may carry a query or fragment, which app_url keeps as given.
void AppWindow::load(const std::string& path) { webkit_web_view_load_uri(view_, app_url(path).c_str()); }

void AppWindow::present() {
  gtk_widget_show_all(GTK_WIDGET(window_));
  gtk_window_present(window_);
  // Focus goes to the view so that keyboard input reaches the page at once.
  gtk_widget_grab_focus(GTK_WIDGET(view_));
}

void AppWindow::on_destroy(GtkWidget* /*widget*/, gpointer self) {
  auto* window = static_cast<AppWindow*>(self);
  // Cleared before window_destroyed, because erasing this window from the Application's map runs
  // the destructor, which must then skip destroying a widget GTK is already destroying.
  window->window_ = nullptr;
  window->view_ = nullptr;
  window->app_.window_destroyed(window);
}

void AppWindow::on_web_process_terminated(WebKitWebView* view, WebKitWebProcessTerminationReason reason,
                                          gpointer self) {
  const auto* window = static_cast<AppWindow*>(self);
  // Only the memory-limit reason is told apart; every other reason is logged as a crash.
  std::fprintf(stderr, "[host] processus web de la fenêtre %s terminé (%s), rechargement\n", window->label().c_str(),
               reason == WEBKIT_WEB_PROCESS_EXCEEDED_MEMORY_LIMIT ? "mémoire" : "plantage");
  // The same view reloads its current page, starting a new web process.
  webkit_web_view_reload(view);
}

namespace {

void open_outside(const char* uri) {
  // %.200s caps how much of a long URI reaches the log; a failure to open it is only logged.
  std::fprintf(stderr, "[host] ouvert dans le navigateur : %.200s\n", uri);
  if (Status opened = open_with_desktop(uri); !opened.ok()) {
    std::fprintf(stderr, "[host] %s : %s\n", uri, opened.error().c_str());
  }
}

}  // namespace

gboolean AppWindow::on_decide_policy(WebKitWebView* view, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type,
                                     gpointer /*self*/) {
  // Returning FALSE for response decisions leaves them to WebKit's default handling; all
  // navigation decisions below are answered here and return TRUE.
  if (type == WEBKIT_POLICY_DECISION_TYPE_RESPONSE) return FALSE;
  auto* navigation = WEBKIT_NAVIGATION_POLICY_DECISION(decision);
  WebKitNavigationAction* action = webkit_navigation_policy_decision_get_navigation_action(navigation);
  const char* uri = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
  const std::string target = uri != nullptr ? uri : "";
  const char* current = webkit_web_view_get_uri(view);
  // A new-window request is judged against the page that asked for it; missing URIs become empty
  // strings for the policy functions.
  const Navigation verdict = type == WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION
                                 ? decide_new_window(target, current != nullptr ? current : "")
                                 : decide_navigation(target);
  switch (verdict) {
    case Navigation::kAllow:
      webkit_policy_decision_use(decision);
      return TRUE;
    case Navigation::kOpenExternally:
      webkit_policy_decision_ignore(decision);
      open_outside(target.c_str());
      return TRUE;
    // A refusal falls through to the log line and ignore below the switch.
    case Navigation::kRefuse:
      break;
  }
  std::fprintf(stderr, "[host] navigation refusée : %.200s\n", target.c_str());
  webkit_policy_decision_ignore(decision);
  return TRUE;
}

// Returning null declines every view WebKit asks to create for window.open or target=_blank.
GtkWidget* AppWindow::on_create(WebKitWebView* /*view*/, WebKitNavigationAction* /*action*/, gpointer /*self*/) {
  // App windows come from open_window only.
  return nullptr;
}

// Returning FALSE leaves the dialog to WebKit, which lets the automation session handle it.
gboolean AppWindow::on_script_dialog(WebKitWebView* view, WebKitScriptDialog* dialog, gpointer self) {
  // Under WebDriver the session answers dialogs (its alert commands).
  if (webkit_web_view_is_controlled_by_automation(view) != FALSE) return FALSE;
  auto* window = static_cast<AppWindow*>(self);
  const WebKitScriptDialogType type = webkit_script_dialog_get_dialog_type(dialog);
  // An alert gets only OK; confirm, prompt and before-unload dialogs also get Cancel.
  const bool asks = type != WEBKIT_SCRIPT_DIALOG_ALERT;
  // Titled with the application's name (not the page's address) and modal
  // to the window whose page asked.
  GtkWidget* box = gtk_message_dialog_new(
      window->window_, static_cast<GtkDialogFlags>(GTK_DIALOG_MODAL | GTK_DIALOG_DESTROY_WITH_PARENT),
      asks ? GTK_MESSAGE_QUESTION : GTK_MESSAGE_INFO, GTK_BUTTONS_NONE, "%s", webkit_script_dialog_get_message(dialog));
  gtk_window_set_title(GTK_WINDOW(box), config::kAppTitle);
  if (asks) gtk_dialog_add_button(GTK_DIALOG(box), "Annuler", GTK_RESPONSE_CANCEL);
  gtk_dialog_add_button(GTK_DIALOG(box), "OK", GTK_RESPONSE_OK);
  // OK is the default response and the prompt's entry activates it, so Enter in a prompt confirms
  // it.
  gtk_dialog_set_default_response(GTK_DIALOG(box), GTK_RESPONSE_OK);
  GtkWidget* entry = nullptr;
  if (type == WEBKIT_SCRIPT_DIALOG_PROMPT) {
    entry = gtk_entry_new();
    gtk_entry_set_text(GTK_ENTRY(entry), webkit_script_dialog_prompt_get_default_text(dialog));
    gtk_entry_set_activates_default(GTK_ENTRY(entry), TRUE);
    gtk_container_add(GTK_CONTAINER(gtk_message_dialog_get_message_area(GTK_MESSAGE_DIALOG(box))), entry);
    gtk_widget_show(entry);
  }
  // gtk_dialog_run blocks in a nested main loop until a button is pressed or the box is closed;
  // closing it counts as not confirmed.
  const bool confirmed = gtk_dialog_run(GTK_DIALOG(box)) == GTK_RESPONSE_OK;
  if (type == WEBKIT_SCRIPT_DIALOG_CONFIRM || type == WEBKIT_SCRIPT_DIALOG_BEFORE_UNLOAD_CONFIRM) {
    webkit_script_dialog_confirm_set_confirmed(dialog, confirmed);
  } else if (type == WEBKIT_SCRIPT_DIALOG_PROMPT && confirmed) {
    webkit_script_dialog_prompt_set_text(dialog, gtk_entry_get_text(GTK_ENTRY(entry)));
  }
  gtk_widget_destroy(box);
  return TRUE;
}

gboolean AppWindow::on_permission_request(WebKitWebView* view, WebKitPermissionRequest* request, gpointer self) {
  const auto* window = static_cast<AppWindow*>(self);
  PermissionKind kind = PermissionKind::kOther;
  // A video or display capture request counts as camera, an audio-only one as microphone, and any
  // other request stays kOther.
  if (WEBKIT_IS_USER_MEDIA_PERMISSION_REQUEST(request)) {
    auto* media = WEBKIT_USER_MEDIA_PERMISSION_REQUEST(request);
    if (webkit_user_media_permission_is_for_video_device(media) != FALSE ||
        webkit_user_media_permission_is_for_display_device(media) != FALSE) {
      kind = PermissionKind::kCamera;
    } else if (webkit_user_media_permission_is_for_audio_device(media) != FALSE) {
      kind = PermissionKind::kMicrophone;
    }
  }
  const char* uri = webkit_web_view_get_uri(view);
  // The decision uses the current page's URI (empty when none) and the player's voice setting;
  // every request is answered here, so TRUE is always returned.
  if (grant_permission(kind, uri != nullptr ? uri : "", window->app_.voice_enabled())) {
    webkit_permission_request_allow(request);
  } else {
    webkit_permission_request_deny(request);
  }
  return TRUE;
}

}  // namespace verdane::app
