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
      break;
  }
  return "unknown";
}

BundleType detect_bundle_type(const BundleProbe& probe) {
  if (probe.appimage && !probe.appimage->empty()) return BundleType::kAppImage;
  if (probe.owned_by_deb_package && probe.owned_by_deb_package()) return BundleType::kDeb;
  if (probe.owned_by_rpm_package && probe.owned_by_rpm_package()) return BundleType::kRpm;
  return BundleType::kUnknown;
}

Status check_installable(BundleType type) {
  if (type != BundleType::kUnknown) return ok_status();
  return Error{"The update cannot be installed: this build is not an AppImage, a .deb or an .rpm installation"};
}

Status check_payload_format(BundleType type, std::string_view first_bytes) {
  switch (type) {
    case BundleType::kAppImage:
      if (first_bytes.starts_with("\x7f"
                                  "ELF")) {
        return ok_status();
      }
      return Error{"The downloaded update is not an AppImage"};
    case BundleType::kDeb:
      if (first_bytes.starts_with("!<arch>\ndebian-binary")) return ok_status();
      return Error{"The downloaded update is not a .deb package"};
    case BundleType::kRpm:
      if (first_bytes.starts_with("\xed\xab\xee\xdb")) return ok_status();
      return Error{"The downloaded update is not an .rpm package"};
    case BundleType::kUnknown:
      break;
  }
  return check_installable(type);
}

Result<std::vector<std::string>> package_install_command(BundleType type, const std::string& package_path,
                                                         bool helper_installed) {
  if (type != BundleType::kDeb && type != BundleType::kRpm) {
    return Error{"The update cannot be installed with a package manager for this build's format"};
  }
  if (helper_installed)
    return std::vector<std::string>{"pkexec", kInstallHelper, std::string(bundle_type_name(type)), package_path};
  if (type == BundleType::kDeb) return std::vector<std::string>{"pkexec", "/usr/bin/dpkg", "-i", package_path};
  return std::vector<std::string>{"pkexec", "/usr/bin/rpm", "-U", "--replacepkgs", package_path};
}

}  // namespace verdane::updater
