/*
 * Reads the host's switches with GLib's option parser into gboolean flags, then copies them into
 * CommandLine. The parser removes the switches it knows from argc and argv, leaves unknown ones
 * for gtk_init, and handles --help itself, printing the switches followed by the environment
 * variable help. A parse failure returns false with the parser's message and leaves the output
 * untouched.
 */
#include "app/command_line.h"

#include <glib.h>

#include "app/config.h"
#include "util/gobject_ptr.h"

namespace verdane::app {

namespace {

constexpr const char* kEnvironmentHelp =
    "Variables d'environnement :\n"
    "  VERDANE_START_PAGE=public/login.html   première page de la fenêtre principale (index.html par défaut)\n"
    "  VERDANE_UPDATE_ENDPOINT=URL            adresse du manifeste de mise à jour\n"
    "  VERDANE_DEBUG                          mode diagnostic (rapports [page:…] sur la sortie d'erreur)\n"
    "  VERDANE_BACKEND_HOST                   serveur de jeu des pages (mode diagnostic)\n"
    "  VERDANE_DEBUG_PIXEL_RATIO, VERDANE_DEBUG_CLICK, VERDANE_DEBUG_REPORT, VERDANE_DEBUG_STORAGE,\n"
    "  VERDANE_DEBUG_EVAL, VERDANE_DEBUG_HIDE_UI, VERDANE_DEBUG_SESSION   options du mode diagnostic\n";

}  // namespace

bool parse_command_line(int& argc, char**& argv, CommandLine& out, std::string& error) {
  gboolean automation = FALSE;
  gboolean exit_after_load = FALSE;
  gboolean mock_capture = FALSE;
  gboolean version = FALSE;
  // G_OPTION_ARG_NONE writes a gboolean, which is why the flags above are gboolean and not bool;
  // the all-null entry ends the array as GOption requires.
  GOptionEntry entries[] = {
      {"version", 'v', 0, G_OPTION_ARG_NONE, &version, "Affiche la version et quitte", nullptr},
      {"automation", 0, 0, G_OPTION_ARG_NONE, &automation, "Laisse WebKitWebDriver piloter l'application (tests)",
       nullptr},
      {"exit-after-load", 0, 0, G_OPTION_ARG_NONE, &exit_after_load,
       "Quitte dès que la première page est chargée (mesures)", nullptr},
      {"mock-capture-devices", 0, 0, G_OPTION_ARG_NONE, &mock_capture,
       "Remplace micro et caméra par les périphériques factices de WebKit (tests)", nullptr},
      {nullptr, 0, 0, G_OPTION_ARG_NONE, nullptr, nullptr, nullptr},
  };
  GOptionContext* context = g_option_context_new(nullptr);
  g_option_context_set_summary(context, "Verdane, le client du jeu de ferme multijoueur.");
  g_option_context_set_description(context, kEnvironmentHelp);
  g_option_context_add_main_entries(context, entries, nullptr);
  // GTK's own switches (--display…) are read later by gtk_init.
  g_option_context_set_ignore_unknown_options(context, TRUE);
  g_option_context_set_help_enabled(context, TRUE);
  GErrorSlot parse_error;
  // On success argc and argv are rewritten in place without the recognised switches.
  const bool parsed = g_option_context_parse(context, &argc, &argv, parse_error.out()) != FALSE;
  // The context is freed before the result is checked; the error text lives in parse_error, not in
  // the context.
  g_option_context_free(context);
  if (!parsed) {
    error = parse_error.message();
    return false;
  }
  // Fields of out are only written after a successful parse.
  out.automation = automation != FALSE;
  out.exit_after_load = exit_after_load != FALSE;
  out.mock_capture_devices = mock_capture != FALSE;
  out.show_version = version != FALSE;
  return true;
}

}  // namespace verdane::app
