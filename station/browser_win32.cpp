// SPDX-FileCopyrightText: 2026 The Tq4715 authors
// SPDX-License-Identifier: MIT
// --open on Windows: the user's default browser, through the shell, is given the private
// page in the station's folder (an access list for this user alone), never the address with
// its token, which would stand on the browser's command line for every process to read.
#include <windows.h>
// after windows.h
#include <objbase.h>
#include <shellapi.h>

#include "files/win32_text.h"
#include "station/browser.h"

namespace station {

std::string startBrowser(const std::string& page) {
  // The shell may hand the file to a handler that needs COM, on this thread.
  const HRESULT com = CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED | COINIT_DISABLE_OLE1DDE);
  const auto started = reinterpret_cast<INT_PTR>(ShellExecuteW(
      nullptr, L"open", win32::widened(page).c_str(), nullptr, nullptr, SW_SHOWNORMAL));
  if (SUCCEEDED(com)) {
    CoUninitialize();
  }
  if (started <= 32) {
    return "cannot start the browser (" +
           win32::systemMessage(static_cast<unsigned long>(GetLastError())) + "); open " + page +
           " by hand";
  }
  return "";
}

}  // namespace station
