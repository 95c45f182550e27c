/*
 * Runs the updater once on a detached thread. The environment is read on the calling thread, and
 * then the worker resolves the endpoint, key, running version and bundle type, asks the endpoint
 * for a manifest and, when an offer applies, downloads it to a staged file, verifies its signature
 * and format, installs it and asks the application to relaunch. Each step is reported through
 * Publisher, which overwrites the shared UpdateState on the main thread, where the update_status
 * command reads it back as JSON. Any failure travels back to the thread's body as a Status error
 * and is published once as the "error" phase.
 */
#include "updater/update_task.h"

#include <glib.h>
#include <unistd.h>

#include <cstdio>
#include <functional>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "app/application.h"
#include "app/config.h"
#include "app/relaunch_target.h"
#include "bridge/host_bridge.h"
#include "updater/bundle.h"
#include "updater/download_progress.h"
#include "updater/endpoint.h"
#include "updater/manifest.h"
#include "updater/minisign.h"
#include "updater/staged_file.h"
#include "updater/update_http.h"
#include "updater/version.h"
#include "util/main_thread.h"

namespace verdane::updater {
namespace {

// What the task needs from the process, read when it starts.
struct TaskInputs {
  std::optional<std::string> endpoint_override;  // VERDANE_UPDATE_ENDPOINT, when set and readable
  // These defaults come from the build configuration. An empty public key leaves run without a
  // key, so it still checks for updates but refuses any offer it finds.
  std::string configured_endpoint = config::kUpdateEndpoint;
  std::string public_key = config::kUpdatePublicKey;
  std::string running_version = config::kAppVersion;
  // download_and_install dereferences this whenever the bundle type is kAppImage.
  std::optional<std::string> appimage;  // APPIMAGE
};

// Unset variables and values that are not valid UTF-8 both give nullopt, so a variable with
// invalid bytes counts as absent. The value is copied at once into a std::string.
std::optional<std::string> readable_env(const char* name) {
  const char* value = g_getenv(name);
  if (value == nullptr || !g_utf8_validate(value, -1, nullptr)) return std::nullopt;
  return std::string(value);
}

// Everything that touches the application runs on the main thread. The
// task's thread keeps a main context of its own as its thread default, so
// run_on_main always queues onto the GTK loop: once that loop has ended,
// nothing queued runs, and the task never touches a finished application.
class Publisher {
 public:
  // Keeps plain pointers and owns neither object; `state` lives for the rest of the process, as
  // the header requires.
  Publisher(app::Application* app, SharedUpdateState* state) : app_(app), state_(state) {}

  // Capturing `state` by reference works because run_on_main waits until the queued function has
  // run, so the caller's argument is still alive.
  void set(const UpdateState& state) const {
    run_on_main([&] {
      // A broken lock is reported by update_status; nothing to add here.
      (void)state_->with([&](UpdateState& shared) { shared = state; });
    });
  }

  // Each phase writes the whole state, so fields left over from an earlier phase are cleared, for
  // example the percent and version once up-to-date is published.
  void up_to_date() const { set({"up-to-date", std::nullopt, std::nullopt, std::nullopt}); }
  void downloading(const std::string& version, std::optional<double> percent) const {
    set({"downloading", percent, version, std::nullopt});
  }
  void installing(const std::string& version) const { set({"installing", 100.0, version, std::nullopt}); }
  // Also logged to stderr, so the error is visible even when no page reads the state.
  void failed(const std::string& message) const {
    std::fprintf(stderr, "[updater] %s\n", message.c_str());
    set({"error", std::nullopt, std::nullopt, message});
  }

  // Starts the installed build and ends the event loop.
  Status relaunch() const {
    // The Status comes back to run, and a failure is published as an error like any other.
    return run_on_main([&] { return app_->relaunch(); });
  }

 private:
  app::Application* app_;
  SharedUpdateState* state_;
};

// Pushes a fresh context as this thread's default for the object's lifetime. The destructor pops
// it before dropping its reference, undoing the constructor's steps in reverse order.
class ThreadDefaultContext {
 public:
  ThreadDefaultContext() : context_(g_main_context_new()) { g_main_context_push_thread_default(context_); }
  ~ThreadDefaultContext() {
    g_main_context_pop_thread_default(context_);
    g_main_context_unref(context_);
  }
  ThreadDefaultContext(const ThreadDefaultContext&) = delete;
  ThreadDefaultContext& operator=(const ThreadDefaultContext&) = delete;

