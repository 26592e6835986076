// SPDX-FileCopyrightText: 2026 The Tq4715 authors
// SPDX-License-Identifier: MIT
#include "station/picker.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <nlohmann/json.hpp>
#include <string_view>
#include <system_error>
#include <utility>

#include "files/private_file.h"
#include "serial/ports.h"
#include "session/results.h"
#include "station/json_text.h"
#include "station/port_check.h"
#include "station/state_folder.h"

namespace station {
namespace {

using nlohmann::json;

constexpr std::uintmax_t mostSettingsBytes = 4096;  // a choice is a few dozen bytes
// The settings file is the station's folder's path with this after it.
constexpr std::string_view settingsSuffix = ".json";
// Ports the system's listing does not show (an emulator's pseudo-terminal, a port of a driver
// that registers none), listed after it: paths separated as PATH's are.
constexpr const char* extraPortsVariable = "TQ4715_STATION_PORTS";
#if defined(_WIN32)
constexpr char listSeparator = ';';
#else
constexpr char listSeparator = ':';
#endif

std::vector<serial::SerialPort> portsFound() {
  std::vector<serial::SerialPort> ports = serial::listPorts();
  const char* extra = std::getenv(extraPortsVariable);
  std::string rest = extra != nullptr ? extra : "";
  while (!rest.empty()) {
    const std::size_t end = rest.find(listSeparator);
    const std::string path = rest.substr(0, end);
    rest = end == std::string::npos ? "" : rest.substr(end + 1);
    if (!path.empty()) {
      serial::SerialPort port;
      port.path = path;
      ports.push_back(port);
    }
  }
  return ports;
}

bool listed(const std::vector<serial::SerialPort>& ports, const std::string& path) {
  return std::ranges::any_of(ports,
                             [&path](const serial::SerialPort& port) { return port.path == path; });
}

json choiceObject(const Choice& choice) {
  return choice.emulate ? json{{"emulate", true}} : json{{"port", choice.port}};
}

}  // namespace

Bound::~Bound() = default;

std::string settingsPath(const std::string& stateFolder) {
  return stateFolder + std::string(settingsSuffix);
}

std::optional<Choice> loadChoice(const std::string& path, std::string& note) {
  std::error_code failure;
  const std::filesystem::path file = fileSystemPath(path);
  if (!std::filesystem::exists(std::filesystem::symlink_status(file, failure))) {
    return std::nullopt;
  }
  const std::string ignored = "the settings file " + path + " ";
  const std::uintmax_t size = std::filesystem::file_size(file, failure);
  if (failure || size > mostSettingsBytes) {
    note = ignored +
           "is not one of the station's: it is ignored, and a choice on the page "
           "replaces it";
    return std::nullopt;
  }
  std::string text;
  if (const std::string error = files::readRegularFile(path, text); !error.empty()) {
    note = ignored + "cannot be read (" + error + "): it is ignored";
    return std::nullopt;
  }
  const json object = json::parse(text, nullptr, false);
  Choice choice;
  if (object.is_object() && object.size() == 1 && object.value("emulate", json()) == json(true)) {
    choice.emulate = true;
    return choice;
  }
  if (object.is_object() && object.size() == 1 && object.contains("port") &&
      object["port"].is_string() && !object["port"].get<std::string>().empty()) {
    choice.port = object["port"].get<std::string>();
    return choice;
  }
  note = ignored +
         "holds no choice of a reader: it is ignored, and a choice on the page "
         "replaces it";
  return std::nullopt;
}

std::string saveChoice(const std::string& path, const Choice& choice) {
  const std::string draft = path + ".new";
  std::string error;
  // The folder above the station's, which makePrivateFolder makes as it makes that one.
  if (!makePrivateFolder(path.substr(0, path.size() - settingsSuffix.size()), error)) {
    return error;
  }
  std::FILE* file = files::createPrivateFile(draft, {}, error);
  if (file == nullptr) {
    return error;
  }
  // Windows: an access list for this user alone, as the station's other files have.
  if (const std::string refusal = files::makePrivate(file); !refusal.empty()) {
    std::fclose(file);
    std::remove(draft.c_str());
    return refusal;
  }
  const std::string text = choiceObject(choice).dump() + "\n";
  const bool written = std::fwrite(text.data(), 1, text.size(), file) == text.size();
  if (std::fclose(file) != 0 || !written) {
    std::remove(draft.c_str());
    return "it cannot be written";
  }
  std::error_code failure;
  std::filesystem::rename(fileSystemPath(draft), fileSystemPath(path), failure);
  if (failure) {
    std::remove(draft.c_str());
    return failure.message();
  }
  return "";
}

Reader::Reader(Options options, std::string folder, bool pickable)
    : options_(std::move(options)), folder_(std::move(folder)), pickable_(pickable) {}

std::shared_ptr<Bound> Reader::open(const Choice& choice, Failure& failure) const {
  auto bound = std::make_shared<Bound>();
  bound->choice = choice;
  std::string port = choice.port;
  std::shared_ptr<serial::LocalPort> local;
  // The page chooses among the ports listed, never any path: a file, or a console whose
  // screen and keyboard the station would set to raw bytes.
  if (pickable_ && !choice.emulate) {
    if (!listed(portsFound(), port)) {
      failure = {port + " is gone: it is not among the ports this machine lists now (unplugged?)",
                 session::exitUsage, 404};
      return nullptr;
    }
    if (const PortCheck check = checkPort(port); !check.refusal.empty()) {
      failure = {check.refusal, session::exitUsage, 409};
      return nullptr;
    }
  }
  if (choice.emulate) {
    // The page's "Try without a reader" is the emulated device as it comes; the command line's
    // takes its card and faults.
    const emulator::DeviceOptions device = pickable_ ? emulator::DeviceOptions{} : options_.device;
    std::string error;
    bound->emulated = startEmulated(device, device.pace ? options_.baud : 0, error);
    if (!bound->emulated) {
      failure = {error, session::exitNoEmulator, 500};
      return nullptr;
    }
    port = bound->emulated->port;
    local = bound->emulated->local;
  }
  const DeviceSetup setup{port, options_.plugin, options_.baud,
                          static_cast<int>(std::lround(options_.deadlineSeconds * 1000)), local};
  std::string error;
  int status = session::exitFailure;
  bound->device = Device::open(setup, error, status);
  if (!bound->device) {
    // The port's own words name it ("COM3 is in use by another program"): the picker says so.
    if (pickable_ && error.starts_with(portRefusedPrefix)) {
      error.erase(0, portRefusedPrefix.size());
    }
    failure = {error, status, 409};
    return nullptr;
  }
  bound->batches = std::make_unique<Batches>(*bound->device, folder_);
  return bound;
}

bool Reader::choose(const Choice& choice, Failure& failure) {
  const std::lock_guard choosing(choosing_);
  std::shared_ptr<Bound> old = current();
  if (old && old->choice == choice) {
    return true;
  }
  std::optional<Choice> before;
  if (old) {
    // A reader at work is not taken from under its transaction.
    State running = State::idle;
    std::optional<Transaction> hold = old->device->begin(State::batch, running);
    if (!hold) {
      failure = {std::string("the reader is busy (") + stateName(running) +
                     "): wait for it to finish, or cancel it, then choose again",
                 session::exitFailure, 409};
      return false;
    }
    before = old->choice;
    {
      const std::lock_guard lock(mutex_);
      current_.reset();
    }
    hold.reset();
    old.reset();  // the port is let go before another is taken
  }
  std::shared_ptr<Bound> fresh = open(choice, failure);
  if (!fresh && before) {
    Failure again;
    fresh = open(*before, again);
  }
  const bool taken = fresh && fresh->choice == choice;
  const std::lock_guard lock(mutex_);
  current_ = std::move(fresh);
  if (taken) {
    note_.clear();  // what the start could not have is past
  }
  return taken;
}

std::shared_ptr<Bound> Reader::current() const {
  const std::lock_guard lock(mutex_);
  return current_;
}

void Reader::release() {
  const std::lock_guard lock(mutex_);
  current_.reset();
}

void Reader::setNote(const std::string& note) {
  const std::lock_guard lock(mutex_);
  note_ = note;
}

std::string Reader::object() const {
  const std::vector<serial::SerialPort> ports = portsFound();
  json object = json::parse(serial::portsObject(ports));
  json& list = object["ports"];
  for (std::size_t index = 0; index < ports.size(); ++index) {
    list[index]["line"] = serial::portLine(ports[index]);
  }
  object.erase("command");
  object["pickable"] = pickable_;
  const std::shared_ptr<Bound> bound = current();
  object["chosen"] = bound ? choiceObject(bound->choice) : json(nullptr);
  const std::lock_guard lock(mutex_);
  object["note"] = note_;
  return jsonText(object);
}

std::string Reader::noneObject() const {
  const json object{{"port", ""},
                    {"module", options_.plugin},
                    {"kind", ""},
                    {"state", "none"},
                    {"prompt", ""},
                    {"swipe", ""},
                    {"attempt", 0},
                    {"attempts", 0},
                    {"left", 0.0},
                    {"batch", ""},
                    {"card", 0},
                    {"cards", 0},
                    {"deadline", options_.deadlineSeconds},
                    {"last", ""}};
  return jsonText(object);
}

}  // namespace station
