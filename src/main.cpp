// Verdane desktop host: repairs the environment, opens the main window on the
// embedded pages and runs the GTK event loop.
#include <gtk/gtk.h>

#include <clocale>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "app/application.h"
#include "app/command_line.h"
#include "app/config.h"
#include "app/environment.h"
#include "bridge/host_bridge.h"
#include "diagnostics/options.h"
#include "diagnostics/reports.h"
#include "media/media_server.h"
#include "presence/presence.h"
#include "presence/presence_channel.h"
#include "store/content_policy.h"
#include "store/page_store.h"
#include "store/store_table.h"
#include "updater/update_task.h"
#include "util/unix_time.h"

namespace {

int launch_failure(const std::string& reason) {
  std::fprintf(stderr, "erreur au lancement de Verdane: %s\n", reason.c_str());
  return 1;
}

}  // namespace

int main(int argc, char** argv) {
  using namespace verdane;

  const Status repaired = app::repair_environment();
  if (!repaired.ok()) return launch_failure(repaired.error());
  // Taken first: the presence shows the time since the game started.
  const std::int64_t launch_start = unix_time_now();

  // Help texts in the user's language and character set.
  std::setlocale(LC_ALL, "");
  app::LaunchOptions options;
  // As started, for relaunching.
  for (int i = 0; i < argc; ++i) options.argv.emplace_back(argv[i]);
  app::CommandLine command_line;
  std::string parse_error;
  if (!app::parse_command_line(argc, argv, command_line, parse_error)) return launch_failure(parse_error);
  if (command_line.show_version) {
    std::printf("%s %s\n", config::kAppName, config::kAppVersion);
    return 0;
  }
  options.automation = command_line.automation;
  options.exit_after_load = command_line.exit_after_load;
  options.mock_capture_devices = command_line.mock_capture_devices;

  // The application id names the windows' class, which desktops match with
  // the desktop entry's StartupWMClass to group windows and show the icon.
  g_set_prgname(config::kAppIdentifier);
  g_set_application_name(config::kAppTitle);

  if (!gtk_init_check(&argc, &argv)) {
    const char* display = g_getenv("DISPLAY");
    return launch_failure(std::string("impossible d'ouvrir l'affichage (DISPLAY=") +
                          (display != nullptr ? display : "non défini") + ")");
  }
  // After gtk_init, which sets the class from the program name, capitalised.
  gdk_set_program_class(config::kAppIdentifier);

  // State shared with worker threads for the whole run; never destroyed (see
  // the end of main).
  static updater::SharedUpdateState update_state;
  static Guarded<presence::DiscordState> discord(launch_start);
  static const store::PageStore page_store(store::store_entries());

  bridge::BridgeSettings settings;
  auto media_server = media::MediaServer::start(page_store);
  if (media_server.ok()) {
    settings.media_base_url = media_server.value()->base_url();
  } else {
    std::fprintf(stderr, "[host] %s\n", media_server.error().c_str());
  }
  // Diagnostic runs may point the pages at another game server.
  const auto backend = diagnostics::diagnostics_enabled(diagnostics::process_env)
                           ? diagnostics::process_env("VERDANE_BACKEND_HOST")
                           : std::nullopt;
  options.content_policy =
      store::content_security_policy(backend.value_or(config::kBackendHost), settings.media_base_url);
  app::Application application(std::move(options), page_store);
  bridge::HostBridge& host_bridge = bridge::HostBridge::install(application, std::move(settings));
  for (const Status& registered : {
           bridge::register_window_commands(host_bridge),
           updater::register_update_commands(host_bridge, update_state),
           diagnostics::register_diagnostic_commands(host_bridge),
           presence::register_presence_channel(host_bridge, discord),
       }) {
    if (!registered.ok()) return launch_failure(registered.error());
  }
  application.add_startup_task([](app::Application& a) { updater::start_update_task(a, update_state); });
  application.add_startup_task([](app::Application& /*a*/) { presence::start_initial_presence(discord); });
  const int status = application.run();
  // The presence thread, the update task and GIO workers are not waited for
  // and may still use the application's state: leave without destroying it.
  std::exit(status);
}
