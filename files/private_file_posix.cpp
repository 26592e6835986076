// SPDX-FileCopyrightText: 2026 The Tq4715 authors
// SPDX-License-Identifier: MIT
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <system_error>

#include "cli/quoted.h"
#include "files/private_file.h"

namespace files {
namespace {

constexpr mode_t ownerOnly = S_IRUSR | S_IWUSR;  // 0600
constexpr const char* linkRefusal = "it is a symbolic link; give the path of a file of its own";

bool sameFile(const struct stat& a, const struct stat& b) {
  return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

std::string identityKey(const struct stat& file) {
  return "id:" + std::to_string(file.st_dev) + ":" + std::to_string(file.st_ino);
}

// Whether the file is the one in use: by the identity the run holds, or by what its path
// names now.
bool isInUse(const struct stat& file, const FileInUse& use) {
  if (!use.key.empty()) {
    return identityKey(file) == use.key;
  }
  struct stat used {};
  return !use.path.empty() && stat(use.path.c_str(), &used) == 0 && sameFile(file, used);
}

// Why a file in use is no place to write, or "".
std::string inUseRefusal(const struct stat& file, const std::vector<FileInUse>& inUse) {
  for (const FileInUse& use : inUse) {
    if (isInUse(file, use)) {
      return "it is " + use.what + (use.path.empty() ? "" : " (" + cli::shownPath(use.path) + ")");
    }
  }
  return "";
}

// Opens without touching the file's access time where the system allows it (the owner's
// files), so that a file refused is left with its times as they were.
int openQuietly(const char* path, int flags, mode_t mode) {
#if defined(O_NOATIME)
  const int fd = ::open(path, flags | O_NOATIME, mode);
  if (fd >= 0 || errno != EPERM) {
    return fd;
  }
#endif
  return ::open(path, flags, mode);
}

// The mode set whatever the umask made of it, or taken from a file that was there; left as
// it is when it is already 0600, so that the file's change time stays too.
std::string privateMode(int fd) {
  struct stat opened {};
  if (fstat(fd, &opened) == 0 && (opened.st_mode & 07777) == ownerOnly) {
    return "";
  }
  if (fchmod(fd, ownerOnly) != 0) {
    return std::string("it cannot be made private (mode 0600): ") + std::strerror(errno);
  }
  return "";
}

std::string kindRefusal(const struct stat& file) {
  const char* kind = nullptr;
  if (S_ISLNK(file.st_mode)) {
    return linkRefusal;
  }
  if (S_ISDIR(file.st_mode)) {
    kind = "a folder";
  } else if (S_ISFIFO(file.st_mode)) {
    kind = "a FIFO";
  } else if (S_ISCHR(file.st_mode)) {
    kind = "a character device (such as a terminal)";
  } else if (S_ISBLK(file.st_mode)) {
    kind = "a block device";
  } else if (S_ISSOCK(file.st_mode)) {
    kind = "a socket";
  } else if (!S_ISREG(file.st_mode)) {
    kind = "a special file";
  }
  if (kind != nullptr) {
    return std::string("it is ") + kind + ", not a regular file";
  }
  if (file.st_nlink > 1) {
    return "it has other names (" + std::to_string(file.st_nlink) +
           " hard links); give the path of a file of its own";
  }
  return "";
}

// Why the file there may not be written, told before it is opened: what it is, whatever
// path names it, then what the path itself is. "" when nothing is there yet.
std::string refusalBefore(const std::string& path, const std::vector<FileInUse>& inUse) {
  struct stat named {};
  if (lstat(path.c_str(), &named) != 0) {
    return "";
  }
  struct stat target {};
  if (stat(path.c_str(), &target) == 0) {
    if (std::string refusal = inUseRefusal(target, inUse); !refusal.empty()) {
      return refusal;
    }
  }
  return kindRefusal(named);
}

// What `content` says of the file's first bytes; "" for an empty file.
std::string contentRefusal(int fd, const struct stat& opened, const ContentRefusal& content) {
  if (!content || opened.st_size == 0) {
    return "";
  }
  std::string start(contentShown, '\0');
  const ssize_t got = pread(fd, start.data(), start.size(), 0);
  if (got < 0) {
    return std::string("it cannot be read: ") + std::strerror(errno);
  }
  start.resize(static_cast<std::size_t>(got));
  return content(start);
}

// Makes the file opened ready to write, or says why it is not one to write.
std::string prepare(int fd, const std::vector<FileInUse>& inUse, const ContentRefusal& content,
                    bool keep) {
  struct stat opened {};
  if (fstat(fd, &opened) != 0) {
    return std::strerror(errno);
  }
  std::string refusal = kindRefusal(opened);
  if (refusal.empty()) {
    refusal = inUseRefusal(opened, inUse);
  }
  if (!refusal.empty()) {
    return refusal;
  }
  // Its owner keeps access whatever the mode, so another user's file is never written.
  if (opened.st_uid != geteuid()) {
    return "it belongs to another user (uid " + std::to_string(opened.st_uid) +
           "); give the path of a file of your own";
  }
  if (refusal = contentRefusal(fd, opened, content); !refusal.empty()) {
    return refusal;
  }
  if (keep) {
    return "";  // made private by the caller, once it has read the file
  }
  if (refusal = privateMode(fd); !refusal.empty()) {
    return refusal;
  }
  if (ftruncate(fd, 0) != 0) {
    return std::strerror(errno);
  }
  return "";
}

// Why a file to read is none: what it is, when it is not a regular file.
std::string notRegular(const struct stat& file) {
  if (S_ISREG(file.st_mode)) {
    return "";
  }
  const char* kind = S_ISDIR(file.st_mode)                            ? "a folder"
                     : S_ISCHR(file.st_mode) || S_ISBLK(file.st_mode) ? "a device"
                     : S_ISFIFO(file.st_mode)                         ? "a FIFO"
                                                                      : "a special file";
  return std::string("it is ") + kind + ", not a regular file";
}

}  // namespace

std::string readRegularFile(const std::string& path, std::string& text, std::string* key) {
  struct stat named {};
  if (stat(path.c_str(), &named) != 0) {
    return std::string("it cannot be read: ") + std::strerror(errno);
  }
  if (std::string refusal = notRegular(named); !refusal.empty()) {
    return refusal;
  }
  // Non-blocking, so that a FIFO put there meanwhile is refused rather than waited on.
  const int fd = openQuietly(path.c_str(), O_RDONLY | O_NOCTTY | O_NONBLOCK | O_CLOEXEC, 0);
  struct stat opened {};
  if (fd < 0 || fstat(fd, &opened) != 0) {
    std::string error = std::string("it cannot be read: ") + std::strerror(errno);
    if (fd >= 0) {
      close(fd);
    }
    return error;
  }
  std::string refusal = notRegular(opened);
  if (key != nullptr) {
    *key = identityKey(opened);
  }
  char block[4096];
  ssize_t got = 0;
  text.clear();
  while (refusal.empty() && (got = read(fd, block, sizeof block)) > 0) {
    text.append(block, static_cast<std::size_t>(got));
  }
  if (refusal.empty() && got < 0) {
    refusal = std::string("it cannot be read: ") + std::strerror(errno);
  }
  close(fd);
  return refusal;
}

std::string fileKey(const std::string& path) {
  struct stat file {};
  if (stat(path.c_str(), &file) == 0) {
    return identityKey(file);
  }
  // Not there yet: the folder it would be made in, by identity, and its name there.
  const std::filesystem::path named(path);
  const std::filesystem::path name = named.filename();
  const std::filesystem::path folder = named.has_parent_path() ? named.parent_path() : ".";
  struct stat in {};
  if (!name.empty() && name != "." && name != ".." && stat(folder.c_str(), &in) == 0 &&
      S_ISDIR(in.st_mode)) {
    return "in:" + identityKey(in) + "/" + name.string();
  }
  std::error_code error;
  const std::filesystem::path full =
      std::filesystem::weakly_canonical(std::filesystem::absolute(path, error), error);
  return "path:" + (error ? path : full.string());
}

std::string openFileKey(std::FILE* file) {
  struct stat opened {};
  return file != nullptr && fstat(fileno(file), &opened) == 0 ? identityKey(opened) : "";
}

std::string makePrivate(std::FILE* file) { return privateMode(fileno(file)); }

std::string standardOutputKey() {
  struct stat file {};
  if (fstat(STDOUT_FILENO, &file) != 0 || !S_ISREG(file.st_mode)) {
    return "";
  }
  return identityKey(file);
}

std::FILE* createPrivateFile(const std::string& path, const std::vector<FileInUse>& inUse,
                             std::string& error, const ContentRefusal& content,
                             PrivateOpening opening) {
  const bool keep = opening == PrivateOpening::keep;
  error = refusalBefore(path, inUse);
  if (!error.empty()) {
    return nullptr;
  }
  // No O_TRUNC: nothing is emptied until the file opened is known to be one to write (read
  // too, for its content). A FIFO or device put there meanwhile neither blocks the open nor
  // becomes the controlling terminal.
  const int access = keep ? O_RDWR | O_APPEND : (content ? O_RDWR : O_WRONLY);
  const int fd = openQuietly(
      path.c_str(), access | O_CREAT | O_NOFOLLOW | O_NOCTTY | O_NONBLOCK | O_CLOEXEC, ownerOnly);
  if (fd < 0) {
    error = errno == ELOOP ? linkRefusal : std::strerror(errno);
    return nullptr;
  }
  error = prepare(fd, inUse, content, keep);
  if (!error.empty()) {
    close(fd);
    return nullptr;
  }
  std::FILE* file = fdopen(fd, keep ? "a+b" : "wb");
  if (file == nullptr) {
    error = std::strerror(errno);
    close(fd);
  }
  return file;
}

}  // namespace files
