// SPDX-FileCopyrightText: 2026 The Tq4715 authors
// SPDX-License-Identifier: MIT
// msf-station: an encoding station. It serves a page on the loopback that reads, writes and
// encodes batches of cards through the plug-in, on a port it holds until it is stopped.
#include <CLI/CLI.hpp>
#include <cerrno>
#include <cmath>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <vector>
#if defined(__GLIBC__)
#include <malloc.h>
#endif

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
#include "station/port_check.h"
#include "station/routes.h"
#include "station/sessions.h"
#include "station/state_folder.h"

#if !defined(_WIN32)
#include "startup/startup.h"
#endif

namespace {

void say(const std::string& text) { station::writeLine(stderr, "msf-station: " + text); }

bool printAddress(const std::string& address) {
  if (!station::writeLine(stdout, address)) {
    say("cannot write the address to standard output");
    return false;
  }
  return true;
}

int serve(const station::Options& options, const std::string& port,
          const std::shared_ptr<serial::LocalPort>& local = nullptr) {
  const station::DeviceSetup setup{port, options.plugin, options.baud,
                                   static_cast<int>(std::lround(options.deadlineSeconds * 1000)),
                                   local};
  std::string error;
  int status = session::exitFailure;
  const std::unique_ptr<station::Device> device = station::Device::open(setup, error, status);
  if (!device) {
    say(error);
    return status;
  }
  const std::string folder = station::stateFolder();
  station::Batches batches(*device, folder);
  station::Sessions sessions;
  station::Station state{{0, &sessions}, *device, batches, sessions, nullptr};
  if (options.open) {
    // The file holds a token: once an address has been opened, it is of no more use.
    state.opened = [file = station::openFile(folder)] { std::remove(file.c_str()); };
  }
  // A --listen value was checked as it was read; none asks for a free port.
  const std::uint16_t wanted = station::listenPort(options.listen).value_or(0);
  const std::unique_ptr<station::HttpServer> server =
      station::HttpServer::listen(wanted, station::routesOf(state), error);
  if (!server) {
    say(error);
    return session::exitFailure;
  }
  state.guard.port = server->port();
  server->start();
  const auto freshAddress = [&] {
    return "http://127.0.0.1:" + std::to_string(server->port()) +
           "/?token=" + sessions.freshToken();
  };
  const std::string address = freshAddress();
  if (!printAddress(address)) {
    return session::exitFailure;
  }
  if (options.open) {
    if (const std::string failure = station::openBrowser(address, folder); !failure.empty()) {
      say("--open: " + failure);
    }
  }
  station::awaitStop([&] { printAddress(freshAddress()); });
  say("interrupted by " + serial::signalName(serial::interruption()) + ": the port is given back");
  server->stop();
  if (state.opened) {
    state.opened();
  }
  return session::exitInterrupted(serial::interruption());
}

int run(int argc, char** argv) {
  serial::catchInterruptions();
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
      return session::exitUsage;
    }
    const station::PortCheck check = station::checkPort(options.port);
    if (!check.refusal.empty()) {
      say(check.refusal);
      return session::exitUsage;
    }
    if (!check.warning.empty()) {
      say("warning: " + check.warning);
    }
    return serve(options, options.port);
  }
  if (const std::string refusal = emulator::cardRefusal(options.device); !refusal.empty()) {
    say(refusal);
    return session::exitUsage;
  }
  std::string error;
  const std::unique_ptr<station::EmulatedDevice> emulated =
      station::startEmulated(options.device, options.device.pace ? options.baud : 0, error);
  if (!emulated) {
    say(error);
    return session::exitNoEmulator;
  }
  return serve(options, emulated->port, emulated->local);
}

}  // namespace

int main(int argc, char** argv) {
#if !defined(_WIN32)
  startup::begin();
#endif
#if defined(__GLIBC__)
  // Hundreds of connection threads would each get a malloc arena of 64 MiB of address space:
  // under a limit on it (ulimit -v), or in a 32-bit process, that alone exhausts it.
  mallopt(M_ARENA_MAX, 2);
#endif
  try {
    return run(argc, argv);
  } catch (const std::exception& error) {
    say(error.what());
    return session::exitFailure;
  }
}
