// SPDX-FileCopyrightText: 2026 The Tq4715 authors
// SPDX-License-Identifier: MIT
// The words of msf-host's command line split into options and commands. Commands repeat and
// chain (`read 2 write 3 99 read 23`), which a subcommand parser cannot express, so the
// command words are taken here and the options are handed on to the option parser.
#ifndef TQ4715_HOST_COMMAND_LINE_H
#define TQ4715_HOST_COMMAND_LINE_H

#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace host {

struct Command {
  enum class Kind : std::uint8_t { name, read, write, encode, ports };
  Kind kind = Kind::name;
  std::string track;  // read and write: the selector as given
  std::string text;   // write: the data as given; encode: the file of cards
};

// How many values option `name` takes: 0 for a flag, 1 for an option with a value, -1 for
// no such option.
using OptionValues = std::function<int(std::string_view name)>;

struct CommandLine {
  std::vector<std::string> options;  // in order, with their values
  std::vector<Command> commands;     // in order
  std::string error;                 // "" when the words made sense
  std::string unknownCommand;        // the word the error names when it is no command
};

// Options may come before, between and after commands. A command's arguments are taken as
// they stand, even when they start with "-"; after "--" every word belongs to a command.
// After a word that is no command, the options are still taken (for --redact).
CommandLine splitCommandLine(const std::vector<std::string>& words, const OptionValues& values);

// The error for a word that is no command, the word as given to it.
std::string unknownCommand(std::string_view word);

// "write 2 \"1234\"" for messages; long texts are cut short.
std::string describe(const Command& command);

// The command as messages show it under --redact: its text masked as card data is
// (capture/redaction.h), and its track word too unless it is 2, 3 or 23, for a word there
// that is no selector can be card data in the wrong place.
Command redacted(const Command& command);

}  // namespace host

#endif  // TQ4715_HOST_COMMAND_LINE_H
