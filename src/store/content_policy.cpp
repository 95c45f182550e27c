#include "store/content_policy.h"

namespace verdane::store {
namespace {

// The scheme, host and port of an http URL: what a CSP source names.
std::string origin_of(std::string_view url) {
  const auto scheme_end = url.find("://");
  if (scheme_end == std::string_view::npos) return {};
  const auto path = url.find('/', scheme_end + 3);
  return std::string(url.substr(0, path));
}

// A host safe to write into the policy: no separators, quotes or spaces.
bool plain_host(std::string_view host) {
  if (host.empty()) return false;
  for (const char c : host) {
    const bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '.' ||
                    c == '-' || c == '[' || c == ']' || c == ':';
    if (!ok) return false;
  }
  return true;
}

}  // namespace

std::string content_security_policy(std::string_view backend_host, std::string_view media_base) {
  // Built with append: GCC 12 warns falsely about chains of "text" + std::string.
  std::string server;
  if (plain_host(backend_host)) {
    for (const char* scheme : {"http://", "https://", "ws://", "wss://"}) {
      server.append(" ").append(scheme).append(backend_host).append(":*");
    }
  }
  const std::string media = origin_of(media_base);
  std::string others = server;
  if (!media.empty()) others.append(" ").append(media);

  const std::string self = "'self' verdane://localhost";
  std::string policy;
  const auto directive = [&](const char* name, const std::string& sources) {
    if (!policy.empty()) policy.append("; ");
    policy.append(name).append(" ").append(sources);
  };
  directive("default-src", self);
  directive("script-src", self + " 'unsafe-inline' 'unsafe-eval'");
  directive("style-src", self + " 'unsafe-inline'");
  directive("img-src", self + " data: blob:" + others);
  directive("media-src", self + " data: blob:" + others);
  directive("font-src", self + " data:");
  directive("connect-src", self + " data: blob:" + others);
  directive("worker-src", self + " blob:");
  directive("frame-src", self);
  directive("object-src", "'none'");
  directive("base-uri", self);
  directive("form-action", self);
  return policy;
}

}  // namespace verdane::store
