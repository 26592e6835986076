// SPDX-FileCopyrightText: 2026 The Tq4715 authors
// SPDX-License-Identifier: MIT
// The serial channel on a Windows COM port. Reads and writes wait in short slices, so that an
// interruption or the transaction's deadline ends them promptly. Under Wine a COM port maps to
// a Unix terminal; only what works there is used: no modem status, no DTR/RTS escapes, no
// event waits, and read timeouts of the form (0, 0, T), which return as soon as a byte is there.
#include <windows.h>

#include <algorithm>
#include <cctype>
#include <cstring>

#include "cli/quoted.h"
#include "files/win32_text.h"
#include "serial/port_user_win32.h"
#include "serial/serial_channel.h"

namespace serial {
namespace {

constexpr int rates[] = {1200, 2400, 4800, 9600, 19200, 38400, 57600, 115200, 230400};

// The longest one ReadFile or WriteFile waits before the channel looks again at the deadline
// and for an interruption.
constexpr int sliceMs = 100;

std::string systemError() { return win32::systemMessage(GetLastError()); }

// "COM3" (any case, any number) names the device \\.\COM3, which also reaches COM10 and
// above; any other path, e.g. \\.\COM3 itself, is used as given.
std::wstring deviceName(const std::string& path) {
  const bool com = path.size() > 3 && _strnicmp(path.c_str(), "COM", 3) == 0 &&
                   std::all_of(path.begin() + 3, path.end(),
                               [](char c) { return std::isdigit(static_cast<unsigned char>(c)); });
  return win32::widened(com ? "\\\\.\\" + path : path);
}

// The mutex that stands for the port's user (port_user_win32.h, which the example host
// shares, so that the two keep each other off): "" when its name would be too long.
std::wstring userMutexName(HANDLE handle, const std::wstring& device) {
  WCHAR name[tqPortUserNameSize];
  return tqPortUserName(handle, device.c_str(), name) == 0 ? std::wstring(name) : std::wstring();
}

DCB rawSettings(DCB dcb, int baud) {
  dcb.DCBlength = sizeof dcb;
  dcb.BaudRate = static_cast<DWORD>(baud);
  dcb.ByteSize = 8;
  dcb.Parity = NOPARITY;
  dcb.StopBits = ONESTOPBIT;
  dcb.fBinary = TRUE;
  dcb.fParity = FALSE;
  dcb.fOutxCtsFlow = FALSE;
  dcb.fOutxDsrFlow = FALSE;
  dcb.fDtrControl = DTR_CONTROL_ENABLE;
  dcb.fDsrSensitivity = FALSE;
  dcb.fTXContinueOnXoff = TRUE;
  dcb.fOutX = FALSE;
  dcb.fInX = FALSE;
  dcb.fErrorChar = FALSE;
  dcb.fNull = FALSE;
  dcb.fRtsControl = RTS_CONTROL_ENABLE;
  dcb.fAbortOnError = FALSE;
  return dcb;
}

}  // namespace

// The open port: its handle, the mutex that marks this process as its user, the settings it
// had before, given back when it closes, and the timeouts it has now; or a device inside the
// program, which has none of these.
struct SerialChannel::Port {
  LocalPort* local = nullptr;
  HANDLE handle = INVALID_HANDLE_VALUE;
  HANDLE user = nullptr;
  bool saved = false;
  DCB original{};
  COMMTIMEOUTS originalTimeouts{};
  COMMTIMEOUTS timeouts{};

  Port() = default;
  Port(const Port&) = delete;
  Port& operator=(const Port&) = delete;
  Port(Port&&) = delete;
  Port& operator=(Port&&) = delete;
  ~Port() { release(false); }

  // Takes the mutex of the device the open handle reaches: "" when done, else why not. The
  // mutex of a program that ended without closing the port is taken over.
  std::string claim(const std::wstring& device, const std::string& path) {
    const std::wstring name = userMutexName(handle, device);
    if (name.empty()) {
      SetLastError(ERROR_FILENAME_EXCED_RANGE);
    }
    HANDLE mutex = name.empty() ? nullptr : CreateMutexW(nullptr, FALSE, name.c_str());
    if (mutex == nullptr) {
      return "cannot claim " + path + ": " + systemError();
    }
    if (WaitForSingleObject(mutex, 0) == WAIT_TIMEOUT) {
      CloseHandle(mutex);
      return path + " is in use by another program";
    }
    user = mutex;
    return "";
  }

