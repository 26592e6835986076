// SPDX-FileCopyrightText: 2026 The Tq4715 authors
// SPDX-License-Identifier: MIT
#include "host/options.h"

#include <CLI/CLI.hpp>
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <memory>

#include "capture/redaction.h"
#include "cli/requested.h"
#include "cli/values.h"
#include "serial/serial_channel.h"
#include "session/plugin.h"
#include "session/results.h"
#include "tq_version.h"

namespace host {
namespace {

// One spelling for the option table and for redacting(), which looks for this word before the
// table has parsed anything.
constexpr const char* redactOption = "--redact";

// The largest --deadline in seconds. Times 1000 it is 86400000, which still fits the int that
// deadlineMs returns.
constexpr double longestDeadline = 86400;

// What an empty --port should have been.
#if defined(_WIN32)
constexpr const char* portGiven = "the device's serial port, such as COM3";
#else
constexpr const char* portGiven = "the device's serial port, such as /dev/ttyUSB0";
#endif

// How a capture is kept from other users: a file mode, or on Windows an access list.
#if defined(_WIN32)
constexpr const char* captureHelp =
    "write every channel call to FILE as it happens (JSON Lines), for msf-emulator --replay: "
    "the card data masked, private (an access list for this user alone); no other program may "
    "write or delete it while it is written, and type or findstr cannot read it until the run "
    "ends";
#else
constexpr const char* captureHelp =
    "write every channel call to FILE as it happens (JSON Lines), for msf-emulator --replay: "
    "private (mode 0600), the card data masked";
#endif

constexpr const char* description =
    "Reads and writes magnetic-stripe cards through a device plug-in.";

// HelpFormatter returns this text whole, so the commands listed here are kept in step with
// splitCommandLine by hand.
constexpr const char* usage =
    "\nUsage: msf-host [OPTIONS] COMMAND...\n"
    "Commands run in order, stopping at the first failure; options may come before, between\n"
    "or after them and hold for every command:\n"
    "  name              print the plug-in's device kind\n"
    "  read TRACK        read a card and print its data (TRACK 2, 3, or 23 for both: \"2|3\")\n"
    "  write TRACK TEXT  write TEXT to the card (for 23: TRACK2|TRACK3)\n"
    "  encode FILE       write one card per line of FILE, read back, with a journal to resume\n"
    "  ports             list the serial ports this machine has\n";

// The help's usage line, with the commands, which the option parser does not know.
class HelpFormatter : public CLI::Formatter {
 public:
  // Both parameters are ignored: the program's name is already spelled out in the text, so a
  // change to app.name() does not reach this line.
  std::string make_usage(const CLI::App* /*app*/, std::string /*name*/) const override {
    return usage;
  }
};

// The help's closing text: the rules between options, and the exit statuses.
constexpr const char* textRule =
    "TEXT may not hold ESC, \"s\", \"?\" or \"A\" (the device's framing), nor a \"|\" beyond the\n"
    "one that separates the tracks, unless --raw is given.\n";
#if defined(_WIN32)
constexpr const char* exitStatuses =
    "Exit status: 0 success; 1 the host failed (e.g. its output could not be written);\n"
    "2 bad command line; 3 the plug-in does not load; 4 it has no addDevice, or its record no\n"
    "readCard or writeCard; 5 its kind is not \"msf\"; 6 addDevice returned null; 8 --verify:\n"
    "the card reads back otherwise; 9 encode: some cards failed; 11 to 16 the result codes -1\n"
    "to -6; 19 a result code the host does not know; 128 + N interrupted (130 Ctrl-C, 149\n"
    "Ctrl-Break, 143 the console's closing).";
constexpr const char* emulateHelp = "drive an emulated reader/writer inside the program";
#else
constexpr const char* exitStatuses =
    "Exit status: 0 success; 1 the host failed (e.g. its output could not be written);\n"
    "2 bad command line; 3 the plug-in does not load; 4 it has no addDevice, or its record no\n"
    "readCard or writeCard; 5 its kind is not \"msf\"; 6 addDevice returned null; 7 the\n"
    "emulated device could not start; 8 --verify: the card reads back otherwise; 9 encode:\n"
    "some cards failed; 11 to 16 the result codes -1 to -6; 19 a result code the host does not\n"
    "know; 128 + N interrupted by signal N (130 for SIGINT, 143 for SIGTERM, 129 for SIGHUP).";
constexpr const char* emulateHelp = "drive an emulated reader/writer on a pseudo-terminal";
#endif

std::string footer() {
  std::string text = "--port and --emulate exclude each other; these need --emulate:\n";
  for (const std::string_view option : emulator::behaviourOptions) {
    text += (option == emulator::behaviourOptions[0] ? "" : ", ") + std::string(option);
  }
  text += ".\n";
  return text + textRule + "\n" + exitStatuses;
}

std::string rateList() {
  std::string list;
  for (const int baud : serial::baudRates()) {
    list += (list.empty() ? "" : ", ") + std::to_string(baud);
  }
  return list;
}

// How many values an option of app takes: 0, 1, or -1 when there is no such option.
int valuesOf(const CLI::App& app, std::string_view name) {
  const CLI::Option* option = app.get_option_no_throw(std::string(name));
  // A name of fewer than two characters, such as a lone "-", counts as unknown whatever the lookup
  // found.
  if (option == nullptr || name.size() < 2) {
    return -1;
  }
  // A flag expects no items and gives 0. The splitter needs this number to tell an option's value
  // from the first word of a command.
  return option->get_items_expected_max() > 0 ? 1 : 0;
}

// Whether --redact is among the option words: before they are parsed, a message that quotes a
// word the user gave (which may be card data) is to be masked. A value that reads "--redact"
// counts too: masking one message more is safe.
bool redacting(const std::vector<std::string>& options) {
  return std::any_of(options.begin(), options.end(), [](const std::string& word) {
    return std::string_view(word).substr(0, word.find('=')) == redactOption;
  });
}

void addEmulatorOptions(CLI::App& app, Options& options, CLI::Option* emulate) {
  app.add_option("--card", options.device.card, "the emulated card: TRACK2|TRACK3, or TRACK2 alone")
      ->transform(cli::notEmpty(emulator::cardWanted))
      ->needs(emulate);
  app.add_flag("--no-card", options.device.noCard,
               "the emulated device has no card and answers nothing: reads and writes time out")
      ->needs(emulate);
  app.add_option("--unreadable-track", options.device.unreadableTrack,
                 "that track (2 or 3) reads as 0x7F and the device answers \"q\"")
      ->transform(cli::oneOf({2, 3}))
      ->type_name("TRACK")
      ->needs(emulate);
  app.add_option("--status-noise", options.device.statusNoise,
                 "bytes the emulated device sends before each status answer")
      ->transform(cli::notEmpty(emulator::noiseWanted))
      ->needs(emulate);
  app.add_flag("--fail-writes", options.device.failWrites,
               "the emulated device answers \"q\" to writes and keeps its card")
      ->needs(emulate);
  app.add_flag("--lenient", options.device.lenient,
               "the emulated card takes any byte, up to 200 a track, not only what a standard "
               "card holds")
      ->needs(emulate);
  app.add_flag("--pace", options.device.pace,
               "the emulated device runs at --baud: 10 bit times a byte, both directions")
      ->needs(emulate);
  app.add_option("--swipe-delay", options.device.swipeDelaySeconds,
                 "the emulated device answers a read or a write only this many seconds after "
                 "it came, as a person swipes the card (0.001 to 600; 0 for at once)")
      ->transform(cli::secondsOrNone(emulator::longestSwipeDelay))
      ->type_name("SECONDS")
      ->needs(emulate);
  auto* weak = app.add_option("--weak-writes", options.device.weakWrites,
                              "the share of the emulated device's writes (0 to 1) that answer "
                              "\"p\" but leave a damaged copy on the card")
                   ->transform(cli::rate())
                   ->type_name("RATE")
                   ->needs(emulate);
  app.add_option_function<std::uint32_t>(
         "--seed", [&options](const std::uint32_t& seed) { options.device.seed = seed; },
         "the seed of --weak-writes' draws, to repeat a run (0 to 4294967295)")
      ->transform(cli::wholeNumberOf("", 0, 4294967295))
      ->type_name("N")
      ->needs(weak);
}

}  // namespace

void addOptions(CLI::App& app, Options& options) {
  app.name("msf-host");
  app.description(description);
  app.footer(footer());
  app.formatter(std::make_shared<HelpFormatter>());
  app.set_version_flag("--version", std::string("msf-host ") + TQ_VERSION,
                       "print the version and exit");
  options.plugin = session::defaultPluginPath();
  app.add_option("--plugin", options.plugin, "the plug-in module to load")
      ->transform(cli::notEmpty("the plug-in module's path"))
      ->type_name("PATH")
      ->capture_default_str();
  auto* port = app.add_option("--port", options.port, "the device's serial port")
                   ->transform(cli::notEmpty(portGiven))
                   ->type_name("PATH");
  app.add_option("--baud", options.baud, "line rate: one of " + rateList())
      ->transform(cli::oneOf(serial::baudRates()))
      ->type_name("RATE")
      ->capture_default_str();
  app.add_option("--timeout-unit-ms", options.timeoutUnitMs,
                 "milliseconds per unit of the plug-in's read timeout; it passes 10, so the "
                 "default waits 10 s for each byte (1 to 100000)")
      ->transform(cli::wholeNumberOf("milliseconds", 1, 100000))
      ->type_name("MS")
      ->capture_default_str();
  app.add_option("--deadline", options.deadlineSeconds,
                 "seconds one read or write may take in all, from opening the port to closing "
                 "it (0.001 to 86400, to the millisecond); 0 for none")
      ->transform(cli::secondsOrNone(longestDeadline))
      ->type_name("SECONDS")
      ->capture_default_str();
  auto* trace = app.add_flag("--trace", options.trace, "print every channel call as it happens");
  app.add_flag(redactOption, options.redact,
               "needs --trace or --json: the trace, --json and msf-host's messages show the card "
               "data masked (digits as 0, letters as X), to be shared");
  auto* capture = app.add_option("--capture", options.capture, captureHelp)
                      ->transform(cli::notEmpty("the file to write the capture to"))
                      ->type_name("FILE");
  app.add_flag("--capture-clear", options.captureClear,
               "the capture keeps the card data in the clear, for a fault that depends on it")
      ->needs(capture);
  app.add_flag("--capture-force", options.captureForce,
               "replace FILE even when it is neither empty nor a capture (by default refused, "
               "exit 2)")
      ->needs(capture);
  app.add_flag("--raw", options.raw, "send TEXT as given, even bytes the device cannot carry");
  addEncodingOptions(app, options.encoding);
  app.callback([&app, &options, trace] {
    if (options.redact && trace->count() == 0 && !options.encoding.json) {
      throw CLI::RequiresError("--redact", "--trace or --json");
    }
    options.encoding.encodeOnly = encodeOnlyGiven(app);
  });
  auto* emulate = app.add_flag("--emulate", options.emulate, emulateHelp)->excludes(port);
  addEmulatorOptions(app, options, emulate);
}

int parseCommandLine(CLI::App& app, const std::vector<std::string>& arguments,
                     std::vector<Command>& commands) {
  const std::vector<std::string> words(arguments.begin() + (arguments.empty() ? 0 : 1),
                                       arguments.end());
  CommandLine line =
      splitCommandLine(words, [&app](std::string_view name) { return valuesOf(app, name); });
  if (!line.error.empty()) {
    const std::string error = line.unknownCommand.empty() || !redacting(line.options)
                                  ? line.error
                                  : unknownCommand(capture::masked(line.unknownCommand));
    std::fprintf(stderr, "msf-host: %s\n", error.c_str());
    return session::exitUsage;
  }
  std::vector<std::string> reversed(line.options.rbegin(), line.options.rend());
  try {
    app.parse(reversed);
  } catch (const CLI::ParseError& error) {
    if (error.get_exit_code() != 0) {
      std::fprintf(stderr, "msf-host: %s\n", error.what());
      return session::exitUsage;
    }
    return cli::printRequested(app, error, "msf-host") ? session::exitOk : session::exitFailure;
  }
  if (line.commands.empty()) {
    std::fprintf(stderr,
                 "msf-host: no command given\n"
                 "msf-host: usage: msf-host [OPTIONS] COMMAND..., the commands name, read TRACK, "
                 "write TRACK TEXT, encode FILE and ports (see --help)\n");
    return session::exitUsage;
  }
  commands = std::move(line.commands);
  return -1;
}

int deadlineMs(const Options& options) {
  if (options.deadlineSeconds <= 0) {
    return 0;
  }
  // Since 0 means no deadline, a positive time must never round down to it: 0.0004 s gives 0.4,
  // rounds to 0 and is raised to 1. A deadline of 30 s gives 30000.
  return std::max(1, static_cast<int>(std::lround(options.deadlineSeconds * 1000)));
}

}  // namespace host
