// The name of the GPU the pages render with, as the host's own OpenGL
// driver reports it: WebKit masks it inside pages ("Apple GPU").
#pragma once

#include <optional>
#include <string>

namespace verdane::diagnostics {

// Asked once per process (it initialises EGL); empty when no GL is there.
std::optional<std::string> host_gpu_name();

}  // namespace verdane::diagnostics