  // Bytes still queued either way are dropped first after a fault, so a device that stopped
  // reading cannot hold the close up.
  int release(bool dropQueued) {
    int result = 0;
    if (local != nullptr && dropQueued) {
      purge();
    }
    local = nullptr;
    if (handle != INVALID_HANDLE_VALUE) {
      if (dropQueued) {
        PurgeComm(handle, PURGE_RXCLEAR | PURGE_TXCLEAR);
      }
      if (saved && (SetCommTimeouts(handle, &originalTimeouts) == FALSE ||
                    SetCommState(handle, &original) == FALSE)) {
        result = -1;
      }
      result = CloseHandle(handle) != FALSE ? result : -1;
      handle = INVALID_HANDLE_VALUE;
    }
    if (user != nullptr) {
      ReleaseMutex(user);
      CloseHandle(user);
      user = nullptr;
    }
    return result;
  }

  // Bytes that come within sliceMs into `bytes`, how many in received; false when the port
  // failed.
  bool receive(void* bytes, std::int32_t count, int sliceMs, DWORD& received) {
    if (local != nullptr) {
      received = static_cast<DWORD>(
          local->receive(bytes, static_cast<std::size_t>(count),
                         Deadline::Clock::now() + std::chrono::milliseconds(sliceMs)));
      return true;
    }
    return setTimeouts(static_cast<DWORD>(sliceMs), 0) &&
           ReadFile(handle, bytes, static_cast<DWORD>(count), &received, nullptr) != FALSE;
  }

  // The bytes the port takes within sliceMs, how many in sent; false when the port failed.
  bool transmit(const char* bytes, DWORD count, int sliceMs, DWORD& sent) {
    if (local != nullptr) {
      sent = static_cast<DWORD>(local->send(bytes, count));
      return true;
    }
    return setTimeouts(0, static_cast<DWORD>(sliceMs)) &&
           WriteFile(handle, bytes, count, &sent, nullptr) != FALSE;
  }

  bool purge() {
    if (local != nullptr) {
      local->discardInput();
      local->discardOutput();
      return true;
    }
    return PurgeComm(handle, PURGE_RXCLEAR | PURGE_TXCLEAR) != FALSE;
  }

  // Drops what came before a transaction, as at open.
  void purgeInput() {
    if (local != nullptr) {
      local->discardInput();
    } else {
      PurgeComm(handle, PURGE_RXCLEAR | PURGE_TXCLEAR);
    }
  }

  bool setTimeouts(DWORD readMs, DWORD writeMs) {
    COMMTIMEOUTS wanted{};
    wanted.ReadTotalTimeoutConstant = readMs;
    wanted.WriteTotalTimeoutConstant = writeMs;
    if (std::memcmp(&wanted, &timeouts, sizeof wanted) == 0) {
      return true;
    }
    if (SetCommTimeouts(handle, &wanted) == FALSE) {
      return false;
    }
    timeouts = wanted;
    return true;
  }