 private:
  GMainContext* context_;
};

// readlink does not add a terminating NUL, so the view is built from the returned length, and the
// buffer keeps one byte spare. When readlink fails (n <= 0), an empty path is passed on.
std::string self_executable() {
  char link[4096];
  const ssize_t n = ::readlink("/proc/self/exe", link, sizeof link - 1);
  return app::relaunch_target(std::nullopt, n > 0 ? std::string_view(link, static_cast<std::size_t>(n)) : "");
}

// Whether `program args... path` exits with status 0.
bool program_says_yes(const char* program, std::vector<std::string> args) {
  // A program missing from PATH counts as "no", so on a system without dpkg-query the deb check is
  // simply false. `args` is taken by value so that data() yields the non-const char* that the
  // spawn argv needs.
  GCharPtr found(g_find_program_in_path(program));
  if (!found) return false;
  std::vector<char*> argv{found.get()};
  for (auto& arg : args) argv.push_back(arg.data());
  argv.push_back(nullptr);
  gint status = 0;
  const auto flags = static_cast<GSpawnFlags>(G_SPAWN_STDOUT_TO_DEV_NULL | G_SPAWN_STDERR_TO_DEV_NULL);
  if (!g_spawn_sync(nullptr, argv.data(), nullptr, flags, nullptr, nullptr, nullptr, nullptr, &status, nullptr)) {
    return false;
  }
  // Output is discarded and only the exit status counts: a failed spawn, a non-zero exit or a
  // death by signal all give false.
  return g_spawn_check_wait_status(status, nullptr);
}

BundleType running_bundle_type(const TaskInputs& inputs) {
  const std::string self = self_executable();
  // The package queries are handed over as functions, so a query process is spawned only if
  // detect_bundle_type calls it.
  return detect_bundle_type({
      .appimage = inputs.appimage,
      .owned_by_deb_package =
          [&] {
            return program_says_yes("dpkg-query", {"--search", self});
          },
      .owned_by_rpm_package =
          [&] {
            return program_says_yes("rpm", {"--query", "--file", self});
          },
  });
}

Status install_package(BundleType bundle, const std::string& package, const std::string& signature) {
  // The helper is offered only when it exists and is executable; otherwise package_install_command
  // gets nullopt.
  const std::string helper = install_helper_path(self_executable());
  auto command = package_install_command(
      bundle, package,
      g_file_test(helper.c_str(), G_FILE_TEST_IS_EXECUTABLE) ? std::optional<std::string>(helper) : std::nullopt,
      signature);
  if (!command.ok()) return Error{command.error()};
  std::vector<char*> argv;
  for (auto& arg : command.value()) argv.push_back(arg.data());
  argv.push_back(nullptr);
  gint status = 0;
  GErrorSlot error;
  // With G_SPAWN_SEARCH_PATH, the command's first element may be a bare program name. If the spawn
  // itself fails, the wait-status check is skipped; either failure fills `error` for the message.
  if (!g_spawn_sync(nullptr, argv.data(), nullptr, G_SPAWN_SEARCH_PATH, nullptr, nullptr, nullptr, nullptr, &status,
                    error.out()) ||
      !g_spawn_check_wait_status(status, error.out())) {
    return Error{std::string("Le paquet de mise à jour n'a pas pu être installé : ") + error.message()};
  }
  return ok_status();
}

// Downloads the offered build beside the installed one, verifies it and puts
// it in place. The download is removed unless it became the installed build.
Status download_and_install(UpdateHttp& http, const UpdateOffer& offer, const PublicKey& key, BundleType bundle,
                            const TaskInputs& inputs, const Publisher& publish) {
  // Reports 0% before staging, so the page enters the download phase even when the staged file
  // cannot be created.
  publish.downloading(offer.version, 0.0);
  // An AppImage is staged beside the installed file. A package goes to a temporary folder; version
  // "1.4.0" gives "verdane-1.4.0.<bundle type name>".
  auto staged =
      bundle == BundleType::kAppImage
          ? StagedFile::beside(*inputs.appimage)
          : StagedFile::in_temporary_folder("verdane-" + offer.version + "." + std::string(bundle_type_name(bundle)));
  if (!staged.ok()) return Error{staged.error()};
  StagedFile& file = staged.value();
  // Runs on the update thread after each chunk. Every call waits for the main thread through
  // Publisher::set.
  const auto progress = [&](std::uint64_t received, std::optional<std::uint64_t> length) {
    publish.downloading(offer.version, download_percent(received, length));
  };
  // The limit is the size announced by the offer when it gives one, and kMaxDownloadBytes
  // otherwise.
  if (Status downloaded = http.download(offer.url, file, offer.size.value_or(kMaxDownloadBytes), progress);
      !downloaded.ok()) {
    return downloaded;
  }
  // Finished before verification, so the signature check reads the complete file.
  if (Status flushed = file.finish(); !flushed.ok()) return flushed;

  publish.installing(offer.version);
  const std::string target = std::string(target_os()) + "-" + std::string(target_arch());
  // The check ties the signature to the offered version, the "os-arch" target and the bundle type
  // name.
  if (Status verified =
          verify_update(key, offer.signature, file.path(), offer.version, target, bundle_type_name(bundle));
      !verified.ok()) {
    return verified;
  }
  // Only after the signature passes are the first 64 bytes checked against the format expected for
  // this bundle type.
  auto head = file.head(64);
  if (!head.ok()) return Error{head.error()};
  if (Status format = check_payload_format(bundle, head.value()); !format.ok()) return format;
  // An AppImage replaces the installed file and gets mode 0755. A package goes to the system
  // installer together with its signature.
  if (bundle == BundleType::kAppImage) return file.replace(*inputs.appimage, 0755);
  return install_package(bundle, file.path(), offer.signature);
}

Status run(const TaskInputs& inputs, const Publisher& publish) {
  // The endpoint and the key; a bad one ends the task before any request.
  auto endpoint = choose_endpoint(inputs.endpoint_override, inputs.configured_endpoint);
  // Each of these checks fails before any network request is made.
  if (!endpoint.ok()) return Error{endpoint.error()};
  std::optional<PublicKey> key;
  if (!inputs.public_key.empty()) {
    auto parsed = parse_public_key(inputs.public_key);
    if (!parsed.ok()) return Error{parsed.error()};
    key = parsed.value();
  }
  // The running version must parse, because offers are compared against it.
  auto running = parse_version(inputs.running_version);
  if (!running.ok()) return Error{running.error()};
  // This may spawn dpkg-query or rpm before the endpoint is contacted.
  const BundleType bundle = running_bundle_type(inputs);

  // Ask the endpoint.
  const EndpointValues values{
      .current_version = inputs.running_version,
      .target = std::string(target_os()),
      .arch = std::string(target_arch()),
      .bundle_type = std::string(bundle_type_name(bundle)),
  };
  const std::string url = replace_placeholders(endpoint.value(), values);
  // Created here on the worker thread, after start_update_task pushed its own context, and
  // destroyed when run returns, before that context is popped.
  UpdateHttp http;
  auto manifest = http.fetch_manifest(url);
  if (!manifest.ok()) return Error{manifest.error()};
  // An empty answer (204) means there is no update.
  if (!manifest.value()) {
    publish.up_to_date();
    return ok_status();
  }
  const std::string platform = std::string(target_os()) + "-" + std::string(target_arch());
  // "No applicable offer" is reported the same way as a 204.
  auto found = read_update_offer(*manifest.value(), running.value(), platform, bundle_type_name(bundle));
  if (!found.ok()) return Error{found.error()};
  if (!found.value()) {
    publish.up_to_date();
    return ok_status();
  }
  const UpdateOffer& offer = *found.value();
  // Refused before downloading: without a key nothing could be verified, and
  // a build of unknown format has nothing to replace.
  if (!key) {
    return Error{"La mise à jour vers " + offer.version +
                 " n'est pas installée : cette version n'a pas de clé publique pour la vérifier"};
  }
  // Checked before downloading, so an uninstallable bundle type never fetches anything.
  if (Status installable = check_installable(bundle); !installable.ok()) return installable;

  std::fprintf(stderr, "[updater] mise à jour %s -> %s\n", inputs.running_version.c_str(), offer.version.c_str());
  if (Status installed = download_and_install(http, offer, *key, bundle, inputs, publish); !installed.ok()) {
    return installed;
  }
  // Start the new build; this process ends.
  return publish.relaunch();
}

}  // namespace

// Environment variables are read here on the caller's thread and moved into the lambda. The thread
// is detached, so nothing waits for it.
void start_update_task(app::Application& app, SharedUpdateState& state) {
  TaskInputs inputs;
  inputs.endpoint_override = readable_env("VERDANE_UPDATE_ENDPOINT");
  inputs.appimage = readable_env("APPIMAGE");
  std::thread([inputs = std::move(inputs), publish = Publisher(&app, &state)] {
    // Constructed first and destroyed last, so the context outlives everything run creates.
    const ThreadDefaultContext context;
    // Success paths publish their own phase or relaunch; only errors are published here.
    if (Status done = run(inputs, publish); !done.ok()) publish.failed(done.error());
  }).detach();
}

Status register_update_commands(bridge::HostBridge& bridge, SharedUpdateState& state) {
  using nlohmann::json;
  // The command runs on the main thread, where Publisher::set also writes. Absent optional fields
  // become JSON null, so the page always gets all four keys. A broken lock yields an error-phase
  // object rather than a failed command.
  return bridge.add_commands({
      {"update_status",
       {},
       bridge::RunsOn::MainThread,
       [&state](const bridge::Caller& /*caller*/, const json& /*args*/) -> Result<json> {
         auto copy = state.with([](const UpdateState& current) {
           json status = {{"phase", current.phase}, {"percent", nullptr}, {"version", nullptr}, {"message", nullptr}};
           if (current.percent) status["percent"] = *current.percent;
           if (current.version) status["version"] = *current.version;
           if (current.message) status["message"] = *current.message;
           return status;
         });
         if (copy.ok()) return copy.value();
         return json{{"phase", "error"}, {"percent", nullptr}, {"version", nullptr}, {"message", "état indisponible"}};
       }},
  });
}

}  // namespace verdane::updater
