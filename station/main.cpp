// SPDX-FileCopyrightText: 2026 The Tq4715 authors
// SPDX-License-Identifier: MIT
// msf-station: an encoding station. It serves a page on the loopback that reads, writes and
// encodes batches of cards through the plug-in, on a port it holds until it is stopped.
#include <CLI/CLI.hpp>
#include <cstdio>
#include <functional>
#include <memory>
#include <string>
#include <vector>
#if defined(__GLIBC__)
#include <malloc.h>
#endif

#include "cli/requested.h"
#include "files/program_arguments.h"
#include "serial/interrupt.h"
#include "session/results.h"
#include "station/batch.h"
#include "station/browser.h"
#include "station/console.h"
#include "station/http_server.h"
#include "station/options.h"
#include "station/picker.h"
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

// The reader of the command line, or the one remembered from the page when it gave none: a
// remembered one that cannot be had leaves the choice to the page, with the words why.
bool chooseAtStart(const station::Options& options, station::Reader& reader,
                   const std::string& settings, int& status) {
  station::Reader::Failure failure;
  if (!reader.pickable()) {
    station::Choice choice;
    choice.emulate = options.emulate;
    choice.port = options.port;
    if (!reader.choose(choice, failure)) {
      say(failure.words);
      status = failure.exitStatus;
      return false;
    }
    return true;
  }
  std::string note;
  const std::optional<station::Choice> remembered = station::loadChoice(settings, note);
  if (!note.empty()) {
    say(note);
    reader.setNote(note);
  }
  if (remembered && !reader.choose(*remembered, failure)) {
    const std::string words = "the reader of the last start cannot be had: " + failure.words +
                              ". Choose one on the page.";
    say(words);
    reader.setNote(words);
  }
  return true;
}

int serve(const station::Options& options) {
  const std::string folder = station::stateFolder();
  const std::string settings = station::settingsPath(folder);
  station::Reader reader(options, folder, !options.emulate && options.port.empty());
  int status = session::exitFailure;
  if (!chooseAtStart(options, reader, settings, status)) {
    return status;
  }
  std::string error;
  station::Sessions sessions;
  station::Station state{{0, &sessions}, reader, sessions, settings, nullptr};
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
  reader.release();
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
  std::vector<std::string> arguments = files::programArguments(argc, argv);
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
  if (!options.emulate && !options.port.empty()) {
    const station::PortCheck check = station::checkPort(options.port);
    if (!check.refusal.empty()) {
      say(check.refusal);
      return session::exitUsage;
    }
    if (!check.warning.empty()) {
      say("warning: " + check.warning);
    }
  }
  if (const std::string refusal = emulator::cardRefusal(options.device);
      options.emulate && !refusal.empty()) {
    say(refusal);
    return session::exitUsage;
  }
  return serve(options);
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
