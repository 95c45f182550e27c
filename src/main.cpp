// Verdane desktop host: repairs the environment, opens the main window on the
// embedded pages and runs the GTK event loop.
#include <gtk/gtk.h>

#include <cstdio>
#include <string>
#include <string_view>
#include <vector>

#include "app/application.h"
#include "app/environment.h"
#include "presence/presence.h"
#include "store/page_store.h"
#include "store/store_table.h"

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
  application.add_startup_task([](app::Application& a) { presence::start_initial_presence(a.state().discord); });
  return application.run();
}
