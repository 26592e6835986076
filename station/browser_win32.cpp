// SPDX-FileCopyrightText: 2026 The Tq4715 authors
// SPDX-License-Identifier: MIT
// --open on Windows: the user's default browser, through the shell, is given the private
// page in the station's folder (an access list for this user alone), never the address with
// its token, which would stand on the browser's command line for every process to read.
#include <windows.h>
// after windows.h
#include <objbase.h>
#include <shellapi.h>

#include <cstdio>

#include "files/private_file.h"
#include "files/win32_text.h"
#include "station/browser.h"
#include "station/state_folder.h"

namespace station {

std::string openFile(const std::string& folder) { return folder + "\\open.html"; }

std::string openBrowser(const std::string& address, const std::string& folder) {
  std::string error;
  if (!makePrivateFolder(folder, error)) {
    return error;
  }
  const std::string path = openFile(folder);
  std::FILE* file = files::createPrivateFile(path, {}, error);
  if (file == nullptr) {
    return error;
  }
  std::fprintf(file,
               "<!DOCTYPE html><meta charset=\"utf-8\"><meta http-equiv=\"refresh\" "
               "content=\"0; url=%s\"><title>msf-station</title><a href=\"%s\">msf-station</a>\n",
               address.c_str(), address.c_str());
  if (std::fclose(file) != 0) {
    return "cannot write " + path;
  }
  // The shell may hand the file to a handler that needs COM, on this thread.
  const HRESULT com = CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED | COINIT_DISABLE_OLE1DDE);
  const auto started = reinterpret_cast<INT_PTR>(ShellExecuteW(
      nullptr, L"open", win32::widened(path).c_str(), nullptr, nullptr, SW_SHOWNORMAL));
  if (SUCCEEDED(com)) {
    CoUninitialize();
  }
  if (started <= 32) {
    return "cannot start the browser (" +
           win32::systemMessage(static_cast<unsigned long>(GetLastError())) + "); open " + path +
           " by hand";
  }
  return "";
}

}  // namespace station
