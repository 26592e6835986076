// SPDX-FileCopyrightText: 2026 The Tq4715 authors
// SPDX-License-Identifier: MIT
#include "station/state_folder.h"

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <system_error>

#if !defined(_WIN32)
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace station {

bool makePrivateFolder(const std::string& folder, std::string& error) {
  const std::filesystem::path path = fileSystemPath(folder);
  std::error_code failure;
  // The folders above are the user's own, made as a shell would.
  std::filesystem::create_directories(path.parent_path(), failure);
  if (failure) {
    error = "cannot make the folder " + folder + ": " + failure.message();
    return false;
  }
#if defined(_WIN32)
  std::filesystem::create_directory(path, failure);
  if (!failure && std::filesystem::is_symlink(std::filesystem::symlink_status(path))) {
    error = "the folder " + folder + " is a link: remove it, and the station makes its own";
    return false;
  }
#else
  if (mkdir(folder.c_str(), S_IRWXU) != 0 && errno != EEXIST) {
    error = "cannot make the folder " + folder + ": " + std::strerror(errno);
    return false;
  }
  const int opened = open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (opened < 0) {
    error = errno == ELOOP || errno == ENOTDIR
                ? "the folder " + folder +
                      " is a link or no folder: remove it, and the station "
                      "makes its own"
                : "cannot open the folder " + folder + ": " + std::strerror(errno);
    return false;
  }
  struct stat status {};
  bool ok = fstat(opened, &status) == 0 && status.st_uid == geteuid();
  if (!ok) {
    error = "the folder " + folder + " belongs to another user";
  } else if ((status.st_mode & 07777U) != S_IRWXU && fchmod(opened, S_IRWXU) != 0) {
    error = "cannot make the folder " + folder + " private: " + std::strerror(errno);
    ok = false;
  }
  close(opened);
  if (!ok) {
    return false;
  }
#endif
  if (failure) {
    error = "cannot make the folder " + folder + ": " + failure.message();
    return false;
  }
  return true;
}

}  // namespace station
