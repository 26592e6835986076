// SPDX-FileCopyrightText: 2026 The Tq4715 authors
// SPDX-License-Identifier: MIT
// msf-station: an encoding station. It serves a page on the loopback that reads, writes and
// encodes batches of cards through the plug-in, on a port it holds until it is stopped.
#include <CLI/CLI.hpp>
#include <cmath>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "cli/requested.h"
#include "serial/interrupt.h"
#include "session/results.h"
#include "station/batch.h"
#include "station/browser.h"
#include "station/console.h"
#include "station/device.h"
#include "station/emulated.h"
#include "station/http_server.h"
#include "station/options.h"
#include "station/routes.h"
#include "station/token.h"

#if !defined(_WIN32)
#include "startup/startup.h"
#endif

namespace {

void say(const std::string& text) { station::writeLine(stderr, "msf-station: " + text); }

int serve(const station::Options& options, const std::string& port,
          const std::shared_ptr<host::LocalPort>& local = nullptr) {
  const station::DeviceSetup setup{port, options.plugin, options.baud,
                                   static_cast<int>(std::lround(options.deadlineSeconds * 1000)),
                                   local};
  std::string error;
  int status = host::exitFailure;
  const std::unique_ptr<station::Device> device = station::Device::open(setup, error, status);
  if (!device) {
    say(error);
    return status;
  }
  station::Batches batches(*device, station::stateFolder());
  station::Station state{{0, station::newToken()}, *device, batches};
  // A --listen value was checked as it was read; none asks for a free port.
  const std::uint16_t wanted = station::listenPort(options.listen).value_or(0);
  const std::unique_ptr<station::HttpServer> server =
      station::HttpServer::listen(wanted, station::routesOf(state), error);
  if (!server) {
    say(error);
    return host::exitFailure;
  }
  state.guard.port = server->port();
  server->start();
  const std::string address =
      "http://127.0.0.1:" + std::to_string(server->port()) + "/?token=" + state.guard.token;
  if (!station::writeLine(stdout, address)) {
    say("cannot write the address to standard output");
    return host::exitFailure;
  }
  if (options.open) {
    if (const std::string failure = station::openBrowser(address, station::stateFolder());
        !failure.empty()) {
      say("--open: " + failure);
    }
  }
  station::awaitStop();
  say("interrupted by " + host::signalName(host::interruption()) + ": the port is given back");
  server->stop();
  return host::exitInterrupted(host::interruption());
}

int run(int argc, char** argv) {
  host::catchInterruptions();
  CLI::App app;
  station::Options options;
  station::addOptions(app, options);
  std::vector<std::string> arguments = station::programArguments(argc, argv);
  std::vector<char*> words;
  words.reserve(arguments.size());
  for (std::string& argument : arguments) {
    words.push_back(argument.data());
  }
  if (const int status =
          cli::parseOrExit(app, static_cast<int>(words.size()), words.data(), "msf-station");
      status >= 0) {
    return status;
  }
  if (!options.emulate) {
    if (options.port.empty()) {
      say("no device: give --port PATH or --emulate");
      return host::exitUsage;
    }
    return serve(options, options.port);
  }
  if (const std::string refusal = emulator::cardRefusal(options.device); !refusal.empty()) {
    say(refusal);
    return host::exitUsage;
  }
  std::string error;
  const std::unique_ptr<station::EmulatedDevice> emulated =
      station::startEmulated(options.device, options.device.pace ? options.baud : 0, error);
  if (!emulated) {
    say(error);
    return host::exitNoEmulator;
  }
  return serve(options, emulated->port, emulated->local);
}

}  // namespace

int main(int argc, char** argv) {
#if !defined(_WIN32)
  startup::begin();
#endif
  try {
    return run(argc, argv);
  } catch (const std::exception& error) {
    say(error.what());
    return host::exitFailure;
  }
}
