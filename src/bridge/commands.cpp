/*
 * Checks a page message against the command table before any handler runs. parse_invocation reads
 * the name, finds its CommandEntry, then walks the entry's declared arguments in order and copies
 * each accepted value into a fresh object. Keys the entry does not declare are dropped, and an
 * absent optional argument is written as null, so a handler can read every declared key. The first
 * bad argument ends the check.
 */
#include "bridge/commands.h"

#include <algorithm>

namespace verdane::bridge {
namespace {

const char* expected_text(Kind kind) {
  switch (kind) {
    case Kind::Text:
      return "texte attendu";
    case Kind::TextOrNull:
      return "texte ou null attendu";
    case Kind::NumberOrNull:
      return "nombre ou null attendu";
    case Kind::Boolean:
      return "booléen attendu";
    case Kind::Any:
      return "valeur JSON attendue";
  }
  // Reached only for a value outside the named cases, which gets an empty hint.
  return "";
}

bool matches(Kind kind, const nlohmann::json& value) {
  switch (kind) {
    case Kind::Text:
      return value.is_string();
    case Kind::TextOrNull:
      return value.is_string() || value.is_null();
    case Kind::NumberOrNull:
      // Integers and floating values both pass.
      return value.is_number() || value.is_null();
    case Kind::Boolean:
      return value.is_boolean();
    case Kind::Any:
      return true;
  }
  return false;
}

// Nullable arguments and the free-form payload may be left out; they are
// then null, as a page that passes `undefined` means.
bool may_be_absent(Kind kind) { return kind != Kind::Text && kind != Kind::Boolean; }

}  // namespace

Status CommandTable::add(CommandEntry entry) {
  if (find(entry.name) != nullptr) return Error{"commande déjà enregistrée : " + entry.name};
  commands_.push_back(std::move(entry));
  return ok_status();
}

const CommandEntry* CommandTable::find(std::string_view name) const {
  const auto it =
      std::find_if(commands_.begin(), commands_.end(), [&](const CommandEntry& entry) { return entry.name == name; });
  return it == commands_.end() ? nullptr : &*it;
}

Result<Invocation> parse_invocation(const CommandTable& table, const nlohmann::json& message) {
  // Arrays, strings, numbers and null also fail here.
  if (!message.is_object() || !message.contains("cmd") || !message["cmd"].is_string()) {
    return Error{"message du pont invalide : « cmd » texte attendu"};
  }
  const std::string name = message["cmd"].get<std::string>();
  const CommandEntry* entry = table.find(name);
  if (entry == nullptr) return Error{"commande inconnue : " + name};

  // Missing or null args count as an empty object, so {"cmd": "app_version"} alone is valid.
  nlohmann::json given = message.contains("args") ? message["args"] : nlohmann::json::object();
  if (given.is_null()) given = nlohmann::json::object();
  if (!given.is_object()) return Error{name + " : les arguments doivent être un objet"};

  nlohmann::json args = nlohmann::json::object();
  for (const auto& argument : entry->arguments) {
    const std::string key(argument.key);
    if (!given.contains(key)) {
      // Text and Boolean arguments are required, so open_link without url fails here with « url »
      // manquant.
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
  return Invocation{entry, std::move(args)};
}

}  // namespace verdane::bridge
