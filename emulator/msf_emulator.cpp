// SPDX-FileCopyrightText: 2026 The Tq4715 authors
// SPDX-License-Identifier: MIT
// msf-emulator: the emulated magnetic-stripe reader/writer on a pseudo-terminal, for any
// host to open as its serial port. It prints the port's path as its first line, keeps the
// card between hosts, and serves until SIGINT, SIGTERM or SIGHUP. With --replay it plays the
// device's side of a capture instead, and its exit status says whether the host kept to it.
#include <pthread.h>
#include <unistd.h>

#include <CLI/CLI.hpp>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>

#include "cli/quoted.h"
#include "cli/requested.h"
#include "cli/values.h"
#include "emulator/emulated_responder.h"
#include "emulator/port_link.h"
#include "emulator/pty_device.h"
#include "emulator/replay_responder.h"
#include "emulator/session_holder.h"
#include "startup/startup.h"
#include "tq_version.h"

namespace {

// Turns a command line into a running emulated port. run() parses the options and refuses a bad
// card; serve() then starts the pseudo-terminal, its session holder and the optional link, prints
// the path and sleeps until a signal ends it. Traffic with the host is handled on PtyDevice's own
// thread, so the main thread only sets up and tears down. A replay is shared with that thread, and
// its verdict is read only once the thread has ended. The exit statuses are also spelled out in
// the --help footer, so the two must change together.
enum Exit : int {
  exitOk = 0,          // served until told to stop
  exitFailed = 1,      // could not start: no pseudo-terminal, no link, no standard output
  exitUsage = 2,       // the command line or the card is wrong, or the capture is not valid
  exitDeparted = 3,    // --replay: the host sent something else than the capture holds
  exitUnfinished = 4,  // --replay: stopped before the host had done all the capture holds
};

// An empty link or replay means the option was not given, which is why addOptions() refuses empty
// values for both. baud counts only when device.pace is set.
struct Options {
  emulator::DeviceOptions device;
  int baud = 9600;
  std::string link;
  bool log = false;
  bool redact = false;  // the log and the replay's reports mask the card data
  std::string replay;
  bool realtime = false;
};

// Goes to stderr so that standard output carries nothing but the port's path. The server thread
// logs through it too; one fprintf call a line keeps lines of two threads from mixing.
void say(const std::string& text) { std::fprintf(stderr, "msf-emulator: %s\n", text.c_str()); }

// The parser keeps references to the fields of options and fills them while parsing, so options
// must outlive the parse.
void addOptions(CLI::App& app, Options& options) {
  app.footer(
      "The port's path is the first line of standard output. Serves until SIGINT, SIGTERM or "
      "SIGHUP.\nExit status: 0 stopped by a signal, 1 could not start, 2 bad command line, card "
      "or capture file.\nWith --replay: 0 only when the host kept to the whole capture, 3 it sent "
      "something else, 4 it stopped before the end.");
  app.set_version_flag("--version", std::string("msf-emulator ") + TQ_VERSION,
                       "print the version and exit");
  auto* card =
      app.add_option("--card", options.device.card, "the card: TRACK2|TRACK3, or TRACK2 alone")
          ->transform(cli::notEmpty(emulator::cardWanted));
  app.add_flag("--no-card", options.device.noCard, "no card: reads and writes go unanswered")
      ->excludes(card);
  app.add_option("--unreadable-track", options.device.unreadableTrack,
                 "that track (2 or 3) reads as 0x7F and the device answers \"q\"")
      ->transform(cli::oneOf({2, 3}))
      ->type_name("TRACK");
  app.add_option("--status-noise", options.device.statusNoise,
                 "bytes sent before each status answer")
      ->transform(cli::notEmpty(emulator::noiseWanted));
  app.add_flag("--fail-writes", options.device.failWrites, "writes answer \"q\" and keep the card");
  app.add_flag("--lenient", options.device.lenient,
               "a track holds any byte, up to 200, not only what a standard card holds");
  app.add_option("--swipe-delay", options.device.swipeDelaySeconds,
                 "answer a read or a write only this many seconds after it came, as a person "
                 "swipes the card (0.001 to 600; 0 for at once)")
      ->transform(cli::secondsOrNone(emulator::longestSwipeDelay))
      ->type_name("SECONDS");
  auto* weak = app.add_option("--weak-writes", options.device.weakWrites,
                              "the share of writes (0 to 1) that answer \"p\" but leave a damaged "
                              "copy: one character changed, or the track unreadable")
                   ->transform(cli::rate())
                   ->type_name("RATE");
  // Set through a function because the field is optional: a given seed of 0 stays distinct from no
  // seed, for which the device gets one of its own.
  app.add_option_function<std::uint32_t>(
         "--seed", [&options](const std::uint32_t& seed) { options.device.seed = seed; },
         "the seed of --weak-writes' draws, to repeat a run (0 to 4294967295; without it, "
         "one of its own, shown by --log)")
      ->transform(cli::wholeNumberOf("", 0, 4294967295))
      ->type_name("N")
      ->needs(weak);
  auto* pace = app.add_flag("--pace", options.device.pace,
                            "run at --baud: 10 bit times a byte, both directions");
  // Refused without --pace, since nothing else uses the rate. At the default 9600 a byte takes 10
  // / 9600 s, about 1.04 ms.
  app.add_option("--baud", options.baud, "the line rate --pace runs at, 50 to 4000000")
      ->transform(cli::wholeNumberOf("baud", 50, 4000000))
      ->type_name("RATE")
      ->capture_default_str()
      ->needs(pace);
  app.add_option("--link", options.link,
                 "a symbolic link to the port (replaces an earlier link, removed at exit)")
      ->transform(cli::notEmpty("the path of the link to make"))
      ->type_name("PATH");
  app.add_flag("--log", options.log, "print each command, its data and the answer on stderr");
  app.add_flag("--redact", options.redact,
               "mask the card data (digits as 0, letters as X) in the log and the replay's "
               "reports, to be shared");
  auto* replay = app.add_option("--replay", options.replay,
                                "play the device's side of a capture made by msf-host --capture")
                     ->transform(cli::notEmpty("the capture file to replay"))
                     ->type_name("FILE");
  // A replay's answers come from the capture, so options that shape the device would do nothing.
  // Each name in the list must have been added to the app by now, as excluding an unknown option
  // throws. --baud needs no entry: it needs --pace, which is excluded here.
  for (const std::string_view behaviour : emulator::behaviourOptions) {
    replay->excludes(std::string(behaviour));
  }
  app.add_flag("--realtime", options.realtime,
               "keep the captured delays before the device's bytes, so timeouts happen as they did")
      ->needs(replay);
}

// With a replay, the responder works on the caller's object, which must outlive it; a null replay
// gives the live device.
std::unique_ptr<emulator::Responder> makeResponder(const Options& options,
                                                   emulator::Replay* replay) {
  if (replay != nullptr) {
    return std::make_unique<emulator::ReplayResponder>(*replay,
                                                       [](const std::string& line) { say(line); });
  }
  // Called once, and the result used for both the log and the device: without --seed a second call
  // could bring another seed, and the one logged would not repeat the run.
  const emulator::Behaviour behaviour = emulator::behaviourOf(options.device);
  if (options.log && behaviour.weakWrites > 0) {
    char rate[32];
    std::snprintf(rate, sizeof rate, "%g", behaviour.weakWrites);
    say(std::string("weak writes: rate ") + rate + ", seed " + std::to_string(behaviour.seed));
  }
  // baud holds 9600 even when --pace is absent, so 0 is passed to mean not paced.
  auto responder = std::make_unique<emulator::EmulatedResponder>(
      emulator::cardFromText(options.device.card), behaviour,
      options.device.pace ? options.baud : 0);
  // Set before the responder is handed to the server thread, which is the one that calls it.
  if (options.log) {
    responder->device().setLog([](const std::string& line) { say(line); }, options.redact);
  }
  return responder;
}

// The capture to replay, read and checked whole before anything is served.
int loadReplay(const Options& options, std::unique_ptr<emulator::Replay>& replay) {
  // No --replay is a success that leaves the pointer null, and serve() takes that as the live
  // device.
  if (options.replay.empty()) {
    return exitOk;
  }
  capture::Capture capture;
  std::string error;
  if (!capture::readCaptureFile(options.replay, capture, error)) {
    say("cannot replay " + error);
    return exitUsage;
  }
  if (capture.cutShort) {
    say(cli::shownPath(options.replay) +
        ": the last line is incomplete (the run was cut short); replaying " +
        "the calls before it");
  }
  replay = std::make_unique<emulator::Replay>(capture, options.realtime, options.log,
                                              emulator::Replay::Clock::now(), options.redact);
  return exitOk;
}

// The unfinished verdict leaves the switch for the last return. Without a default case, a compiler
// that checks enum switches can point out a verdict added later.
int verdictOf(const emulator::Replay& replay) {
  say(replay.summary());
  switch (replay.verdict()) {
    case emulator::Replay::Verdict::complete:
      return exitOk;
    case emulator::Replay::Verdict::departed:
      return exitDeparted;
    case emulator::Replay::Verdict::unfinished:
      break;
  }
  return exitUnfinished;
}

int serve(const Options& options) {
  // Declared before the device so that it is destroyed after it: on an early return the server
  // thread has ended before the replay goes.
  std::unique_ptr<emulator::Replay> replay;
  if (const int status = loadReplay(options, replay); status != exitOk) {
    return status;
  }
  // The ending signals are taken by sigwait alone, so every thread, and the session holder,
  // runs with them blocked.
  const sigset_t signals = emulator::endingSignals();
  // Threads inherit the mask, so it is set before any is started. A signal that comes during the
  // setup stays pending until sigwait takes it, and the link is still removed.
  pthread_sigmask(SIG_BLOCK, &signals, nullptr);
  // A closed standard output then shows as a failed write below, with its message and exit status,
  // instead of killing the process.
  std::signal(SIGPIPE, SIG_IGN);

  std::string error;
  auto device = emulator::PtyDevice::start(makeResponder(options, replay.get()), error);
  if (!device) {
    say(error);
    return exitFailed;
  }
  const auto holder = emulator::SessionHolder::start(device->portPath(), error);
  if (!holder) {
    say(error);
    return exitFailed;
  }
  std::unique_ptr<emulator::PortLink> link;
  // Made before the path is printed, so whoever has read that line can open the link at once.
  if (!options.link.empty() &&
      !(link = emulator::PortLink::make(options.link, device->portPath(), error))) {
    say(error);
    return exitFailed;
  }
  // Cleared so that an older error is not reported if the write fails without setting errno.
  errno = 0;
  // Flushed because output to a pipe is buffered: a program waiting for the path would otherwise
  // not see it while the emulator serves.
  if (std::printf("%s\n", device->portPath().c_str()) < 0 || std::fflush(stdout) != 0) {
    say(std::string("cannot write the port's path to standard output: ") +
        (errno != 0 ? std::strerror(errno) : "write error"));
    return exitFailed;
  }
  if (options.log) {
    say("serving on " + device->portPath() +
        (options.link.empty() ? "" : " (" + cli::shownPath(options.link) + ")"));
  }
  int signal = 0;
  // sigwait returns an error number rather than setting errno; 0 means a signal was taken.
  while (sigwait(&signals, &signal) != 0) {
  }
  if (options.log) {
    // sigabbrev_np gives the name without its prefix, e.g. "INT" for SIGINT.
    say(std::string("stopping on SIG") + sigabbrev_np(signal));
  }
  device.reset();  // the replay is the server thread's until then
  return replay ? verdictOf(*replay) : exitOk;
}

// --help and --version: their text, and exit 1 when it cannot be written.
int run(int argc, char** argv) {
  CLI::App app{
      "Serves an emulated magnetic-stripe reader/writer on a pseudo-terminal; prints "
      "the port's path as its first line.",
      "msf-emulator"};
  Options options;
  addOptions(app, options);
  // A negative status means go on; 0 or more is the exit status of a run that ends here, as after
  // --help or a bad command line.
  if (const int status = cli::parseOrExit(app, argc, argv, "msf-emulator"); status >= 0) {
    return status;
  }
  // Checked after the whole parse because the answer depends on --lenient, which may follow --card
  // on the command line.
  if (const std::string refusal = emulator::cardRefusal(options.device); !refusal.empty()) {
    say(refusal);
    return exitUsage;
  }
  return serve(options);
}

}  // namespace

int main(int argc, char** argv) {
  startup::begin();
  // By the time an exception is caught here, serve()'s objects have been destroyed, so the thread
  // is joined and the link removed. An exception on the server thread does not reach this handler.
  try {
    return run(argc, argv);
  } catch (const std::exception& error) {
    say(error.what());
    return exitFailed;
  }
}
