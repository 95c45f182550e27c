// The bridge's message and argument validation, fed page messages.
#include <cstddef>
#include <cstdint>
#include <nlohmann/json.hpp>
#include <string_view>

#include "bridge/channels.h"
#include "bridge/commands.h"

// Feeds arbitrary bytes to the bridge as a page message. Input that parses as JSON goes through
// parse_invocation against a small static command table, and accepted invocations then reach
// plan_window and external_link_url with whatever argument values passed validation. Every handler
// returns null, so only parsing and validation run, and the fuzzer is left to catch crashes.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace verdane::bridge;
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  // Passing false makes parse return a discarded value instead of throwing, so text that is not
  // JSON simply ends the run.
  const auto message = nlohmann::json::parse(text, nullptr, false);
  if (message.is_discarded()) return 0;
  // Built once and reused for every input; the add results are ignored because the four names
  // differ.
  static const CommandTable table = [] {
    const Handler nothing = [](const Caller&, const nlohmann::json&) -> verdane::Result<nlohmann::json> {
      return nlohmann::json(nullptr);
    };
    CommandTable t;
    (void)t.add({"open_window",
                 {{"path", Kind::Text},
                  {"name", Kind::TextOrNull},
                  {"width", Kind::NumberOrNull},
                  {"height", Kind::NumberOrNull}},
                 RunsOn::Worker,
                 nothing});
    (void)t.add({"ipc_send", {{"channel", Kind::Text}, {"payload", Kind::Any}}, RunsOn::Worker, nothing});
    (void)t.add({"voice_permission", {{"enabled", Kind::Boolean}}, RunsOn::MainThread, nothing});
    (void)t.add({"app_version", {}, RunsOn::MainThread, nothing});
    return t;
  }();
  const auto invocation = parse_invocation(table, message);
  if (invocation.ok()) {
    const auto& args = invocation.value().args;
    // The is_string guard keeps get<std::string> from throwing; value() yields null for absent
    // optional arguments.
    if (args.contains("path") && args["path"].is_string()) {
      (void)plan_window(args["path"].get<std::string>(), args.value("name", nlohmann::json()),
                        args.value("width", nlohmann::json()), args.value("height", nlohmann::json()));
    }
    // payload is declared Any, so external_link_url receives arbitrary JSON, including numbers,
    // arrays and null.
    if (args.contains("payload")) (void)external_link_url(args["payload"]);
  }
  return 0;
}
