/*
 * Copies the argc words of argv, program name included, into strings.
 */
#include "host/command_line.h"

namespace host {

std::vector<std::string> commandLine(int argc, char** argv) { return {argv, argv + argc}; }

}  // namespace host
