// SPDX-FileCopyrightText: 2026 The Tq4715 authors
// SPDX-License-Identifier: MIT
// msf-host: a reference host for device plug-ins. It loads a plug-in, checks that it drives
// a magnetic-stripe reader/writer, and reads or writes cards through a serial port or an
// emulated device: on a pseudo-terminal on POSIX, inside the program on Windows.
#include <CLI/CLI.hpp>
#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "capture/redaction.h"
#include "cli/bytes_text.h"
#include "cli/counted.h"
#include "cli/quoted.h"
#include "encoding/card_file.h"
#include "encoding/json_output.h"
#include "encoding/track_text.h"
#include "encoding/verdict.h"
#include "encoding/verified_write.h"
#include "files/private_file.h"
#include "files/program_arguments.h"
#include "files/run_files.h"
#include "host/command_line.h"
#include "host/encode.h"
#include "host/options.h"
#include "host/terminal.h"
#include "serial/interrupt.h"
#include "serial/ports.h"
#include "serial/serial_channel.h"
#include "session/capture_channel.h"
#include "session/plugin.h"
#include "session/results.h"
#include "session/trace_channel.h"
#include "tq_version.h"

#if defined(_WIN32)
#include "emulator/in_process_device.h"
#else
#include "emulator/pty_device.h"
#include "startup/startup.h"
#endif

