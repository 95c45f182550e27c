// The command line: switches and --help/--version, read before any display
// is opened.
#pragma once

#include <string>
#include <vector>

namespace verdane::app {

struct CommandLine {
  bool automation = false;
  bool exit_after_load = false;
  bool mock_capture_devices = false;
  bool show_version = false;
};

// Reads and removes the host's own switches from argc/argv; unknown ones
// stay for GTK. --help prints the switches and environment variables on
// standard output and exits. Fails with the parser's error text.
bool parse_command_line(int& argc, char**& argv, CommandLine& out, std::string& error);

}  // namespace verdane::app
