// SPDX-FileCopyrightText: 2026 The Tq4715 authors
// SPDX-License-Identifier: MIT
#include "host/command_line.h"

#include <algorithm>
#include <iterator>

#include "capture/redaction.h"
#include "cli/bytes_text.h"

namespace host {
namespace {

// A command word, how many words after it belong to it, and the form quoted when they are missing.
struct Verb {
  const char* word;
  Command::Kind kind;
  std::size_t arguments;
  const char* usage;
};

constexpr Verb verbs[] = {
    {"name", Command::Kind::name, 0, "name"},
    {"read", Command::Kind::read, 1, "read TRACK"},
    {"write", Command::Kind::write, 2, "write TRACK TEXT"},
    {"encode", Command::Kind::encode, 1, "encode FILE"},
    {"ports", Command::Kind::ports, 0, "ports"},
};

// The track words of the selectors in use, shown as they are under --redact.
constexpr std::string_view selectors[] = {"2", "3", "23"};

// Texts longer than this are shown cut short in messages.
constexpr std::size_t shownText = 40;

const Verb* verbFor(std::string_view word) {
  for (const Verb& verb : verbs) {
    if (word == verb.word) {
      return &verb;
    }
  }
  return nullptr;
}

const Verb& verbOf(Command::Kind kind) {
  for (const Verb& verb : verbs) {
    if (verb.kind == kind) {
      return verb;
    }
  }
  // Each kind has an entry in verbs, so this only gives the function a value on every path.
  return verbs[0];
}

// A lone "-" is no option and is looked up as a command word.
bool isOption(std::string_view word) { return word.size() > 1 && word.front() == '-'; }

}  // namespace

CommandLine splitCommandLine(const std::vector<std::string>& words, const OptionValues& values) {
  CommandLine line;
  bool optionsEnded = false;
  for (std::size_t at = 0; at < words.size(); ++at) {
    const std::string& word = words[at];
    // Only the first "--" in a command's place is dropped; a second is looked up as a command and
    // refused.
    if (!optionsEnded && word == "--") {
      optionsEnded = true;
      continue;
    }
    if (!optionsEnded && isOption(word)) {
      // For "--journal=x" the name is "--journal"; without "=", find gives npos and the whole word
      // is the name.
      const std::string_view name = std::string_view(word).substr(0, word.find('='));
      const int count = values(name);
      if (count < 0) {
        // An unknown command met earlier keeps its error; the split ends here either way, as it is
        // not known whether the next word is this option's value.
        if (line.unknownCommand.empty()) {
          line.error = "unknown option " + std::string(name) + " (see --help)";
        }
        return line;
      }
      line.options.push_back(word);
      // The next word is the value only when this one has no "=", that is, when the name is the
      // whole word. If no word is left, the option is handed on without a value.
      if (count > 0 && name.size() == word.size() && at + 1 < words.size()) {
        line.options.push_back(words[++at]);
      }
      continue;
    }
    if (!line.unknownCommand.empty()) {
      continue;  // what follows an unknown word cannot be told apart
    }
    const Verb* verb = verbFor(word);
    if (verb == nullptr) {
      line.unknownCommand = word;
      line.error = unknownCommand(word);
      continue;
    }
    // at is below words.size(), so the subtraction cannot wrap. For "write 2" alone, 2 - 0 - 1
    // leaves 1 word where 2 are needed.
    if (words.size() - at - 1 < verb->arguments) {
      line.error = std::string(verb->word) + " needs its arguments: " + verb->usage;
      return line;
    }
    Command command{verb->kind, {}, {}};
    // The one argument of encode is a file and goes into text; for read and write the first
    // argument is the track.
    if (verb->kind == Command::Kind::encode) {
      command.text = words[++at];
    } else if (verb->arguments > 0) {
      command.track = words[++at];
    }
    if (verb->arguments > 1) {
      command.text = words[++at];
    }
    line.commands.push_back(std::move(command));
  }
  return line;
}

std::string unknownCommand(std::string_view word) {
  return "unknown command \"" + cli::printable(word) +
         "\": use name, read TRACK, write TRACK TEXT, encode FILE or ports";
}

std::string describe(const Command& command) {
  std::string text = verbOf(command.kind).word;
  if (command.kind == Command::Kind::encode) {
    text += ' ';
    text += cli::printable(command.text);
  }
  if (command.kind == Command::Kind::read || command.kind == Command::Kind::write) {
    text += ' ';  // appended apart: g++ 12 -O3 warns (-Wrestrict) on " " + std::string
    text += cli::printable(command.track);
  }
  if (command.kind == Command::Kind::write) {
    const bool cut = command.text.size() > shownText;
    text += " \"" + cli::printable(std::string_view(command.text).substr(0, shownText)) +
            (cut ? "...\" (" + std::to_string(command.text.size()) + " characters)" : "\"");
  }
  return text;
}

Command redacted(const Command& command) {
  Command shown = command;
  // The match is exact, so "02" is masked although it reads as a number in use.
  if (std::find(std::begin(selectors), std::end(selectors), command.track) == std::end(selectors)) {
    shown.track = capture::masked(command.track);
  }
  // This masks the file name of encode too, since it is kept in text.
  shown.text = capture::masked(command.text);
  return shown;
}

}  // namespace host
