// Verdane desktop host: repairs the environment, opens the main window on the
// embedded pages and runs the GTK event loop.
#include <gtk/gtk.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "app/application.h"
#include "app/environment.h"
#include "bridge/host_bridge.h"
#include "media/media_server.h"
#include "presence/presence.h"
#include "store/page_store.h"
#include "store/store_table.h"
#include "updater/update_task.h"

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

  app::LaunchOptions options;
  for (int i = 0; i < argc; ++i) {
    const std::string_view arg(argv[i]);
    options.argv.emplace_back(arg);
    if (arg == "--automation") options.automation = true;
    if (arg == "--exit-after-load") options.exit_after_load = true;
  }

  if (!gtk_init_check(&argc, &argv)) {
    const char* display = g_getenv("DISPLAY");
    return launch_failure(std::string("impossible d'ouvrir l'affichage (DISPLAY=") +
                          (display != nullptr ? display : "non défini") + ")");
  }

  static const store::PageStore page_store(store::store_entries());
  app::Application application(std::move(options), page_store);
  bridge::BridgeHooks hooks;
  auto media_server = media::MediaServer::start(page_store);
  if (media_server.ok()) {
    hooks.media_base_url = media_server.value()->base_url();
  } else {
    std::fprintf(stderr, "[host] %s\n", media_server.error().c_str());
  }
  hooks.update_presence = [](app::Application& a, const nlohmann::json& payload) {
    return presence::update_presence(a.state().discord, payload);
  };
  bridge::install(application, std::move(hooks));
  application.add_startup_task([](app::Application& a) { updater::start_update_task(a); });
  application.add_startup_task([](app::Application& a) { presence::start_initial_presence(a.state().discord); });
  const int status = application.run();
  // The presence thread, the update task and GIO workers are not waited for
  // and may still use the application's state: leave without destroying it.
  std::exit(status);
}