  // Whether to wait for `until` once more, or why not: an interruption, a cancel, or the
  // deadline.
  static Wait next(const SerialChannel& channel, Deadline::Clock::time_point until, int& waitMs,
                   std::string& fault) {
    const Deadline& deadline = channel.deadline_;
    if (const Wait stop = channel.mayGoOn(deadline, fault); stop != Wait::ready) {
      return stop;
    }
    waitMs = std::min(deadline.waitMs(until), sliceMs);
    return waitMs > 0 ? Wait::ready : Wait::timedOut;
  }
};

std::vector<int> baudRates() { return {std::begin(rates), std::end(rates)}; }

SerialChannel::SerialChannel(SerialSettings settings) : settings_(std::move(settings)) {}

SerialChannel::~SerialChannel() {
  port_.reset();
  held_.reset();
}

bool SerialChannel::hold() {
  if (open(0) != 0) {
    return false;
  }
  held_ = std::move(port_);
  holding_ = true;
  return true;
}

// The channel looks for a cancel between its short waits, as for an interruption.
void SerialChannel::wakeCancelled() {}

void SerialChannel::clearCancel() { cancelled_ = false; }

std::int32_t SerialChannel::open(std::int32_t /*mode*/) {
  if (!mayOpen()) {
    return -1;
  }
  const std::string path = cli::shownPath(settings_.path);  // as the messages name it
  if (std::find(std::begin(rates), std::end(rates), settings_.baud) == std::end(rates)) {
    openError_ = "unsupported baud rate " + std::to_string(settings_.baud);
    return -1;
  }
  if (held_ && held_->local == nullptr) {
    DCB raw = rawSettings(held_->original, settings_.baud);
    if (SetCommState(held_->handle, &raw) == FALSE) {
      held_.reset();  // the device went while the port was held: it is opened again below
    }
  }
  if (held_) {  // hold: the port is open and claimed already
    held_->purgeInput();
    deadline_.start(settings_.deadlineMs);
    port_ = std::move(held_);
    awaitQuiet();
    return 0;
  }
  auto port = std::make_unique<Port>();
  if (settings_.local) {
    port->local = settings_.local.get();
    port->purgeInput();
    deadline_.start(settings_.deadlineMs);
    port_ = std::move(port);
    awaitQuiet();
    return 0;
  }
  const std::wstring device = deviceName(settings_.path);
  // No sharing: while this transaction holds the port, every other open of it fails.
  port->handle = CreateFileW(device.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr,
                             OPEN_EXISTING, 0, nullptr);
  if (port->handle == INVALID_HANDLE_VALUE) {
    const DWORD error = GetLastError();
    openError_ = error == ERROR_ACCESS_DENIED || error == ERROR_SHARING_VIOLATION
                     ? path + " is in use by another program (" + win32::systemMessage(error) + ")"
                     : "cannot open " + path + ": " + win32::systemMessage(error);
    return -1;
  }
  // Before anything is set or sent: a second user under Wine only opened and closes it.
  openError_ = port->claim(device, path);
  if (!openError_.empty()) {
    return -1;
  }
  port->original.DCBlength = sizeof port->original;
  if (GetCommState(port->handle, &port->original) == FALSE ||
      GetCommTimeouts(port->handle, &port->originalTimeouts) == FALSE) {
    openError_ = path + " is not a serial port: " + systemError();
    return -1;
  }
  port->saved = true;
  port->timeouts = port->originalTimeouts;
  // Under Wine, SetCommState is also what puts the terminal behind the port into raw mode.
  DCB raw = rawSettings(port->original, settings_.baud);
  if (SetCommState(port->handle, &raw) == FALSE) {
    openError_ = "cannot configure " + path + ": " + systemError();
    return -1;
  }
  // Whatever came before this transaction is not an answer to it.
  PurgeComm(port->handle, PURGE_RXCLEAR | PURGE_TXCLEAR);
  deadline_.start(settings_.deadlineMs);
  port_ = std::move(port);
  awaitQuiet();
  return 0;
}

std::int32_t SerialChannel::close() {
  if (!port_) {
    return -1;
  }
  if (holding_) {
    if (!fault_.empty()) {
      port_->purge();
    }
    held_ = std::move(port_);
    return 0;
  }
  const int result = port_->release(!fault_.empty());
  port_.reset();
  return result;
}

std::int32_t SerialChannel::read(void* bytes, std::int32_t count, std::int32_t timeout) {
  if (!usable(count)) {
    return -1;
  }
  const auto until = readUntil(timeout);
  for (;;) {
    std::string fault;
    int slice = 0;
    switch (Port::next(*this, until, slice, fault)) {
      case Wait::ready:
        break;
      case Wait::timedOut:
        noteFault(fault);
        return 0;
      case Wait::failed:
        noteFault(fault);
        return -1;
    }
    DWORD received = 0;
    if (!port_->receive(bytes, count, slice, received)) {
      noteFault(disconnected(systemError()));
      return -1;
    }
    if (received > 0) {
      return static_cast<std::int32_t>(received);
    }
    // A read that ends empty succeeds even on a line that has gone; under Wine the port's
    // error state is what tells (the device is not ready once its terminal is hung up).
    DWORD errors = 0;
    if (port_->local == nullptr && ClearCommError(port_->handle, &errors, nullptr) == FALSE) {
      noteFault(disconnected(systemError()));
      return -1;
    }
  }
}

std::int32_t SerialChannel::takeWithin(void* bytes, std::int32_t count,
                                       Deadline::Clock::time_point until) {
  std::string fault;
  int slice = 0;
  if (Port::next(*this, until, slice, fault) != Wait::ready) {
    return fault.empty() ? 0 : -1;
  }
  DWORD received = 0;
  if (!port_->receive(bytes, count, slice, received)) {
    return -1;
  }
  return static_cast<std::int32_t>(received);
}

std::int32_t SerialChannel::write(const void* bytes, std::int32_t count) {
  if (!usable(count)) {
    return -1;
  }
  const auto* next = static_cast<const char*>(bytes);
  auto left = static_cast<DWORD>(count);
  const auto patience = writePatience();
  auto until = Deadline::Clock::now() + patience;
  while (left > 0) {
    std::string fault;
    int slice = 0;
    const Wait waited = Port::next(*this, until, slice, fault);
    if (waited == Wait::timedOut && fault.empty()) {
      fault = stalled(patience);
    }
    if (waited != Wait::ready) {
      noteFault(fault);
      return -1;
    }
    DWORD sent = 0;
    if (!port_->transmit(next, left, slice, sent)) {
      noteFault(disconnected(systemError()));
      return -1;
    }
    if (sent > 0) {
      until = Deadline::Clock::now() + patience;  // the patience is for each byte, as on POSIX
    }
    next += sent;
    left -= sent;
  }
  return count;
}

std::int32_t SerialChannel::purge() { return port_ && port_->purge() ? 0 : -1; }

}  // namespace serial
