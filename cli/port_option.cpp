/*
 * Gathers the --port values into the caller's vector, which must outlive the parse, and gives
 * single-port commands the first entry.
 */
#include "cli/port_option.h"

#include <CLI/CLI.hpp>

namespace zorv::ctl {

void AddPortOption(CLI::App* command, std::vector<std::string>& ports) {
  // With extra arguments off, each --port takes one value, so a file name after it stays a
  // positional argument.
  command
      ->add_option("--port", ports, "COM1..COM4, a device path, or auto; several (repeated, or P,P), or all")
      ->type_name("P")
      ->delimiter(',')
      ->allow_extra_args(false);
}

std::string OnePort(const std::vector<std::string>& ports) {
  return ports.empty() ? std::string() : ports.front();
}

}  // namespace zorv::ctl
