// SPDX-FileCopyrightText: 2026 The Tq4715 authors
// SPDX-License-Identifier: MIT
#include "conform/setup.h"

#include <random>

namespace conform {
namespace {

// Standard data characters, without the field separator "=", so that each track reads as
// one word of the host's output.
constexpr std::string_view digits = "0123456789";

// The length is drawn first, both bounds included, then one digit for each character, so each call
// moves the generator on by an amount that varies. The standard leaves the distributions' method
// to the library, so a seed may give other tracks with another one.
std::string track(std::mt19937_64& random, std::size_t least, std::size_t most) {
  std::uniform_int_distribution<std::size_t> length(least, most);
  std::uniform_int_distribution<std::size_t> pick(0, digits.size() - 1);
  std::string text(length(random), '0');
  for (char& c : text) {
    c = digits[pick(random)];
  }
  return text;
}

void replaceAll(std::string& text, const std::string& name, const std::string& value) {
  // The search goes on behind the inserted value, so a value that holds the name itself is not
  // replaced again without end.
  for (std::size_t at = text.find(name); at != std::string::npos;
       at = text.find(name, at + value.size())) {
    text.replace(at, name.size(), value);
  }
}

}  // namespace

// All four tracks come from one generator, and braces evaluate from left to right, so the order is
// fixed. Another draw, or a changed bound, gives other tracks for an old seed, and a rerun by seed
// would no longer repeat the run.
void chooseCards(Setup& setup) {
  std::mt19937_64 random(setup.seed);
  setup.card = {track(random, 8, 37), track(random, 8, 104)};
  setup.written = {track(random, 4, 37), track(random, 4, 104)};
}

std::string shellQuoted(const std::string& text) {
  std::string quoted = "'";
  for (const char c : text) {
    // Nothing can be escaped inside single quotes, so a quote closes them, adds an escaped one and
    // opens them again: it's becomes 'it'\''s'. Empty text gives '', still one word.
    quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
  }
  return quoted + "'";
}

std::string textOf(const emulator::Card& card, int track) {
  switch (track) {
    case 2:
      return card.track2;
    case 3:
      return card.track3;
    default:
      return card.track2 + "|" + card.track3;
  }
}

std::vector<std::string> servedData(const Setup& setup) {
  return {setup.card.track2, setup.card.track3, setup.written.track2, setup.written.track3};
}

// For a write, "host @PORT@" gives "@TRACK@ and @TEXT@".
std::string missingNames(const std::string& pattern, bool write, bool wine) {
  const auto names = [&pattern](const char* name) {
    return pattern.find(name) != std::string::npos;
  };
  std::string missing;
  const auto need = [&missing](bool present, const char* what) {
    if (!present) {
      missing += (missing.empty() ? "" : " and ") + std::string(what);
    }
  };
  need(names("@PORT@") || (wine && names("@COM@")), wine ? "@PORT@ or @COM@" : "@PORT@");
  need(names("@TRACK@"), "@TRACK@");
  if (write) {
    need(names("@TEXT@"), "@TEXT@");
  }
  return missing;
}

bool usesModule(const std::string& pattern) {
  return pattern.find("@MODULE@") != std::string::npos;
}

// The values bring their own quotes, so a template must name a placeholder outside quotes. For a
// read the text is "", and @TEXT@ becomes an empty word.
std::string filled(const std::string& pattern, const Setup& setup, const std::string& port,
                   int track, const std::string& text) {
  std::string command = pattern;
  replaceAll(command, "@PORT@", shellQuoted(port));
  replaceAll(command, "@TRACK@", shellQuoted(std::to_string(track)));
  replaceAll(command, "@TEXT@", shellQuoted(text));
  replaceAll(command, "@MODULE@", shellQuoted(setup.module));
  replaceAll(command, "@COM@", shellQuoted(setup.wineCom));
  return command;
}

}  // namespace conform
