// SPDX-FileCopyrightText: 2026 The Tq4715 authors
// SPDX-License-Identifier: MIT
// The reader the station drives, chosen on its command line (--port, --emulate) or, started
// with neither, on its page from the ports this machine lists or the emulated device. The
// station holds only the port it uses: a new choice lets the old one go first. The last choice
// made on the page is remembered for the next start in a small private settings file.
#ifndef TQ4715_STATION_PICKER_H
#define TQ4715_STATION_PICKER_H

#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "station/batch.h"
#include "station/device.h"
#include "station/emulated.h"
#include "station/options.h"

namespace station {

// A reader: a port's path, or the emulated device.
struct Choice {
  bool emulate = false;
  std::string port;
  bool operator==(const Choice&) const = default;
};

// A chosen reader and what runs on it, let go in this order: its batches, the device (the
// port), the emulated device behind it.
struct Bound {
  Choice choice;
  std::unique_ptr<EmulatedDevice> emulated;
  std::unique_ptr<Device> device;
  std::unique_ptr<Batches> batches;
  ~Bound();
  Bound() = default;
  Bound(const Bound&) = delete;
  Bound& operator=(const Bound&) = delete;
  Bound(Bound&&) = delete;
  Bound& operator=(Bound&&) = delete;
};

// The settings file: beside the station's folder, e.g. ~/.local/state/tq4715/station.json.
std::string settingsPath(const std::string& stateFolder);
// The remembered choice; nothing when there is no file, or (with note saying so) one that is
// not a choice of ours: it is then ignored.
std::optional<Choice> loadChoice(const std::string& path, std::string& note);
// Keeps the choice, private (0600), through a new file renamed over the old; "" or why not.
std::string saveChoice(const std::string& path, const Choice& choice);

class Reader {
 public:
  // pickable: the page may choose (the station was started with neither --port nor --emulate).
  Reader(Options options, std::string folder, bool pickable);

  // Opens the reader of choice, letting the current one go first; on failure the one before
  // is taken again where it can be. False with the words and the exit status (for a start) or
  // the HTTP status (for the page).
  struct Failure {
    std::string words;
    int exitStatus = 0;
    int httpStatus = 0;
  };
  bool choose(const Choice& choice, Failure& failure);
  // The reader in use, null while none is chosen.
  [[nodiscard]] std::shared_ptr<Bound> current() const;
  // Lets the reader go (at the station's stop).
  void release();

  [[nodiscard]] bool pickable() const { return pickable_; }
  // GET /api/reader: whether the page may choose, the reader chosen, the ports found, and the
  // note of the last failed choice.
  [[nodiscard]] std::string object() const;
  // GET /api/device while no reader is chosen.
  [[nodiscard]] std::string noneObject() const;
  // Words the page shows once (a remembered reader that could not be had at start).
  void setNote(const std::string& note);

 private:
  std::shared_ptr<Bound> open(const Choice& choice, Failure& failure) const;

  Options options_;
  std::string folder_;
  bool pickable_;
  std::mutex choosing_;       // held across a choice, so that two are made one after the other
  mutable std::mutex mutex_;  // current_ and note_
  std::shared_ptr<Bound> current_;
  std::string note_;
};

}  // namespace station

#endif  // TQ4715_STATION_PICKER_H
