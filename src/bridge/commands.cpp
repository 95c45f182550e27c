#include "bridge/commands.h"

#include <array>

namespace verdane::bridge {
namespace {

enum class Kind { Text, TextOrNull, NumberOrNull, Any };

struct Argument {
  std::string_view key;
  Kind kind;
};

struct CommandSpec {
  std::string_view name;
  Command command;
  std::initializer_list<Argument> arguments;
};

const std::array<CommandSpec, 8>& command_table() {
  static const std::array<CommandSpec, 8> table = {{
      {"ipc_send", Command::IpcSend, {{"channel", Kind::Text}, {"payload", Kind::Any}}},
      {"open_window",
       Command::OpenWindow,
       {{"path", Kind::Text},
        {"name", Kind::TextOrNull},
        {"width", Kind::NumberOrNull},
        {"height", Kind::NumberOrNull}}},
      {"app_version", Command::AppVersion, {}},
      {"toggle_devtools", Command::ToggleDevtools, {}},
      {"update_status", Command::UpdateStatus, {}},
      {"debug_log", Command::DebugLog, {{"level", Kind::Text}, {"message", Kind::Text}}},
      {"debug_snapshot", Command::DebugSnapshot, {{"dataUrl", Kind::Text}}},
      {"open_link", Command::OpenLink, {{"url", Kind::Text}}},
  }};
  return table;
}

const char* expected_text(Kind kind) {
  switch (kind) {
    case Kind::Text:
      return "texte attendu";
    case Kind::TextOrNull:
      return "texte ou null attendu";
    case Kind::NumberOrNull:
      return "nombre ou null attendu";
    case Kind::Any:
      return "valeur JSON attendue";
  }
  return "";
}

bool matches(Kind kind, const nlohmann::json& value) {
  switch (kind) {
    case Kind::Text:
      return value.is_string();
    case Kind::TextOrNull:
      return value.is_string() || value.is_null();
    case Kind::NumberOrNull:
      return value.is_number() || value.is_null();
    case Kind::Any:
      return true;
  }
  return false;
}

// Nullable arguments and the free-form payload may be left out; they are
// then null, as a page that passes `undefined` means.
bool may_be_absent(Kind kind) { return kind != Kind::Text; }

}  // namespace

Result<Invocation> parse_invocation(const nlohmann::json& message) {
  if (!message.is_object() || !message.contains("cmd") || !message["cmd"].is_string()) {
    return Error{"message du pont invalide : « cmd » texte attendu"};
  }
  const std::string name = message["cmd"].get<std::string>();
  const CommandSpec* entry = nullptr;
  for (const auto& candidate : command_table()) {
    if (candidate.name == name) entry = &candidate;
  }
  if (entry == nullptr) return Error{"commande inconnue : " + name};

  nlohmann::json given = message.contains("args") ? message["args"] : nlohmann::json::object();
  if (given.is_null()) given = nlohmann::json::object();
  if (!given.is_object()) return Error{name + " : les arguments doivent être un objet"};

  nlohmann::json args = nlohmann::json::object();
  for (const auto& argument : entry->arguments) {
    const std::string key(argument.key);
    if (!given.contains(key)) {
      if (!may_be_absent(argument.kind)) return Error{name + " : argument « " + key + " » manquant"};
      args[key] = nullptr;
      continue;
    }
    const auto& value = given[key];
    if (!matches(argument.kind, value)) {
      return Error{name + " : argument « " + key + " » invalide (" + expected_text(argument.kind) + ")"};
    }
    args[key] = value;
  }
  return Invocation{entry->command, name, std::move(args)};
}

bool runs_on_worker(Command command) { return command == Command::IpcSend || command == Command::OpenWindow; }

}  // namespace verdane::bridge
