/*
 * Fills the placeholders of the update URL, checks that a URL is an absolute http or https URL
 * with a host, and picks the override or the configured endpoint. target_os and target_arch supply
 * two of the values that are filled in.
 */
#include "updater/endpoint.h"

#include <glib.h>

#include <array>
#include <cctype>
#include <utility>

#include "util/gobject_ptr.h"

namespace verdane::updater {
namespace {

bool starts_with_ignoring_case(std::string_view text, std::string_view prefix) {
  if (text.size() < prefix.size()) return false;
  for (std::size_t i = 0; i < prefix.size(); ++i) {
    // Each byte is cast to unsigned char before tolower, so bytes at or above 0x80 do not reach
    // tolower as negative values.
    if (std::tolower(static_cast<unsigned char>(text[i])) != std::tolower(static_cast<unsigned char>(prefix[i]))) {
      return false;
    }
  }
  return true;
}

// Length of the brace pair at the start of `text` ("{{" or "%7B%7B"), or 0.
std::size_t brace_length(std::string_view text, std::string_view plain, std::string_view encoded) {
  // Braces have no case, so only the encoded form is compared without regard to case.
  if (text.starts_with(plain)) return plain.size();
  if (starts_with_ignoring_case(text, encoded)) return encoded.size();
  return 0;
}

}  // namespace

std::string replace_placeholders(std::string_view url, const EndpointValues& values) {
  const std::array<std::pair<std::string_view, const std::string*>, 4> names{{
      {"current_version", &values.current_version},
      {"target", &values.target},
      {"arch", &values.arch},
      {"bundle_type", &values.bundle_type},
  }};
  std::string out;
  out.reserve(url.size());
  std::size_t i = 0;
  // The URL is copied one character at a time. A placeholder is replaced only when its opening
  // braces, a known name and its closing braces all follow in that order.
  while (i < url.size()) {
    const std::string_view rest = url.substr(i);
    bool replaced = false;
    if (const std::size_t open = brace_length(rest, "{{", "%7B%7B"); open > 0) {
      for (const auto& [name, value] : names) {
        const std::string_view after_open = rest.substr(open);
        if (!after_open.starts_with(name)) continue;
        // Plain and encoded braces may be mixed, so "{{arch%7D%7D" is replaced too.
        const std::size_t close = brace_length(after_open.substr(name.size()), "}}", "%7D%7D");
        if (close == 0) continue;
        // The inserted value is not scanned again, because `i` moves past the placeholder in
        // `url`.
        out += *value;
        i += open + name.size() + close;
        replaced = true;
        break;
      }
    }
    // Unknown names and unclosed braces are copied as they are.
    if (!replaced) out += url[i++];
  }
  return out;
}

Status check_endpoint_url(std::string_view url) {
  const std::string text(url);
  GErrorSlot error;
  // g_uri_parse only parses absolute URIs, so a relative URL fails here with the parser's message.
  GUri* parsed = g_uri_parse(text.c_str(), G_URI_FLAGS_NONE, error.out());
  if (parsed == nullptr) return Error{error.message()};
  const std::string scheme = g_uri_get_scheme(parsed);
  const char* host = g_uri_get_host(parsed);
  const bool has_host = host != nullptr && *host != '\0';
  // The scheme and the host are copied or checked first, because their strings belong to `parsed`.
  g_uri_unref(parsed);
  if (scheme != "http" && scheme != "https") return Error{"schéma non pris en charge : " + scheme};
  if (!has_host) return Error{"hôte manquant dans " + text};
  return ok_status();
}

Result<std::string> choose_endpoint(std::optional<std::string_view> override_url, std::string_view configured) {
  // When an override is given, the configured endpoint is not checked at all.
  if (override_url) {
    if (Status valid = check_endpoint_url(*override_url); !valid.ok()) {
      return Error{"VERDANE_UPDATE_ENDPOINT invalide : " + valid.error()};
    }
    return std::string(*override_url);
  }
  if (Status valid = check_endpoint_url(configured); !valid.ok()) {
    return Error{"point de mise à jour configuré invalide : " + valid.error()};
  }
  return std::string(configured);
}

std::string_view target_os() { return "linux"; }

// Chosen at compile time; only 64-bit RISC-V has a name.
std::string_view target_arch() {
#if defined(__x86_64__)
  return "x86_64";
#elif defined(__aarch64__)
  return "aarch64";
#elif defined(__i386__)
  return "i686";
#elif defined(__arm__)
  return "armv7";
#elif defined(__riscv) && __riscv_xlen == 64
  return "riscv64";
#else
  return "unknown";
#endif
}

}  // namespace verdane::updater
