// SPDX-FileCopyrightText: 2026 The Tq4715 authors
// SPDX-License-Identifier: MIT
// msf-station: an encoding station. It serves a page on the loopback that reads, writes and
// encodes batches of cards through the plug-in, on a port it holds until it is stopped.
#include <poll.h>
#if defined(__GLIBC__)
#include <malloc.h>
#endif
#include <unistd.h>

#include <CLI/CLI.hpp>
#include <cerrno>
#include <cmath>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <functional>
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
#include "station/routes.h"
#include "station/sessions.h"
#include "station/state_folder.h"

namespace {

void say(const std::string& text) { std::fprintf(stderr, "msf-station: %s\n", text.c_str()); }

// Whether standard input may be read now: a terminal only while the station is its
// foreground job (a job in the background that reads its terminal would be stopped).
bool inputReadable() { return isatty(STDIN_FILENO) == 0 || tcgetpgrp(STDIN_FILENO) == getpgrp(); }

bool printAddress(const std::string& address) {
  if (std::printf("%s\n", address.c_str()) < 0 || std::fflush(stdout) != 0) {
    say("cannot write the address to standard output");
    return false;
  }
  return true;
}

// Waits until a signal asks the station to stop, printing a fresh address for each line on
// standard input (Enter in its terminal): an address opens one session, once.
void awaitInterruption(const std::function<std::string()>& freshAddress) {
  // Should the station go to the background between the look and the read, the read fails
  // rather than stopping it.
  std::signal(SIGTTIN, SIG_IGN);
  bool input = true;
  while (host::interruption() == 0) {
    const bool reading = input && inputReadable();
    pollfd wake[2] = {{host::interruptionFd(), POLLIN, 0}, {STDIN_FILENO, POLLIN, 0}};
    // In the background the terminal is looked at again each second.
    poll(wake, reading ? 2 : 1, input && !reading ? 1000 : -1);
    if (reading && (wake[1].revents & POLLNVAL) != 0) {
      input = false;  // no standard input at all
      continue;
    }
    if (!reading || (wake[1].revents & (POLLIN | POLLHUP | POLLERR)) == 0) {
      continue;
    }
    char line[256];
    const ssize_t got = read(STDIN_FILENO, line, sizeof line);
    if (got <= 0) {
      input = got < 0 && (errno == EINTR || errno == EAGAIN || errno == EIO);
      continue;  // at its end (or closed), standard input is left alone
    }
    if (std::memchr(line, '\n', static_cast<std::size_t>(got)) != nullptr) {
      printAddress(freshAddress());
    }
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
    return host::exitFailure;
  }
  state.guard.port = server->port();
  server->start();
  const auto freshAddress = [&] {
    return "http://127.0.0.1:" + std::to_string(server->port()) +
           "/?token=" + sessions.freshToken();
  };
  const std::string address = freshAddress();
  if (!printAddress(address)) {
    return host::exitFailure;
  }
  if (options.open) {
    if (const std::string failure = station::openBrowser(address, folder); !failure.empty()) {
      say("--open: " + failure);
    }
  }
  awaitInterruption(freshAddress);
  say("interrupted by " + host::signalName(host::interruption()) + ": the port is given back");
  server->stop();
  if (state.opened) {
    state.opened();
  }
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
#if defined(__GLIBC__)
  // Hundreds of connection threads would each get a malloc arena of 64 MiB of address space:
  // under a limit on it (ulimit -v), or in a 32-bit process, that alone exhausts it.
  mallopt(M_ARENA_MAX, 2);
#endif
  try {
    return run(argc, argv);
  } catch (const std::exception& error) {
    say(error.what());
    return host::exitFailure;
  }
}
