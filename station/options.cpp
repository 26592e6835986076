// SPDX-FileCopyrightText: 2026 The Tq4715 authors
// SPDX-License-Identifier: MIT
#include "station/options.h"

#include <CLI/CLI.hpp>

#include "cli/values.h"
#include "serial/serial_channel.h"
#include "session/plugin.h"
#include "tq_version.h"

namespace station {
namespace {

constexpr std::string_view loopbackPrefix = "127.0.0.1:";
constexpr const char* listenWanted = "127.0.0.1:N, with N from 1 to 65535 (the loopback only)";
#if defined(_WIN32)
constexpr const char* portWanted = "the device's serial port, such as COM3";
constexpr const char* stoppedBy =
    "128 + N stopped (130 Ctrl-C, 149 Ctrl-Break, 143 the console's closing, a log-off or a "
    "shut-down)";
#else
constexpr const char* portWanted = "the device's serial port, such as /dev/ttyUSB0";
constexpr const char* stoppedBy =
    "128 + N stopped by signal N (130 for SIGINT, 143 for SIGTERM, 129 for SIGHUP)";
#endif

// Each option here needs --emulate, directly or, for --seed, through --weak-writes. CLI11 then
// refuses, say, --card beside a real port instead of silently ignoring it. The emulate pointer
// must come from the same app.
void addEmulatorOptions(CLI::App& app, Options& options, CLI::Option* emulate) {
  emulator::DeviceOptions& device = options.device;
  app.add_option("--card", device.card, "the emulated card: TRACK2|TRACK3, or TRACK2 alone")
      ->transform(cli::notEmpty(emulator::cardWanted))
      ->needs(emulate);
  app.add_flag("--no-card", device.noCard, "the emulated device has no card: reads time out")
      ->needs(emulate);
  app.add_option("--unreadable-track", device.unreadableTrack,
                 "that track (2 or 3) reads as 0x7F and the device answers \"q\"")
      ->transform(cli::oneOf({2, 3}))
      ->type_name("TRACK")
      ->needs(emulate);
  app.add_option("--status-noise", device.statusNoise,
                 "bytes the emulated device sends before each status answer")
      ->transform(cli::notEmpty(emulator::noiseWanted))
      ->needs(emulate);
  app.add_flag("--fail-writes", device.failWrites, "the emulated device answers \"q\" to writes")
      ->needs(emulate);
  app.add_flag("--lenient", device.lenient, "the emulated card takes any byte, up to 200 a track")
      ->needs(emulate);
  app.add_flag("--pace", device.pace, "the emulated device runs at --baud, 10 bit times a byte")
      ->needs(emulate);
  app.add_option("--swipe-delay", device.swipeDelaySeconds,
                 "the emulated device answers a read or a write this many seconds after it came, "
                 "as a person swipes the card (0.001 to 600; 0 for at once)")
      ->transform(cli::secondsOrNone(emulator::longestSwipeDelay))
      ->type_name("SECONDS")
      ->needs(emulate);
  // The option is kept in a variable because --seed below depends on it: a seed means something
  // only when there are draws to repeat.
  auto* weak = app.add_option("--weak-writes", device.weakWrites,
                              "the share of the emulated device's writes (0 to 1) that answer "
                              "\"p\" but leave a damaged copy on the card")
                   ->transform(cli::rate())
                   ->type_name("RATE")
                   ->needs(emulate);
  // The seed is stored by a callback that runs only when --seed is given, so otherwise the field
  // keeps its default. The bound 4294967295 is the largest value of a 32-bit unsigned integer, so
  // an accepted number fits the type.
  app.add_option_function<std::uint32_t>(
         "--seed", [&device](const std::uint32_t& seed) { device.seed = seed; },
         "the seed of --weak-writes' draws, to repeat a run (0 to 4294967295)")
      ->transform(cli::wholeNumberOf("", 0, 4294967295))
      ->type_name("N")
      ->needs(weak);
}

}  // namespace

std::optional<std::uint16_t> listenPort(std::string_view address) {
  if (address.substr(0, loopbackPrefix.size()) != loopbackPrefix) {
    return std::nullopt;
  }
  // The prefix check above guarantees that the text is long enough for this substr, which would
  // throw if it started past the end. The number is held in 64 bits until its range is checked, so
  // 65537 is refused rather than narrowed to 1.
  const std::optional<std::int64_t> port = cli::wholeNumber(address.substr(loopbackPrefix.size()));
  if (!port || *port < 1 || *port > 65535) {
    return std::nullopt;
  }
  return static_cast<std::uint16_t>(*port);
}

void addOptions(CLI::App& app, Options& options) {
  app.name("msf-station");
  app.description(
      "An encoding station: a page in this machine's browser that reads, writes and encodes "
      "batches of magnetic-stripe cards through the device plug-in. Its first line of output is "
      "the address to open.");
  app.set_version_flag("--version", std::string("msf-station ") + TQ_VERSION,
                       "print the version and exit");
  options.plugin = session::defaultPluginPath();
  app.add_option("--plugin", options.plugin, "the plug-in module to load")
      ->transform(cli::notEmpty("the plug-in module's path"))
      ->type_name("PATH")
      ->capture_default_str();
  auto* port =
      app.add_option(
             "--port", options.port,
             "the device's serial port (without it or --emulate, the page picks the reader)")
          ->transform(cli::notEmpty(portWanted))
          ->type_name("PATH");
  app.add_option(
         "--listen", options.listen,
         "the address to serve the page on: 127.0.0.1:N, N from 1 to 65535 (default: a free "
         "port)")
      ->check(CLI::Validator(
          [](const std::string& value) {
            return listenPort(value) ? std::string() : "\"" + value + "\" is not " + listenWanted;
          },
          ""))
      ->type_name("ADDRESS");
  app.add_flag("--open", options.open, "open the page in the desktop's browser");
  std::string rates;
  for (const int baud : serial::baudRates()) {
    rates += (rates.empty() ? "" : ", ") + std::to_string(baud);
  }
  app.add_option("--baud", options.baud, "the port's line rate: one of " + rates)
      ->transform(cli::oneOf(serial::baudRates()))
      ->type_name("RATE")
      ->capture_default_str();
  app.add_option("--deadline", options.deadlineSeconds,
                 "the longest one transaction may take, in seconds (0.001 to 86400; 0 for none)")
      ->transform(cli::secondsOrNone(86400))
      ->type_name("SECONDS")
      ->capture_default_str();
  auto* emulate = app.add_flag("--emulate", options.emulate,
                               "drive an emulated device instead of a port, to try the station");
  port->excludes(emulate);
  addEmulatorOptions(app, options, emulate);
  app.footer(
      "Give --port or --emulate. The first line of standard output is the address to open; the "
      "page and its API are described in docs/station.md.\n"
      "Exit status: 0 after --help or --version; 1 the station failed (the port or the address "
      "could not be had); 2 bad command line; 3 the plug-in does not load; 4 it has no "
      "addDevice, or its record no readCard or writeCard; 5 its kind is not \"msf\"; 6 "
      "addDevice returned null; 7 the emulated device could not start; " +
      std::string(stoppedBy) + ", the port given back.");
}

}  // namespace station
