// The privileged install helper, run as root through pkexec by the updater:
//   install-update deb|rpm PACKAGE SIGNATURE
// (SIGNATURE: the base64 of the package's .minisig, as the manifest gives it).
//
// The polkit action lets any local process start it with the user's
// password, so it trusts nothing it is given: it copies the package into a
// folder of its own, checks the copy's signature with the key built into the
// client, requires the signed version to be the package's own and newer than
// the installed one, and the signed target and format to be this machine's,
// and only then installs that copy.
#include <fcntl.h>
#include <glib.h>
#include <glib/gstdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <optional>
#include <string>
#include <vector>

#include "app/config.h"
#include "updater/endpoint.h"
#include "updater/minisign.h"
#include "updater/version.h"
#include "util/gobject_ptr.h"
#include "util/result.h"
#include "util/unique_fd.h"

namespace {

using namespace verdane;

int fail(const std::string& message) {
  std::fprintf(stderr, "install-update : %s\n", message.c_str());
  return 2;
}

// Runs a program (found in the trusted system paths only) and returns its
// standard output, or nothing when it fails.
std::optional<std::string> output_of(std::vector<std::string> argv) {
  std::vector<char*> args;
  args.reserve(argv.size() + 1);
  for (auto& arg : argv) args.push_back(arg.data());
  args.push_back(nullptr);
  gchar* out = nullptr;
  gint status = 0;
  // A fixed PATH; dpkg's own root and database variables pass, so a package
  // can be installed into another root (pkexec never lets them through, so a
  // caller through the password prompt cannot use them).
  std::vector<std::string> environment = {"PATH=/usr/sbin:/usr/bin:/sbin:/bin"};
  for (const char* name : {"DPKG_ROOT", "DPKG_ADMINDIR", "DPKG_FORCE"}) {
    if (const char* value = g_getenv(name)) environment.push_back(std::string(name) + "=" + value);
  }
  std::vector<char*> env;
  env.reserve(environment.size() + 1);
  for (auto& entry : environment) env.push_back(entry.data());
  env.push_back(nullptr);
  const auto flags = static_cast<GSpawnFlags>(G_SPAWN_SEARCH_PATH_FROM_ENVP | G_SPAWN_STDERR_TO_DEV_NULL);
  if (!g_spawn_sync(nullptr, args.data(), env.data(), flags, nullptr, nullptr, &out, nullptr, &status, nullptr)) {
    return std::nullopt;
  }
  GCharPtr owned(out);
  if (!g_spawn_check_wait_status(status, nullptr)) return std::nullopt;
  std::string text = owned ? owned.get() : "";
  while (!text.empty() && (text.back() == '\n' || text.back() == ' ')) text.pop_back();
  return text;
}

// Copies `source` (read as the caller gave it) into `target`, created anew.
Status copy_file(const std::string& source, const std::string& target) {
  UniqueFd in(::open(source.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY));
  if (!in) return Error{"lecture impossible : " + source};
  struct stat info {};
  if (::fstat(in.get(), &info) != 0 || !S_ISREG(info.st_mode)) return Error{"pas un fichier ordinaire : " + source};
  UniqueFd out(::open(target.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600));
  if (!out) return Error{"écriture impossible : " + target};
  std::vector<char> buffer(1 << 16);
  for (;;) {
    const ssize_t n = ::read(in.get(), buffer.data(), buffer.size());
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return Error{"lecture impossible : " + source};
    if (n == 0) break;
    for (ssize_t done = 0; done < n;) {
      const ssize_t w = ::write(out.get(), buffer.data() + done, static_cast<std::size_t>(n - done));
      if (w < 0 && errno == EINTR) continue;
      if (w <= 0) return Error{"écriture impossible : " + target};
      done += w;
    }
  }
  if (::fsync(out.get()) != 0) return Error{"écriture impossible : " + target};
  return ok_status();
}

struct PackageFields {
  std::string name;
  std::string version;
};

std::optional<PackageFields> fields_of(const std::string& format, const std::string& package) {
  if (format == "deb") {
    auto name = output_of({"dpkg-deb", "--field", package, "Package"});
    auto version = output_of({"dpkg-deb", "--field", package, "Version"});
    if (!name || !version) return std::nullopt;
    return PackageFields{*name, *version};
  }
  auto fields = output_of({"rpm", "--query", "--package", "--queryformat", "%{NAME} %{VERSION}", package});
  if (!fields || fields->find(' ') == std::string::npos) return std::nullopt;
  return PackageFields{fields->substr(0, fields->find(' ')), fields->substr(fields->find(' ') + 1)};
}

std::optional<std::string> installed_version(const std::string& format) {
  if (format == "deb") return output_of({"dpkg-query", "--show", "--showformat=${Version}", "verdane"});
  return output_of({"rpm", "--query", "--queryformat", "%{VERSION}", "verdane"});
}

Status check_and_install(const std::string& format, const std::string& copy, const std::string& signature) {
  auto key = updater::parse_public_key(config::kUpdatePublicKey);
  if (!key.ok()) return Error{"cette version n'a pas de clé de mise à jour"};
  const auto fields = fields_of(format, copy);
  if (!fields) return Error{"paquet illisible"};
  if (fields->name != "verdane") return Error{"ce n'est pas un paquet verdane : " + fields->name};
  const std::string target = std::string(updater::target_os()) + "-" + std::string(updater::target_arch());
  if (Status verified = updater::verify_update(key.value(), signature, copy, fields->version, target, format);
      !verified.ok()) {
    return verified;
  }
  // A genuine but older release is not installed again.
  const auto offered = updater::parse_version(fields->version);
  if (!offered.ok()) return Error{offered.error()};
  if (const auto installed = installed_version(format)) {
    const auto current = updater::parse_version(*installed);
    if (current.ok() && !(offered.value() > current.value())) {
      return Error{"la version " + fields->version + " n'est pas plus récente que " + *installed};
    }
  }
  std::vector<std::string> install = format == "deb" ? std::vector<std::string>{"dpkg", "--install", "--", copy}
                                                     : std::vector<std::string>{"rpm", "--upgrade", "--", copy};
  if (!output_of(install)) return Error{"l'installation du paquet a échoué"};
  return ok_status();
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 4) return fail("usage : install-update deb|rpm PAQUET SIGNATURE");
  const std::string format = argv[1];
  const std::string package = argv[2];
  const std::string signature = argv[3];
  if (format != "deb" && format != "rpm") return fail("format inconnu : " + format);
  if (package.empty() || package.front() != '/') return fail("chemin absolu attendu : " + package);
  if (signature.size() > 4096) return fail("signature trop longue");
  ::umask(077);

  // A folder only this process (root) can write to, so the checked copy is
  // the installed one.
  std::string folder = "/var/tmp/verdane-install-XXXXXX";
  if (::mkdtemp(folder.data()) == nullptr) return fail("dossier temporaire impossible à créer");
  const std::string copy = folder + "/verdane." + format;
  Status done = copy_file(package, copy);
  if (done.ok()) done = check_and_install(format, copy, signature);
  g_unlink(copy.c_str());
  g_rmdir(folder.c_str());
  if (!done.ok()) return fail(done.error());
  return 0;
}
