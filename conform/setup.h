// SPDX-FileCopyrightText: 2026 The Tq4715 authors
// SPDX-License-Identifier: MIT
// What every check is given: the integrator's host templates, the card and texts the seed
// chose, the bounds, and where the checked module, the evidence and the scratch files are.
#ifndef TQ4715_CONFORM_SETUP_H
#define TQ4715_CONFORM_SETUP_H

#include <chrono>
#include <cstdint>
#include <string>
#include <vector>

#include "emulator/device.h"

namespace conform {

struct Setup {
  std::string readTemplate;
  std::string writeTemplate;      // "" when not given: the write rows are skipped
  std::string otherReadTemplate;  // "" when not given: exclusive runs readTemplate twice
  std::string wineCom;            // COMn for @COM@, mapped in WINEPREFIX to each check's port
  std::string module;             // the checked module, for @MODULE@
  std::string evidenceDir;        // "" for none
  std::string scratch;            // a private folder of this run
  bool outputCheck = true;
  std::chrono::milliseconds watchdog{60000};
  std::chrono::milliseconds swipeDelay{5000};
  int repeat = 3;
  std::uint64_t seed = 0;
  emulator::Card card;     // the card every read check's device holds
  emulator::Card written;  // the texts the write checks write
};

// The card and the texts to write, both standard, chosen by the seed alone.
void chooseCards(Setup& setup);

// The template with @PORT@, @TRACK@, @TEXT@, @MODULE@ and @COM@ replaced by shell-quoted
// values.
std::string filled(const std::string& pattern, const Setup& setup, const std::string& port,
                   int track, const std::string& text);

// What a host's template leaves out of what it must name: the port (@PORT@, or @COM@ under
// Wine), the track, and for a write the text; "" when nothing.
std::string missingNames(const std::string& pattern, bool write, bool wine);

// Whether the template names the checked module.
bool usesModule(const std::string& pattern);

// 'text', safe as one word of /bin/sh.
std::string shellQuoted(const std::string& text);

// What a host writes for track 2, 3 or 23: "TRACK2|TRACK3" for both.
std::string textOf(const emulator::Card& card, int track);

// The card data of the run: the card's tracks and the texts to write, which the reports mask
// however a host spells them.
std::vector<std::string> servedData(const Setup& setup);

}  // namespace conform

#endif  // TQ4715_CONFORM_SETUP_H
