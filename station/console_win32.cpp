// SPDX-FileCopyrightText: 2026 The Tq4715 authors
// SPDX-License-Identifier: MIT
// The console on Windows, and the station's end there. A program that loads the shell (as
// --open does) is told of a log-off or a shut-down not through its console handler but by a
// message to its windows, so the station keeps a hidden window, on a thread of its own, that
// takes it as the console's closing: the station winds up, gives the port back and exits
// while that thread holds the session's end.
#include <windows.h>
// after windows.h
#include <io.h>

#include <csignal>
#include <thread>

#include "files/win32_text.h"
#include "serial/interrupt.h"
#include "station/console.h"

namespace station {
namespace {

// How often the main thread looks for an interruption while it waits.
constexpr DWORD stopCheckMs = 50;

LRESULT CALLBACK onSessionMessage(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  if (message == WM_QUERYENDSESSION) {
    return TRUE;
  }
  if (message == WM_ENDSESSION && wParam != FALSE) {
    serial::interruptBy(SIGTERM);
    Sleep(INFINITE);  // the session ends once this returns: the station's exit ends it first
  }
  return DefWindowProcW(window, message, wParam, lParam);
}

// The hidden window's thread: a top-level window, which the session's end is broadcast to.
void watchSession() {
  WNDCLASSW windowClass{};
  windowClass.lpfnWndProc = &onSessionMessage;
  windowClass.hInstance = GetModuleHandleW(nullptr);
  windowClass.lpszClassName = L"Tq4715 msf-station session";
  if (RegisterClassW(&windowClass) == 0 ||
      CreateWindowExW(0, windowClass.lpszClassName, L"msf-station", 0, 0, 0, 0, 0, nullptr, nullptr,
                      windowClass.hInstance, nullptr) == nullptr) {
    return;  // the console handler still takes Ctrl-C, Ctrl-Break and the console's closing
  }
  MSG message;
  while (GetMessageW(&message, nullptr, 0, 0) > 0) {
    TranslateMessage(&message);
    DispatchMessageW(&message);
  }
}

}  // namespace

bool writeLine(std::FILE* stream, const std::string& text) {
  std::fflush(stream);
  const auto handle = reinterpret_cast<HANDLE>(_get_osfhandle(_fileno(stream)));
  DWORD mode = 0;
  if (handle != INVALID_HANDLE_VALUE && GetConsoleMode(handle, &mode) != FALSE) {
    const std::wstring line = win32::widened(text) + L"\r\n";
    DWORD written = 0;
    return WriteConsoleW(handle, line.data(), static_cast<DWORD>(line.size()), &written, nullptr) !=
           FALSE;
  }
  return std::fprintf(stream, "%s\n", text.c_str()) >= 0 && std::fflush(stream) == 0;
}

void awaitStop(const std::function<void()>& onLine) {
  std::thread(watchSession).detach();
  // Each line typed in the console asks for a fresh address; the thread ends with the program.
  std::thread([onLine] {
    char line[256];
    while (std::fgets(line, sizeof line, stdin) != nullptr) {
      onLine();
    }
  }).detach();
  while (serial::interruption() == 0) {
    Sleep(stopCheckMs);
  }
}

}  // namespace station