namespace {

using host::Command;

// A command whose arguments have been checked.
struct Job {
  Command command;
  Command shown;  // as messages show it: masked under --redact
  std::int16_t track = 0;
  encoding::CardFile cards;  // encode: the file's cards, every one checked
};

// Whether a command talks to the device, through the port.
[[maybe_unused]] bool needsDevice(const Job& job) {
  return job.command.kind != Command::Kind::name && job.command.kind != Command::Kind::ports;
}

// Where the plug-in's channel calls go: the port, seen through the capture and the trace when
// asked for.
struct Channel {
#if defined(_WIN32)
  std::shared_ptr<serial::LocalPort> emulated;
#else
  std::unique_ptr<emulator::PtyDevice> emulated;
#endif
  std::unique_ptr<serial::SerialChannel> serial;
  session::CaptureFile* captureFile = nullptr;
  std::unique_ptr<session::CaptureChannel> capture;
  std::unique_ptr<session::TraceChannel> trace;
};

void say(const std::string& text) { std::fprintf(stderr, "msf-host: %s\n", text.c_str()); }

// Says that a signal ended `what`; 128 + the signal.
int interrupted(const std::string& what) {
  const int signal = serial::interruption();
  say(what + "interrupted by " + serial::signalName(signal));
  return session::exitInterrupted(signal);
}

// One line of standard output for `command`; exit 1, with a message, when it cannot be written,
// or 128 + the signal when a signal ended a write that was waiting (a full pipe).
int emit(const std::string& line, const Command& command) {
  errno = 0;
  if (std::fputs(line.c_str(), stdout) >= 0 && std::fputc('\n', stdout) != EOF &&
      std::fflush(stdout) == 0) {
    return session::exitOk;
  }
  const int error = errno;
  if (serial::interruption() != 0) {
    return interrupted(host::describe(command) + ": ");
  }
  say(std::string("cannot write the output: ") +
      (error != 0 ? std::strerror(error) : "write error"));
  return session::exitFailure;
}

// emit for one job's lines, as the encoder and the port lister take it: true when written.
auto outputOf(const Job& job) {
  return [&job](const std::string& line) { return emit(line, job.shown) == session::exitOk; };
}

// An encode refused before it began (exit 2): with --json, its object, as for a refused journal.
int refusedEncode(const host::Options& options, const std::string& message,
                  const Command& command) {
  if (options.encoding.json) {
    static_cast<void>(emit(encoding::json::refusalObject(message, session::exitUsage), command));
  }
  return session::exitUsage;
}

// Turns the commands into jobs, refusing what cannot be done as asked before anything runs.
// The text is checked as it is shown: masking keeps its length and every byte the checks
// name but a digit or a letter, which stays one, so the checks find the same on either.
int checkCommands(const std::vector<Command>& commands, const host::Options& options,
                  std::vector<Job>& jobs) {
  for (const Command& command : commands) {
    const bool masked = options.redact && command.kind != Command::Kind::encode;
    Job job{command, masked ? host::redacted(command) : command, 0, {}};
    const std::string& text = job.shown.text;
    if (command.kind == Command::Kind::encode) {
      std::string error;
      if (!encoding::loadCardFile(command.text, options.encoding.track, job.cards, error)) {
        say("encode: " + error);
        return refusedEncode(options, error, command);
      }
    }
    if (command.kind == Command::Kind::read || command.kind == Command::Kind::write) {
      const auto track = encoding::parseTrack(command.track);
      if (!track) {
        say(host::describe(job.shown) + ": the track must be 2, 3 or 23 for both (a number from " +
            "-32768 to 32767)");
        return session::exitUsage;
      }
      job.track = *track;
    }
    if (command.kind == Command::Kind::write) {
      const std::string refusal = options.raw ? "" : encoding::unsendable(job.track, text);
      if (!refusal.empty()) {
        say(host::describe(job.shown) + ": " + refusal + " (--raw sends it anyway)");
        return session::exitUsage;
      }
      for (const std::string& warning :
           {encoding::cardMisfit(job.track, text), encoding::emptyTrackTwo(job.track, text)}) {
        if (!warning.empty()) {
          say("warning: " + host::describe(job.shown) + ": " + warning);
        }
      }
    }
    jobs.push_back(std::move(job));
  }
  // The list is the same each time: a second ports is a word too many, not a second list.
  if (std::count_if(jobs.begin(), jobs.end(),
                    [](const Job& job) { return job.command.kind == Command::Kind::ports; }) > 1) {
    say("ports takes no argument and is given once");
    return session::exitUsage;
  }
  const bool encodes = std::any_of(jobs.begin(), jobs.end(), [](const Job& job) {
    return job.command.kind == Command::Kind::encode;
  });
  if (!options.encoding.encodeOnly.empty() && !encodes) {
    say(options.encoding.encodeOnly + " is for the encode command: give encode FILE, or leave " +
        "the option out");
    return session::exitUsage;
  }
  return session::exitOk;
}

// The port's path: the emulated device's once it runs, or --port; on Windows the emulated
// device has none.
std::string portOf(const host::Options& options, [[maybe_unused]] const Channel& channel) {
#if !defined(_WIN32)
  if (channel.emulated) {
    return channel.emulated->portPath();
  }
#endif
  return options.port;
}

// The port as a capture names it.
std::string portNamed(const host::Options& options, const Channel& channel) {
  return channel.emulated && portOf(options, channel).empty() ? "the emulated device"
                                                              : portOf(options, channel);
}

// Starts the emulated device when a command will need it, before the capture is made, so that
// the capture is checked against its port too.
int startEmulated(const host::Options& options, const std::vector<Job>& jobs, Channel& channel) {
  emulator::DeviceOptions shown = options.device;  // masking keeps every misfit in place
  if (options.redact) {
    shown.card = capture::masked(shown.card);
  }
  if (const std::string refusal = emulator::cardRefusal(shown); !refusal.empty()) {
    say(refusal);
    return session::exitUsage;
  }
  const bool needed = std::any_of(jobs.begin(), jobs.end(), needsDevice);
  if (options.emulate && needed) {
    const int paceBaud = options.device.pace ? options.baud : 0;
#if defined(_WIN32)
    channel.emulated = std::make_shared<serial::LocalPortOn<emulator::InProcessDevice>>(
        emulator::cardFromText(options.device.card), emulator::behaviourOf(options.device),
        paceBaud);
#else
    std::string error;
    channel.emulated =
        emulator::PtyDevice::start(emulator::cardFromText(options.device.card),
                                   emulator::behaviourOf(options.device), paceBaud, error);
    if (!channel.emulated) {
      say(error);
      return session::exitNoEmulator;
    }
#endif
  }
  return session::exitOk;
}

int openChannel(const host::Options& options, Channel& channel, DeviceRecord& record) {
  const std::string port = portOf(options, channel);
  std::shared_ptr<serial::LocalPort> local;
#if defined(_WIN32)
  local = channel.emulated;
#endif
  if (port.empty() && !local) {
#if defined(_WIN32)
    say("no device: give --port COMn or --emulate");
#else
    say("no device: give --port PATH or --emulate");
#endif
    return session::exitUsage;
  }
  channel.serial = std::make_unique<serial::SerialChannel>(serial::SerialSettings{
      port, options.baud, options.timeoutUnitMs, host::deadlineMs(options), local});
  channel.serial->attach(record);
  if (channel.captureFile != nullptr) {
    channel.capture = std::make_unique<session::CaptureChannel>(record, *channel.captureFile);
  }
  if (options.trace) {
    channel.trace = std::make_unique<session::TraceChannel>(record, stderr, options.redact);
  }
  return session::exitOk;
}

// Why a transaction failed, as far as the channel knows: the port would not open, a read or
// write failed, or the plug-in refused the selector before any channel call.
std::string causeOf(std::int16_t code, const Job& job, const Channel& channel) {
  if (code >= 0) {
    return "";
  }
  if (!channel.serial->openError().empty()) {
    return "the port could not be opened: " + channel.serial->openError();
  }
  if (!channel.serial->fault().empty()) {
    return channel.serial->fault();
  }
  if (code == session::errUnavailable) {
    const bool masked = job.shown.track != job.command.track;
    return "the plug-in refused the track selector " +
           (masked ? job.shown.track : std::to_string(job.track)) + " (use 2, 3 or 23)";
  }
  return "";
}

int report(const Job& job, std::int16_t code, const Channel& channel) {
  const std::string what = host::describe(job.shown) + ": ";
  if (code < 0 && serial::interruption() != 0) {
    return interrupted(what);
  }
  const bool reading = job.command.kind == Command::Kind::read;
  const session::Outcome outcome = session::describe(code, reading, causeOf(code, job, channel));
  say(what + outcome.text);
  return outcome.exitStatus;
}

std::string failureWords(std::int16_t code, bool reading, const Job& job, const Channel& channel) {
  return session::describe(code, reading, causeOf(code, job, channel)).text;
}

int readCard(const host::Options& options, DeviceRecord& record, const Job& job,
             const Channel& channel) {
  const encoding::ReadBack back = encoding::readTrack(record, job.track);
  const bool shown = back.code >= 0 || options.encoding.json;
  if (shown) {
    const std::string line = options.encoding.json
                                 ? encoding::json::readObject(
                                       job.track, back.code, back.data,
                                       failureWords(back.code, true, job, channel), options.redact)
                                 : cli::printable(encoding::readableData(job.track, back.data));
    if (const int status = emit(line, job.shown); status != session::exitOk) {
      return status;
    }
  }
  if (back.code >= 0 && encoding::trackThreeUnread(job.track, back.data)) {
    say(host::describe(job.shown) + ": " +
        encoding::readVerdict(job.track, back.code, back.data, "") +
        ": its place after \"|\" is left empty");
  }
  return report(job, back.code, channel);
}

// A write's requests to swipe again, on a terminal; the first swipe is the command's own.
class WritePrompts final : public encoding::WriteEvents {
 public:
  WritePrompts(std::string what, bool shown) : what_(std::move(what)), shown_(shown) {}
  void swipe(const encoding::SwipeRequest& request) override {
    if (shown_ && request.swipe != encoding::Swipe::toWrite) {
      say(what_ + encoding::swipeWords(request));
    }
  }
  [[nodiscard]] std::string interruption() const override { return serial::interruptedBy(); }

