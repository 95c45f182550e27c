/*
 * Works out how the running build was installed and what installing an update needs.
 * detect_bundle_type chooses the format from a probe. check_installable and check_payload_format
 * refuse formats or downloads that do not match it. install_helper_path and
 * package_install_command build the privileged install command for packages.
 */
#include "updater/bundle.h"

namespace verdane::updater {

std::string_view bundle_type_name(BundleType type) {
  switch (type) {
    case BundleType::kAppImage:
      return "appimage";
    case BundleType::kDeb:
      return "deb";
    case BundleType::kRpm:
      return "rpm";
    case BundleType::kUnknown:
      // Unknown and any value outside the enum both end in "unknown".
      break;
  }
  return "unknown";
}

BundleType detect_bundle_type(const BundleProbe& probe) {
  // An APPIMAGE variable that is set but empty does not count.
  if (probe.appimage && !probe.appimage->empty()) return BundleType::kAppImage;
  // A probe function that is not set counts as "no".
  if (probe.owned_by_deb_package && probe.owned_by_deb_package()) return BundleType::kDeb;
  if (probe.owned_by_rpm_package && probe.owned_by_rpm_package()) return BundleType::kRpm;
  return BundleType::kUnknown;
}

Status check_installable(BundleType type) {
  if (type != BundleType::kUnknown) return ok_status();
  return Error{
      "La mise à jour ne peut pas être installée : cette version n'est ni une AppImage, ni une installation .deb ou "
      ".rpm"};
}

Status check_payload_format(BundleType type, std::string_view first_bytes) {
  switch (type) {
    case BundleType::kAppImage:
      // The literal is split so that the hex escape does not take in the letters after it.
      if (first_bytes.starts_with("\x7f"
                                  "ELF")) {
        return ok_status();
      }
      return Error{"La mise à jour téléchargée n'est pas une AppImage"};
    case BundleType::kDeb:
      // A .deb is an ar archive whose first member is debian-binary.
      if (first_bytes.starts_with("!<arch>\ndebian-binary")) return ok_status();
      return Error{"La mise à jour téléchargée n'est pas un paquet .deb"};
    case BundleType::kRpm:
      // The four leading bytes of an RPM file.
      if (first_bytes.starts_with("\xed\xab\xee\xdb")) return ok_status();
      return Error{"La mise à jour téléchargée n'est pas un paquet .rpm"};
    case BundleType::kUnknown:
      break;
  }
  // Unknown reaches check_installable, which returns its error.
  return check_installable(type);
}

std::string install_helper_path(std::string_view self) {
  const auto slash = self.rfind('/');
  // For example, "/usr/bin/verdane" gives bin "/usr/bin", prefix "/usr" and then
  // "/usr/lib/verdane/install-update".
  const std::string_view bin = slash == std::string_view::npos ? std::string_view(".") : self.substr(0, slash);
  // Without "..": pkexec matches the polkit action by this exact path.
  const auto parent_slash = bin.rfind('/');
  const std::string_view prefix =
      parent_slash == std::string_view::npos ? std::string_view() : bin.substr(0, parent_slash);
  std::string path(prefix);
  path.append("/lib/verdane/install-update");
  return path;
}

Result<std::vector<std::string>> package_install_command(BundleType type, const std::string& package_path,
                                                         const std::optional<std::string>& helper,
                                                         std::string_view signature) {
  // AppImage and Unknown are refused, since an AppImage is not installed by a package manager.
  if (type != BundleType::kDeb && type != BundleType::kRpm) {
    return Error{"La mise à jour ne peut pas être installée par un gestionnaire de paquets pour ce format"};
  }
  if (helper) {
    // The helper receives the format name, the package and the signature as separate arguments.
    return std::vector<std::string>{"pkexec", *helper, std::string(bundle_type_name(type)), package_path,
                                    std::string(signature)};
  }
  if (type == BundleType::kDeb) return std::vector<std::string>{"pkexec", "/usr/bin/dpkg", "-i", package_path};
  // --replacepkgs lets rpm install a package that is already installed.
  return std::vector<std::string>{"pkexec", "/usr/bin/rpm", "-U", "--replacepkgs", package_path};
}

}  // namespace verdane::updater
