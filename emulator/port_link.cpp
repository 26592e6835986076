// SPDX-FileCopyrightText: 2026 The Tq4715 authors
// SPDX-License-Identifier: MIT
#include "emulator/port_link.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <vector>

#include "cli/quoted.h"

namespace emulator {
namespace {

std::string linkTarget(const std::string& path) {
  std::vector<char> target(4096);
  const ssize_t length = readlink(path.c_str(), target.data(), target.size());
  return length < 0 ? std::string() : std::string(target.data(), static_cast<std::size_t>(length));
}

}  // namespace

std::unique_ptr<PortLink> PortLink::make(const std::string& path, const std::string& target,
                                         std::string& error) {
  struct stat existing {};
  if (lstat(path.c_str(), &existing) == 0 && !S_ISLNK(existing.st_mode)) {
    error = "cannot link " + cli::shownPath(path) + ": it exists and is not a symbolic link";
    return nullptr;
  }
  // Made under a short name of its own in the same folder, so that any name the file system
  // takes for the link itself works, then renamed over the old link in one step.
  const std::string fresh =
      (std::filesystem::path(path).parent_path() / (".msf-emulator-" + std::to_string(getpid())))
          .string();
  unlink(fresh.c_str());
  if (symlink(target.c_str(), fresh.c_str()) != 0) {
    error = "cannot link " + cli::shownPath(path) + ": " + std::strerror(errno);
    return nullptr;
  }
  if (rename(fresh.c_str(), path.c_str()) != 0) {
    error = "cannot link " + cli::shownPath(path) + ": " + std::strerror(errno);
    unlink(fresh.c_str());
    return nullptr;
  }
  return std::unique_ptr<PortLink>(new PortLink(path, target));
}

PortLink::~PortLink() {
  if (linkTarget(path_) == target_) {
    unlink(path_.c_str());
  }
}

}  // namespace emulator
