// msf-host: a reference host for device plug-ins. It loads a plug-in, checks that it drives
// a magnetic-stripe reader/writer, and reads or writes cards through a serial port or an
// emulated device on a pseudo-terminal.
#include <CLI/CLI.hpp>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "emulator/pty_device.h"
#include "host/bytes_text.h"
#include "host/capture_channel.h"
#include "host/plugin.h"
#include "host/results.h"
#include "host/serial_channel.h"
#include "host/trace_channel.h"
#include "tq_version.h"

namespace {

struct Options {
  std::string plugin = host::defaultPluginPath();
  std::string port;
  int baud = 9600;
  int timeoutUnitMs = 1000;
  bool trace = false;
  std::string capture;
  bool emulate = false;
  std::string card;
  bool noCard = false;
  int unreadableTrack = 0;
  std::string statusNoise;
  bool failWrites = false;
  bool pace = false;
};

struct Request {
  std::int16_t track = 0;
  std::string text;
};

// Where the plug-in's channel calls go: the port, seen through the trace when asked for.
struct Channel {
  std::unique_ptr<emulator::PtyDevice> emulated;
  std::unique_ptr<host::SerialChannel> serial;
  std::unique_ptr<host::CaptureFile> captureFile;
  std::unique_ptr<host::CaptureChannel> capture;
  std::unique_ptr<host::TraceChannel> trace;
};

void say(const std::string& text) { std::fprintf(stderr, "msf-host: %s\n", text.c_str()); }

int openChannel(const Options& options, Channel& channel, DeviceRecord& record) {
  std::string port = options.port;
  if (options.emulate) {
    emulator::Behaviour behaviour;
    behaviour.cardInserted = !options.noCard;
    behaviour.unreadableTrack = options.unreadableTrack;
    behaviour.statusNoise = options.statusNoise;
    behaviour.failWrites = options.failWrites;
    std::string error;
    channel.emulated = emulator::PtyDevice::start(emulator::cardFromText(options.card), behaviour,
                                                  options.pace ? options.baud : 0, error);
    if (!channel.emulated) {
      say(error);
      return host::exitNoEmulator;
    }
    port = channel.emulated->portPath();
  }
  if (port.empty()) {
    say("no device: give --port PATH or --emulate");
    return host::exitUsage;
  }
  channel.serial = std::make_unique<host::SerialChannel>(
      host::SerialSettings{port, options.baud, options.timeoutUnitMs});
  channel.serial->attach(record);
  if (channel.captureFile) {
    channel.captureFile->setPort(port);
    channel.capture = std::make_unique<host::CaptureChannel>(record, *channel.captureFile);
  }
  if (options.trace) {
    channel.trace = std::make_unique<host::TraceChannel>(record, stderr);
  }
  return host::exitOk;
}

int report(const std::string& what, std::int16_t code, bool reading, const Channel& channel) {
  host::Outcome outcome = host::describe(code, reading);
  if (code < 0 && channel.serial && !channel.serial->openError().empty()) {
    outcome.text += " (" + channel.serial->openError() + ")";
  }
  say(what + ": " + outcome.text);
  return outcome.exitStatus;
}

// A capture that lost lines is no record of the run: say so, and fail a run that went well.
int finishCapture(Channel& channel, int status) {
  if (!channel.captureFile) {
    return status;
  }
  const std::string error = channel.captureFile->finish();
  if (error.empty()) {
    return status;
  }
  say("the capture " + channel.captureFile->path() + " is incomplete: " + error);
  return status == host::exitOk ? host::exitFailure : status;
}

int readCard(DeviceRecord& record, const Request& request, const Channel& channel) {
  unsigned char buffer[200] = {};
  const std::int16_t code = record.readCard(&record, buffer, request.track);
  if (code >= 0) {
    const std::string data(reinterpret_cast<const char*>(buffer), static_cast<std::size_t>(code));
    std::printf("%s\n", host::printable(data).c_str());
    std::fflush(stdout);
  }
  return report("read " + std::to_string(request.track), code, true, channel);
}

int writeCard(DeviceRecord& record, const Request& request, const Channel& channel) {
  std::string text = request.text;
  const std::int16_t code = record.writeCard(&record, text.data(), request.track);
  return report("write " + std::to_string(request.track) + " \"" + host::printable(text) + "\"",
                code, false, channel);
}

int run(int argc, char** argv) {
  CLI::App app{"Reads and writes magnetic-stripe cards through a device plug-in.", "msf-host"};
  Options options;
  Request readRequest;
  Request writeRequest;

  app.add_option("--plugin", options.plugin, "the plug-in module to load")->capture_default_str();
  auto* port = app.add_option("--port", options.port, "serial port of the device");
  app.add_option("--baud", options.baud, "serial line rate")
      ->check(CLI::IsMember(host::baudRates()))
      ->capture_default_str();
  app.add_option("--timeout-unit-ms", options.timeoutUnitMs,
                 "milliseconds per unit of the plug-in's read timeout (it passes 10)")
      ->check(CLI::Range(1, 100000))
      ->capture_default_str();
  app.add_flag("--trace", options.trace, "print every channel operation as it happens");
  app.add_option("--capture", options.capture,
                 "write every channel operation to FILE as JSON Lines, for msf-emulator --replay")
      ->type_name("FILE");
  auto* emulate =
      app.add_flag("--emulate", options.emulate, "drive an emulated device on a pseudo-terminal")
          ->excludes(port);
  app.add_option("--card", options.card, "emulated card: TRACK2|TRACK3, or TRACK2 alone")
      ->needs(emulate);
  app.add_flag("--no-card", options.noCard, "emulate no card: reads go unanswered")->needs(emulate);
  app.add_option("--unreadable-track", options.unreadableTrack,
                 "emulate a track that does not read")
      ->check(CLI::IsMember({2, 3}))
      ->needs(emulate);
  app.add_option("--status-noise", options.statusNoise,
                 "emulate bytes sent before each status answer")
      ->needs(emulate);
  app.add_flag("--fail-writes", options.failWrites, "emulate writes that fail")->needs(emulate);
  app.add_flag("--pace", options.pace, "emulate the wire: send at --baud, 10 bit times a byte")
      ->needs(emulate);

  app.add_subcommand("name", "print the plug-in's device kind");
  auto* read = app.add_subcommand("read", "read a card and print its tracks, joined by |");
  read->add_option("track", readRequest.track, "2, 3, or 23 for both")->required();
  auto* write = app.add_subcommand("write", "write TEXT to a card (TRACK2|TRACK3 for both)");
  write->add_option("track", writeRequest.track, "2, 3, or 23 for both")->required();
  write->add_option("text", writeRequest.text, "the track data")->required();
  app.require_subcommand(1, 0);

  try {
    app.parse(argc, argv);
  } catch (const CLI::ParseError& error) {
    if (app.get_subcommands().empty() && !app.remaining().empty()) {
      say("unknown command \"" + app.remaining().front() + "\": use name, read or write");
      return host::exitUsage;
    }
    return app.exit(error) == 0 ? host::exitOk : host::exitUsage;
  }

  Channel channel;
  if (!options.capture.empty()) {
    std::string error;
    channel.captureFile =
        host::CaptureFile::create(options.capture,
                                  {capture::formatVersion, "msf-host", TQ_VERSION, options.plugin,
                                   options.port, options.baud, options.timeoutUnitMs},
                                  error);
    if (!channel.captureFile) {
      say(error);
      return host::exitUsage;
    }
  }
  host::Plugin plugin = host::loadPlugin(options.plugin);
  if (plugin.record == nullptr) {
    say(plugin.error);
    return plugin.exitStatus;
  }
  DeviceRecord& record = *plugin.record;
  int status = host::exitOk;
  for (const CLI::App* command : app.get_subcommands()) {
    if (command == read || command == write) {
      if (!channel.serial && (status = openChannel(options, channel, record)) != host::exitOk) {
        break;
      }
      status = command == read ? readCard(record, readRequest, channel)
                               : writeCard(record, writeRequest, channel);
    } else {
      std::printf("%s\n", record.getName());
    }
    if (status != host::exitOk) {
      break;
    }
  }
  host::unloadPlugin(plugin);
  return finishCapture(channel, status);
}
}  // namespace

int main(int argc, char** argv) {
  try {
    return run(argc, argv);
  } catch (const std::exception& error) {
    say(error.what());
    return host::exitFailure;
  }
}
