// The serial channel on a Windows COM port. Reads and writes wait in short slices, so that an
// interruption or the transaction's deadline ends them promptly. Under Wine a COM port maps to
// a Unix terminal; only what works there is used: no modem-status, DTR/RTS escape or event
// waits, and read timeouts of the form (0, 0, T), which return as soon as a byte is there.
#include <windows.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstring>
#include <cwctype>

#include "host/interruption.h"
#include "host/serial_channel.h"
#include "host/win32_text.h"

namespace host {
namespace {

constexpr int rates[] = {1200, 2400, 4800, 9600, 19200, 38400, 57600, 115200, 230400};

// The longest a single ReadFile or WriteFile waits before the channel looks again at the
// deadline and for an interruption.
constexpr long long sliceMs = 100;

// With no deadline, a write gives up after as many timeout units as the plug-in's reads wait.
constexpr long long writeTimeoutUnits = 10;

using Clock = std::chrono::steady_clock;

// "COM3" (any case, any number) names the device \\.\COM3, which also reaches COM10 and
// above; any other path, e.g. \\.\COM3 itself, is used as given.
std::wstring deviceName(const std::string& path) {
  const bool com = path.size() > 3 && _strnicmp(path.c_str(), "COM", 3) == 0 &&
                   std::all_of(path.begin() + 3, path.end(),
                               [](char c) { return std::isdigit(static_cast<unsigned char>(c)); });
  return win32::widened(com ? "\\\\.\\" + path : path);
}

// Wine gives no sharing protection to devices, so a second program would open the port as
// well: a named mutex per device stands for the port's owner, on Windows and under Wine alike.
std::wstring ownerName(const std::wstring& device) {
  std::wstring name = L"Global\\Tq4715 serial port ";
  for (const wchar_t c : device) {
    name += c == L'\\' ? L'/' : static_cast<wchar_t>(std::towupper(c));
  }
  return name;
}

std::string secondsText(int ms) {
  char text[32];
  std::snprintf(text, sizeof text, "%g s", ms / 1000.0);
  return text;
}

long long msUntil(Clock::time_point end) {
  return std::chrono::ceil<std::chrono::milliseconds>(end - Clock::now()).count();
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

std::vector<int> baudRates() { return {std::begin(rates), std::end(rates)}; }

struct SerialChannel::Port {
  HANDLE handle = INVALID_HANDLE_VALUE;
  HANDLE owner = nullptr;  // the port's named mutex, held while open
  DCB saved{};             // the port's settings before open, given back at close
  COMMTIMEOUTS savedTimeouts{};
  COMMTIMEOUTS timeouts{};  // what the port has now, so that unchanged ones are not set again

  [[nodiscard]] bool isOpen() const { return handle != INVALID_HANDLE_VALUE; }

  // Takes the port's mutex; false when another program holds it. A mutex left by a program
  // that ended without closing the port is taken over.
  bool own(const std::wstring& device) {
    owner = CreateMutexW(nullptr, FALSE, ownerName(device).c_str());
    if (owner != nullptr && WaitForSingleObject(owner, 0) != WAIT_TIMEOUT) {
      return true;
    }
    if (owner != nullptr) {
      CloseHandle(owner);
      owner = nullptr;
    }
    return false;
  }

  void disown() {
    if (owner != nullptr) {
      ReleaseMutex(owner);
      CloseHandle(owner);
      owner = nullptr;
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
};

SerialChannel::SerialChannel(SerialSettings settings)
    : settings_(std::move(settings)), port_(std::make_unique<Port>()) {}

SerialChannel::~SerialChannel() {
  if (port_->isOpen()) {
    close();
  }
}

std::int32_t SerialChannel::open(std::int32_t /*mode*/) {
  fault_.clear();
  if (port_->isOpen()) {
    openError_ = settings_.path + " is already open";
    return -1;
  }
  if (std::find(std::begin(rates), std::end(rates), settings_.baud) == std::end(rates)) {
    openError_ = "unsupported baud rate " + std::to_string(settings_.baud);
    return -1;
  }
  const std::wstring device = deviceName(settings_.path);
  Port& port = *port_;
  if (!port.own(device)) {
    openError_ = settings_.path + " is in use by another program";
    return -1;
  }
  // No sharing: while this transaction holds the port, every other open of it fails.
  HANDLE handle = CreateFileW(device.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr,
                              OPEN_EXISTING, 0, nullptr);
  if (handle == INVALID_HANDLE_VALUE) {
    const DWORD error = GetLastError();
    port.disown();
    openError_ =
        error == ERROR_ACCESS_DENIED || error == ERROR_SHARING_VIOLATION
            ? settings_.path + " is in use by another program (" + win32::systemMessage(error) + ")"
            : "cannot open " + settings_.path + ": " + win32::systemMessage(error);
    return -1;
  }
  port.saved.DCBlength = sizeof port.saved;
  DCB raw{};
  if (GetCommState(handle, &port.saved) == FALSE ||
      GetCommTimeouts(handle, &port.savedTimeouts) == FALSE ||
      SetCommState(handle, &(raw = rawSettings(port.saved, settings_.baud))) == FALSE ||
      PurgeComm(handle, PURGE_RXCLEAR | PURGE_TXCLEAR) == FALSE) {
    openError_ = "cannot configure " + settings_.path + ": " + win32::systemMessage(GetLastError());
    CloseHandle(handle);
    port.disown();
    return -1;
  }
  port.handle = handle;
  port.timeouts = port.savedTimeouts;
  deadline_ = settings_.deadlineMs > 0
                  ? Clock::now() + std::chrono::milliseconds(settings_.deadlineMs)
                  : Clock::time_point::max();
  openError_.clear();
  return 0;
}

std::int32_t SerialChannel::close() {
  Port& port = *port_;
  if (!port.isOpen()) {
    return -1;
  }
  const bool restored = SetCommTimeouts(port.handle, &port.savedTimeouts) != FALSE &&
                        SetCommState(port.handle, &port.saved) != FALSE;
  const bool closed = CloseHandle(port.handle) != FALSE;
  port.handle = INVALID_HANDLE_VALUE;
  port.disown();
  return restored && closed ? 0 : -1;
}

std::int32_t SerialChannel::read(void* bytes, std::int32_t count, std::int32_t timeout) {
  Port& port = *port_;
  if (!port.isOpen() || count < 0) {
    return -1;
  }
  const long long waitMs =
      std::max<long long>(static_cast<long long>(timeout) * settings_.timeoutUnitMs, 1);
  const Clock::time_point end =
      std::min(deadline_, Clock::now() + std::chrono::milliseconds(waitMs));
  for (;;) {
    if (interruption() != 0) {
      fault_ = "interrupted";
      return -1;
    }
    const long long left = msUntil(end);
    if (left <= 0) {
      if (end == deadline_) {
        fault_ = "the deadline of " + secondsText(settings_.deadlineMs) + " passed";
      }
      return 0;
    }
    DWORD received = 0;
    if (!port.setTimeouts(static_cast<DWORD>(std::min(left, sliceMs)), 0) ||
        ReadFile(port.handle, bytes, static_cast<DWORD>(count), &received, nullptr) == FALSE) {
      fault_ = "the device disconnected: " + win32::systemMessage(GetLastError());
      return -1;
    }
    if (received > 0) {
      return static_cast<std::int32_t>(received);
    }
  }
}

std::int32_t SerialChannel::write(const void* bytes, std::int32_t count) {
  Port& port = *port_;
  if (!port.isOpen() || count < 0) {
    return -1;
  }
  const Clock::time_point end = std::min(
      deadline_,
      Clock::now() + std::chrono::milliseconds(writeTimeoutUnits * settings_.timeoutUnitMs));
  const auto* next = static_cast<const char*>(bytes);
  auto left = static_cast<DWORD>(count);
  while (left > 0) {
    if (interruption() != 0) {
      fault_ = "interrupted";
      return -1;
    }
    const long long leftMs = msUntil(end);
    if (leftMs <= 0) {
      fault_ = end == deadline_
                   ? "the deadline of " + secondsText(settings_.deadlineMs) + " passed"
                   : "the device took no data for " +
                         secondsText(static_cast<int>(writeTimeoutUnits * settings_.timeoutUnitMs));
      return -1;
    }
    DWORD sent = 0;
    if (!port.setTimeouts(0, static_cast<DWORD>(std::min(leftMs, sliceMs))) ||
        WriteFile(port.handle, next, left, &sent, nullptr) == FALSE) {
      fault_ = "the device disconnected: " + win32::systemMessage(GetLastError());
      return -1;
    }
    next += sent;
    left -= sent;
  }
  return count;
}

std::int32_t SerialChannel::purge() {
  return port_->isOpen() && PurgeComm(port_->handle, PURGE_RXCLEAR | PURGE_TXCLEAR) != FALSE ? 0
                                                                                             : -1;
}

}  // namespace host
