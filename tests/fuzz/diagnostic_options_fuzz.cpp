// The diagnostic options builder, fed environment values.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "diagnostics/options.h"
#include "diagnostics/page_line.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace verdane::diagnostics;
  // The input is split on NUL bytes: one value per variable, in table order.
  static const char* const kNames[] = {"VERDANE_DEBUG",       "VERDANE_BACKEND_HOST",  "VERDANE_DEBUG_PIXEL_RATIO",
                                       "VERDANE_DEBUG_CLICK", "VERDANE_DEBUG_REPORT",  "VERDANE_DEBUG_STORAGE",
                                       "VERDANE_DEBUG_EVAL",  "VERDANE_DEBUG_HIDE_UI", "VERDANE_DEBUG_SESSION"};
  std::vector<std::string> values;
  std::string_view rest(reinterpret_cast<const char*>(data), size);
  while (values.size() < std::size(kNames)) {
    const auto end = rest.find('\0');
    values.emplace_back(rest.substr(0, end));
    if (end == std::string_view::npos) break;
    rest.remove_prefix(end + 1);
  }
  const EnvLookup lookup = [&](const char* name) -> std::optional<std::string> {
    for (std::size_t i = 0; i < values.size(); ++i) {
      if (std::string_view(name) == kNames[i]) return values[i];
    }
    return std::nullopt;
  };
  const auto options = build_options(lookup);
  const auto script = injected_script(options, "");
  // The options must stay one statement: no raw line break may end it early.
  if (script.find('\n') != script.size() - 1) __builtin_trap();
  const auto line = page_line(values.front(), values.back());
  if (line.find('\n') != line.size() - 1) __builtin_trap();  // one line, whatever the message
  return 0;
}
