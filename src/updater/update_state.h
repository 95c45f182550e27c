// The update task's published progress, read by the update page.
#pragma once

#include <optional>
#include <string>

#include "util/guarded.h"

namespace verdane::updater {

struct UpdateState {
  std::string phase = "checking";
  std::optional<double> percent;
  std::optional<std::string> version;
  std::optional<std::string> message;
};

using SharedUpdateState = Guarded<UpdateState>;

}  // namespace verdane::updater