 private:
  std::string what_;
  bool shown_;
};

int writeCard(const host::Options& options, DeviceRecord& record, const Job& job,
              const Channel& channel) {
  const std::string what = host::describe(job.shown) + ": ";
  WritePrompts prompts(what, host::errorIsTerminal());
  const encoding::WriteResult result =
      encoding::writeVerified(record,
                              {job.track, job.command.text, host::verifiesWrite(options.encoding),
                               options.encoding.retries},
                              prompts);
  if (options.encoding.json) {
    const int status = emit(
        encoding::json::writeObject(job.track, job.command.text, result,
                                    failureWords(result.code, false, job, channel), options.redact),
        job.shown);
    if (status != session::exitOk) {
      return status;
    }
  }
  if (!result.readBack || result.code < 0) {
    return report(job, result.code, channel);
  }
  // Only a read-back that completed and matched exits 0: a signal after the device took the
  // write leaves the card unchecked.
  if (result.verdict != encoding::Verdict::verified && serial::interruption() != 0) {
    report(job, result.code, channel);
    return interrupted(what);
  }
  // The verdict first, then the write's result code as its details.
  const std::string attempts = cli::counted(static_cast<std::size_t>(result.attempts), "attempt");
  if (result.verdict != encoding::Verdict::verified) {
    say(what + encoding::writeVerdict(result, "") + " (" + attempts + ")");
    report(job, result.code, channel);
    return session::exitVerifyFailed;
  }
  say(what + "Card good: the card reads back as written (" + attempts + ")");
  return report(job, result.code, channel);
}

// The standard output, when it is a file, by the identity it has: no file written may be it.
files::FileInUse standardOutput() {
  return {"", "the standard output", files::standardOutputKey()};
}

int encodeCards(const host::Options& options, DeviceRecord& record, const Job& job,
                const Channel& channel) {
  host::EncodeJob encode{
      job.cards,
      options.encoding,
      {{options.port, "the port"}, {options.plugin, "the plug-in"}, standardOutput()}};
  if (channel.captureFile != nullptr) {
    // The capture opened, by its identity: a journal that is that file under another spelling
    // (a bind mount, a link swapped since the run's first check) is refused before a byte.
    encode.inUse.push_back(
        {channel.captureFile->path(), "the capture", channel.captureFile->key()});
  }
  return host::encodeCards(
      record, encode,
      [&job, &channel](std::int16_t code) { return failureWords(code, false, job, channel); },
      outputOf(job));
}

int runJob(const host::Options& options, const Job& job, DeviceRecord& record, Channel& channel) {
  if (job.command.kind == Command::Kind::name) {
    return emit(
        options.encoding.json ? encoding::json::nameObject(record.getName()) : record.getName(),
        job.shown);
  }
  if (job.command.kind == Command::Kind::ports) {
    return serial::printPorts(options.encoding.json, outputOf(job));
  }
  if (!channel.serial) {
    if (const int status = openChannel(options, channel, record); status != session::exitOk) {
      return status;
    }
  }
  switch (job.command.kind) {
    case Command::Kind::read:
      return readCard(options, record, job, channel);
    case Command::Kind::encode:
      return encodeCards(options, record, job, channel);
    default:
      return writeCard(options, record, job, channel);
  }
}

int runJobs(const host::Options& options, const std::vector<Job>& jobs, DeviceRecord& record,
            Channel& channel) {
  for (const Job& job : jobs) {
    if (serial::interruption() != 0) {
      return interrupted("before " + host::describe(job.shown) + ": ");
    }
    if (const int status = runJob(options, job, record, channel); status != session::exitOk) {
      return status;
    }
  }
  return serial::interruption() != 0 ? interrupted("") : session::exitOk;
}

capture::Header captureHeader(const host::Options& options, const std::string& port) {
  capture::Header header{capture::formatVersion, "msf-host", TQ_VERSION,
                         options.plugin,         port,       options.baud,
                         options.timeoutUnitMs};
  header.redacted = !options.captureClear;
  return header;
}

// Why two files the run names are one file, or "": the capture, each encode's journal and card
// file and standard output among themselves, then the journals against the plug-in module and
// the port, which the capture's own refusal names.
std::string fileClash(const host::Options& options, const std::vector<Job>& jobs,
                      const std::string& port) {
  const auto named = [](const std::string& path, std::string label, bool written) {
    return files::RunFile{path.empty() ? "" : files::fileKey(path), path, std::move(label),
                          written};
  };
  std::vector<files::RunFile> files;
  if (!options.capture.empty()) {
    files.push_back(named(options.capture, "--capture", true));
  }
  for (const Job& job : jobs) {
    if (job.command.kind == Command::Kind::encode) {
      const std::string journal = host::journalPath({job.cards, options.encoding, {}});
      files.push_back(named(
          journal, options.encoding.journal.empty() ? "encode's journal" : std::string("--journal"),
          true));
      files.push_back(named(job.cards.path, "encode FILE", false));
    }
  }
  files.push_back({files::standardOutputKey(), "", "the standard output", true});
  if (std::string refusal = files::sameFileRefusal(files); !refusal.empty()) {
    return refusal;
  }
  if (!options.capture.empty()) {
    files.erase(files.begin());
  }
  files.push_back(named(options.plugin, "--plugin", false));
  files.push_back(named(port, "--port", false));
  return files::sameFileRefusal(files);
}

// The capture, made before the plug-in is loaded or the port opened; exit 2 when it cannot be.
// The file opened is checked against every other file of the run, before it is emptied.
int createCapture(const host::Options& options, const std::vector<Job>& jobs,
                  const std::string& port, std::unique_ptr<session::CaptureFile>& capture) {
  std::vector<files::FileInUse> others = {standardOutput()};
  for (const Job& job : jobs) {
    if (job.command.kind == Command::Kind::encode) {
      others.push_back({host::journalPath({job.cards, options.encoding, {}}), "encode's journal"});
      others.push_back({job.cards.path, "encode FILE", job.cards.key});
    }
  }
  std::string error;
  capture = session::CaptureFile::create(options.capture, captureHeader(options, port), error,
                                         options.captureForce, others);
  if (!capture) {
    say(error);
    return session::exitUsage;
  }
  if (options.captureClear) {
    say("warning: the capture " + cli::shownPath(options.capture) +
        " holds the card data in the clear");
  }
  return session::exitOk;
}

// A capture that lost lines is no record of the run: say so, and fail a run that went well.
int finishCapture(session::CaptureFile& capture, int status) {
  const std::string error = capture.finish();
  if (error.empty()) {
    return status;
  }
  say("the capture " + cli::shownPath(capture.path()) + " is incomplete: " + error);
  return status == session::exitOk ? session::exitFailure : status;
}

int run(const std::vector<std::string>& arguments) {
  serial::catchInterruptions();
  CLI::App app;
  host::Options options;
  host::addOptions(app, options);
  std::vector<Command> commands;
  if (const int status = host::parseCommandLine(app, arguments, commands); status >= 0) {
    return status;
  }
  std::vector<Job> jobs;
  if (const int status = checkCommands(commands, options, jobs); status != session::exitOk) {
    return status;
  }
  if (std::all_of(jobs.begin(), jobs.end(),
                  [](const Job& job) { return job.command.kind == Command::Kind::ports; })) {
    return serial::printPorts(options.encoding.json, outputOf(jobs.front()));  // needs no plug-in
  }
  std::unique_ptr<session::CaptureFile> capture;
  Channel channel;  // its emulator, if any, stops when this returns
  if (const int status = startEmulated(options, jobs, channel); status != session::exitOk) {
    return status;
  }
  if (const std::string clash = fileClash(options, jobs, portOf(options, channel));
      !clash.empty()) {
    say(clash);
    const auto encode = std::find_if(jobs.begin(), jobs.end(), [](const Job& job) {
      return job.command.kind == Command::Kind::encode;
    });
    return encode == jobs.end() ? session::exitUsage : refusedEncode(options, clash, encode->shown);
  }
  if (!options.capture.empty()) {
    if (const int status = createCapture(options, jobs, portNamed(options, channel), capture);
        status != session::exitOk) {
      return status;
    }
    channel.captureFile = capture.get();
  }
  session::Plugin plugin = session::loadPlugin(options.plugin);
  if (plugin.record == nullptr) {
    say(plugin.error);
    return plugin.exitStatus;
  }
  const int status = runJobs(options, jobs, *plugin.record, channel);
  session::unloadPlugin(plugin);
  return capture ? finishCapture(*capture, status) : status;
}

}  // namespace

int main(int argc, char** argv) {
#if !defined(_WIN32)
  startup::begin();
#endif
  try {
    return run(files::programArguments(argc, argv));
  } catch (const std::exception& error) {
    say(error.what());
    return session::exitFailure;
  }
}
