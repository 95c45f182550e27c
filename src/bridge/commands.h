// The host commands pages may call: a table that each subsystem fills with
// its own commands (name, arguments, thread, handler), and checking a page
// message against it before any handler runs. Pure logic.
#pragma once

#include <functional>
#include <nlohmann/json.hpp>
#include <string>
#include <string_view>
#include <vector>

#include "util/result.h"

namespace verdane::bridge {

enum class Kind { Text, TextOrNull, NumberOrNull, Boolean, Any };

struct Argument {
  std::string_view key;
  Kind kind;
};

enum class RunsOn { MainThread, Worker };

// Who called: the label of the window whose top-level app page sent the message.
struct Caller {
  std::string window;
};

using Handler = std::function<Result<nlohmann::json>(const Caller& caller, const nlohmann::json& args)>;

struct CommandEntry {
  std::string name;
  std::vector<Argument> arguments;
  RunsOn runs_on = RunsOn::MainThread;
  Handler handler;
};

class CommandTable {
 public:
  // Refuses a second command of the same name.
  Status add(CommandEntry entry);
  const CommandEntry* find(std::string_view name) const;

 private:
  std::vector<CommandEntry> commands_;
};

struct Invocation {
  const CommandEntry* entry = nullptr;
  nlohmann::json args;  // checked: every required key present with its type
};

// Reads a page message {"cmd": name, "args": {...}} and checks the arguments
// against the command's table entry. Errors name the command and the key.
Result<Invocation> parse_invocation(const CommandTable& table, const nlohmann::json& message);

}  // namespace verdane::bridge
