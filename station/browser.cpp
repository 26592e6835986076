// SPDX-FileCopyrightText: 2026 The Tq4715 authors
// SPDX-License-Identifier: MIT
#include "station/browser.h"

#include <cstdio>

#include "files/private_file.h"
#include "station/state_folder.h"

namespace station {

std::string openFile(const std::string& folder) {
#if defined(_WIN32)
  return folder + "\\open.html";
#else
  return folder + "/open.html";
#endif
}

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
  return startBrowser(path);
}

}  // namespace station
