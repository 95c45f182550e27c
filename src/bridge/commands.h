// The host commands pages may call, and checking their arguments before any
// command body runs. Pure logic.
#pragma once

#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>

#include "util/result.h"

namespace verdane::bridge {

enum class Command {
  IpcSend,
  OpenWindow,
  AppVersion,
  ToggleDevtools,
  UpdateStatus,
  DebugLog,
  DebugSnapshot,
  OpenLink,  // the link interceptor's way to the desktop's default handler
};

struct Invocation {
  Command command;
  std::string name;
  nlohmann::json args;  // checked: every required key present with its type
};

// Reads a page message {"cmd": name, "args": {...}} and checks the arguments
// against the command's table. Errors name the command and the key.
Result<Invocation> parse_invocation(const nlohmann::json& message);

// True for the commands that run on a worker thread.
bool runs_on_worker(Command command);

}  // namespace verdane::bridge
