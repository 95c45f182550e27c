#include "app/application.h"

#include <glib-unix.h>
#include <unistd.h>

#include <csignal>
#include <cstdio>
#include <cstdlib>

#include "app/child_processes.h"
#include "app/config.h"
#include "app/environment.h"
#include "app/relaunch_target.h"
#include "store/brotli_reader.h"
#include "store/scheme_handler.h"

namespace verdane::app {

namespace {

std::string user_dir(const char* base) { return std::string(base) + "/" + config::kAppIdentifier; }

GObjectPtr<WebKitWebContext> make_context(const LaunchOptions& options, const store::PageStore& store) {
  // Browser storage (localStorage, IndexedDB) lives under the application
  // identifier so the session and settings survive restarts.
  const std::string data_dir = user_dir(g_get_user_data_dir());
  const std::string cache_dir = user_dir(g_get_user_cache_dir());
  auto manager = adopt(webkit_website_data_manager_new("base-data-directory", data_dir.c_str(),    //
                                                       "base-cache-directory", cache_dir.c_str(),  //
                                                       nullptr));
  auto context = adopt(webkit_web_context_new_with_website_data_manager(manager.get()));
  store::register_app_scheme(context.get(), store, options.content_policy);
  if (options.automation) webkit_web_context_set_automation_allowed(context.get(), TRUE);
  return context;
}

// Every window shows the game's logo as its icon (task bars, window lists).
void set_window_icon(const store::PageStore& store) {
  const store::StoreEntry* logo = store.find("/public/HUD/LogoPNG.png");
  if (logo == nullptr) return;
  std::vector<unsigned char> png(logo->length);
  store::BrotliReader reader({logo->data, logo->size});
  std::size_t filled = 0;
  while (filled < png.size()) {
    auto got = reader.read(std::span(png).subspan(filled));
    if (!got.ok() || got.value() == 0) return;
    filled += got.value();
  }
  auto loader = adopt(gdk_pixbuf_loader_new());
  if (gdk_pixbuf_loader_write(loader.get(), png.data(), png.size(), nullptr) == FALSE ||
      gdk_pixbuf_loader_close(loader.get(), nullptr) == FALSE) {
    return;
  }
  if (GdkPixbuf* icon = gdk_pixbuf_loader_get_pixbuf(loader.get())) gtk_window_set_default_icon(icon);
}

}  // namespace

Application::Application(LaunchOptions options, const store::PageStore& store)
    : options_(std::move(options)), store_(store), context_(make_context(options_, store)) {
  g_signal_connect(context_.get(), "automation-started", G_CALLBACK(on_automation_started), this);
  set_window_icon(store);
}

Application::~Application() {
  quitting_ = true;
  windows_.clear();
}

int Application::run() {
  g_idle_add_full(G_PRIORITY_DEFAULT, on_setup, this, nullptr);
  // A session ending or a ^C closes the game as its own button does.
  for (const int signal : {SIGTERM, SIGINT, SIGHUP}) g_unix_signal_add(signal, on_stop_signal, this);
  gtk_main();
  close_web_content();
  start_relaunched();
  return exit_status_;
}

// WebKit's network process keeps the pages' storage (localStorage,
// IndexedDB) and commits it to disk in batches, about half a second after a
// write. It dies with this process, so leaving at once would lose what a page
// wrote just before the player quit (settings changed, then "Quitter").
// Closing every view and letting go of the context closes its connection:
// it then writes everything out and exits, which is waited for, within a
// bound.
void Application::close_web_content() {
  for (auto& [label, window] : windows_) {
    if (window->gtk_window() != nullptr) gtk_widget_hide(GTK_WIDGET(window->gtk_window()));
  }
  windows_.clear();
  context_.reset();
  const gint64 deadline = g_get_monotonic_time() + kStorageFlushLimitUs;
  while (!child_processes(static_cast<int>(getpid()), "WebKitNetwork").empty() && g_get_monotonic_time() < deadline) {
    while (g_main_context_iteration(nullptr, FALSE)) {
    }
    g_usleep(gulong{10} * 1000);
  }
}

gboolean Application::on_stop_signal(gpointer self) {
  static_cast<Application*>(self)->quit(0);
  return G_SOURCE_CONTINUE;
}

gboolean Application::on_setup(gpointer self) {
  auto* app = static_cast<Application*>(self);
  const Status status = app->setup();
  if (!status.ok()) {
    std::fprintf(stderr, "erreur au lancement de Verdane: %s\n", status.error().c_str());
    app->quit(1);
  }
  return G_SOURCE_REMOVE;
}

WindowSpec Application::main_window_spec() const {
  const char* start = g_getenv("VERDANE_START_PAGE");
  return WindowSpec{
      .label = "main",
      .path = start_page_from(start != nullptr ? std::optional<std::string>(start) : std::nullopt),
      .width = 1600,
      .height = 900,
      .minimum = std::pair{960, 540},
  };
}

Status Application::setup() {
  // Under automation the driver asks for the main window itself
  // (on_automation_create_view), so it is created controlled.
  if (!options_.automation) {
    auto created = create_window(main_window_spec());
    if (!created.ok()) return Error{created.error()};
  }
  for (auto& task : startup_tasks_) task(*this);
  return ok_status();
}

Result<AppWindow*> Application::create_window(const WindowSpec& layout) {
  if (windows_.contains(layout.label)) return Error{"une fenêtre « " + layout.label + " » existe déjà"};
  auto window = std::make_unique<AppWindow>(*this, layout, options_.automation);
  AppWindow* raw = window.get();
  windows_.emplace(layout.label, std::move(window));
  for (const auto& hook : window_hooks_) hook(*raw);
  raw->load(layout.path);
  raw->present();
  return raw;
}

AppWindow* Application::find_window(std::string_view label) {
  const auto it = windows_.find(label);
  return it == windows_.end() ? nullptr : it->second.get();
}

AppWindow* Application::window_of_view(WebKitWebView* view) {
  for (auto& [label, window] : windows_) {
    if (window->view() == view) return window.get();
  }
  return nullptr;
}

void Application::window_destroyed(AppWindow* window) {
  if (quitting_) return;
  const auto it = windows_.find(window->label());
  if (it == windows_.end() || it->second.get() != window) return;
  // AppWindow::on_destroy touches nothing after this call returns.
  windows_.erase(it);
  if (windows_.empty()) quit(0);
}

void Application::quit(int status) {
  if (quitting_) return;
  quitting_ = true;
  exit_status_ = status;
  gtk_main_quit();
}

Status Application::relaunch() {
  std::string self = "/proc/self/exe";
  char resolved[4096];
  const ssize_t n = readlink(self.c_str(), resolved, sizeof resolved - 1);
  if (n > 0) {
    resolved[n] = '\0';
    self = resolved;
  }
  const char* appimage = g_getenv("APPIMAGE");
  self = relaunch_target(appimage != nullptr ? std::optional<std::string_view>(appimage) : std::nullopt, self);
  if (g_file_test(self.c_str(), G_FILE_TEST_IS_EXECUTABLE) == FALSE) {
    return Error{"impossible de relancer " + self + " : ce n'est pas un exécutable"};
  }
  std::vector<std::string> args = options_.argv;
  if (args.empty()) args.push_back(self);
  args[0] = self;
  // Started once this process has closed its pages (run()), so that the new
  // one reads the storage they left.
  relaunch_args_ = std::move(args);
  quit(0);
  return ok_status();
}

void Application::start_relaunched() {
  if (!relaunch_args_) return;
  std::vector<char*> argv;
  argv.reserve(relaunch_args_->size() + 1);
  for (auto& arg : *relaunch_args_) argv.push_back(arg.data());
  argv.push_back(nullptr);
  GErrorSlot error;
  if (!g_spawn_async(nullptr, argv.data(), nullptr, G_SPAWN_DEFAULT, nullptr, nullptr, nullptr, error.out())) {
    std::fprintf(stderr, "erreur au redémarrage de Verdane: %s\n", error.message());
    exit_status_ = 1;
  }
}

void Application::first_load_finished() {
  if (loaded_once_) return;
  loaded_once_ = true;
  if (options_.exit_after_load) quit(0);
}

void Application::on_automation_started(WebKitWebContext* /*context*/, WebKitAutomationSession* session,
                                        gpointer self) {
  WebKitApplicationInfo* info = webkit_application_info_new();
  webkit_application_info_set_name(info, config::kAppName);
  unsigned major = 0, minor = 0, micro = 0;
  std::sscanf(config::kAppVersion, "%u.%u.%u", &major, &minor, &micro);
  webkit_application_info_set_version(info, major, minor, micro);
  webkit_automation_session_set_application_info(session, info);
  webkit_application_info_unref(info);
  g_signal_connect(session, "create-web-view", G_CALLBACK(on_automation_create_view), self);
}

WebKitWebView* Application::on_automation_create_view(WebKitAutomationSession* /*session*/, gpointer self) {
  auto* app = static_cast<Application*>(self);
  WindowSpec layout = app->main_window_spec();
  if (app->find_window("main") != nullptr) {
    layout.label = "automation-" + std::to_string(++app->automation_windows_);
    layout.width = 1200;
    layout.height = 800;
    layout.minimum.reset();
  }
  auto created = app->create_window(layout);
  return created.ok() ? created.value()->view() : nullptr;
}

}  // namespace verdane::app
