// SPDX-FileCopyrightText: 2026 The Tq4715 authors
// SPDX-License-Identifier: MIT
// The COM ports Windows lists: the serial ports its drivers registered under
// HARDWARE\DEVICEMAP\SERIALCOMM, the COM names of the DOS device namespace, each with the
// system device it names, and under Wine the COM ports mapped to the host's terminals.
#include <windows.h>

#include <algorithm>
#include <cwctype>

#include "files/win32_text.h"
#include "serial/ports.h"

namespace serial {
namespace {

constexpr DWORD namesSize = 1 << 16;
// The COM numbers Windows gives out; a name beyond the lists is asked for by number.
constexpr int highestCom = 256;

bool isComName(const std::wstring& name) {
  return name.size() > 3 && _wcsnicmp(name.c_str(), L"COM", 3) == 0 &&
         std::all_of(name.begin() + 3, name.end(), [](wchar_t c) { return std::iswdigit(c); });
}

std::string deviceOf(const std::wstring& name) {
  std::wstring target(MAX_PATH, L'\0');
  const DWORD length = QueryDosDeviceW(name.c_str(), target.data(), MAX_PATH);
  return length == 0 ? "" : win32::narrowed(target.c_str());
}

void addPort(std::vector<SerialPort>& ports, const std::wstring& name, const std::string& device) {
  const std::string path = win32::narrowed(name);
  const auto same = std::find_if(ports.begin(), ports.end(),
                                 [&path](const SerialPort& p) { return p.path == path; });
  if (same == ports.end()) {
    SerialPort port;
    port.path = path;
    port.target = device.empty() ? deviceOf(name) : device;
    ports.push_back(port);
  }
}

// Value names are the drivers' devices (\Device\Serial0), the data their COM names.
void addRegistered(std::vector<SerialPort>& ports) {
  HKEY key = nullptr;
  if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, L"HARDWARE\\DEVICEMAP\\SERIALCOMM", 0, KEY_READ, &key) !=
      ERROR_SUCCESS) {
    return;
  }
  for (DWORD index = 0;; ++index) {
    wchar_t device[MAX_PATH] = {};
    wchar_t name[MAX_PATH] = {};
    DWORD deviceLength = MAX_PATH;
    DWORD nameBytes = sizeof name - sizeof(wchar_t);
    DWORD type = 0;
    if (RegEnumValueW(key, index, device, &deviceLength, nullptr, &type,
                      reinterpret_cast<BYTE*>(name), &nameBytes) != ERROR_SUCCESS) {
      break;
    }
    if (type == REG_SZ && isComName(name)) {
      addPort(ports, name, win32::narrowed(device));
    }
  }
  RegCloseKey(key);
}

void addDosDevices(std::vector<SerialPort>& ports) {
  std::wstring names(namesSize, L'\0');
  const DWORD length = QueryDosDeviceW(nullptr, names.data(), namesSize);
  for (std::size_t at = 0; at < length && names[at] != L'\0';) {
    const std::wstring name(names.c_str() + at);
    if (isComName(name)) {
      addPort(ports, name, "");
    }
    at += name.size() + 1;
  }
}

// Whether a COM name that no list holds is a terminal. Wine maps anything to a COM name (a
// file, /dev/null, a folder); only a terminal has a line's settings, which reading them shows,
// and a port another program holds is refused by access, as no folder is.
bool isTerminal(const std::wstring& name) {
  const std::wstring device = L"\\\\.\\" + name;
  HANDLE handle = CreateFileW(device.c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                              OPEN_EXISTING, 0, nullptr);
  if (handle == INVALID_HANDLE_VALUE) {
    const DWORD error = GetLastError();
    const DWORD attributes = GetFileAttributesW(device.c_str());
    return error == ERROR_ACCESS_DENIED &&
           (attributes == INVALID_FILE_ATTRIBUTES || (attributes & FILE_ATTRIBUTE_DIRECTORY) == 0);
  }
  const bool character = GetFileType(handle) == FILE_TYPE_CHAR;
  CloseHandle(handle);
  if (!character) {
    return false;
  }
  // Read access for the settings alone: nothing is read, and the line is left as it is.
  handle = CreateFileW(device.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                       OPEN_EXISTING, 0, nullptr);
  if (handle == INVALID_HANDLE_VALUE) {
    return GetLastError() == ERROR_ACCESS_DENIED;
  }
  DCB settings{};
  settings.DCBlength = sizeof settings;
  const bool terminal = GetCommState(handle, &settings) != 0;
  CloseHandle(handle);
  return terminal;
}

// Wine maps a COM port as a link in its dosdevices folder, which neither list holds, yet the
// port opens by its name. Only names the lists lack are tried, so no port that Windows lists
// is touched; one in use by another program is there all the same.
void addMapped(std::vector<SerialPort>& ports) {
  for (int number = 1; number <= highestCom; ++number) {
    const std::wstring name = L"COM" + std::to_wstring(number);
    const std::string path = win32::narrowed(name);
    const bool listed = std::any_of(ports.begin(), ports.end(),
                                    [&path](const SerialPort& p) { return p.path == path; });
    if (listed) {
      continue;
    }
    if (isTerminal(name)) {
      addPort(ports, name, "");
    }
  }
}

}  // namespace

std::vector<SerialPort> listPorts(const std::string& /*root*/) {
  std::vector<SerialPort> ports;
  addRegistered(ports);
  addDosDevices(ports);
  addMapped(ports);
  std::sort(ports.begin(), ports.end(),
            [](const SerialPort& a, const SerialPort& b) { return portOrder(a.path, b.path); });
  return ports;
}

}  // namespace serial
