// SPDX-FileCopyrightText: 2026 The Tq4715 authors
// SPDX-License-Identifier: MIT
// msf-station: an encoding station. It serves a page on the loopback that reads, writes and
// encodes batches of cards through the plug-in, on a port it holds until it is stopped.
#include <poll.h>

#include <CLI/CLI.hpp>
#include <cmath>
#include <cstdio>
#include <memory>
#include <string>

#include "cli/requested.h"
#include "emulator/pty_device.h"
#include "serial/interrupt.h"
#include "session/results.h"
#include "startup/startup.h"
#include "station/batch.h"
#include "station/browser.h"
#include "station/device.h"
#include "station/http_server.h"
#include "station/options.h"
#include "station/port_check.h"
#include "station/routes.h"
#include "station/token.h"

namespace {

void say(const std::string& text) { std::fprintf(stderr, "msf-station: %s\n", text.c_str()); }

// Waits until a signal asks the station to stop.
void awaitInterruption() {
  while (host::interruption() == 0) {
    pollfd wake{host::interruptionFd(), POLLIN, 0};
    poll(&wake, 1, -1);
  }
}

int serve(const station::Options& options, const std::string& port) {
  const station::DeviceSetup setup{port, options.plugin, options.baud,
                                   static_cast<int>(std::lround(options.deadlineSeconds * 1000))};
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
  if (std::printf("%s\n", address.c_str()) < 0 || std::fflush(stdout) != 0) {
    say("cannot write the address to standard output");
    return host::exitFailure;
  }
  if (options.open) {
    if (const std::string failure = station::openBrowser(address, station::stateFolder());
        !failure.empty()) {
      say("--open: " + failure);
    }
  }
  awaitInterruption();
  say("interrupted by " + host::signalName(host::interruption()) + ": the port is given back");
  server->stop();
  return host::exitInterrupted(host::interruption());
}

int run(int argc, char** argv) {
  host::catchInterruptions();
  CLI::App app;
  station::Options options;
  station::addOptions(app, options);
  if (const int status = cli::parseOrExit(app, argc, argv, "msf-station"); status >= 0) {
    return status;
  }
  if (!options.emulate) {
    if (options.port.empty()) {
      say("no device: give --port PATH or --emulate");
      return host::exitUsage;
    }
    const station::PortCheck check = station::checkPort(options.port);
    if (!check.refusal.empty()) {
      say(check.refusal);
      return host::exitUsage;
    }
    if (!check.warning.empty()) {
      say("warning: " + check.warning);
    }
    return serve(options, options.port);
  }
  if (const std::string refusal = emulator::cardRefusal(options.device); !refusal.empty()) {
    say(refusal);
    return host::exitUsage;
  }
  std::string error;
  const std::unique_ptr<emulator::PtyDevice> emulated = emulator::PtyDevice::start(
      emulator::cardFromText(options.device.card), emulator::behaviourOf(options.device),
      options.device.pace ? options.baud : 0, error);
  if (!emulated) {
    say(error);
    return host::exitNoEmulator;
  }
  return serve(options, emulated->portPath());
}

}  // namespace

int main(int argc, char** argv) {
  startup::begin();
  try {
    return run(argc, argv);
  } catch (const std::exception& error) {
    say(error.what());
    return host::exitFailure;
  }
}
