// SPDX-FileCopyrightText: 2026 The Tq4715 authors
// SPDX-License-Identifier: MIT
// A file that holds card data, such as a capture: created for this user alone, and only ever a
// regular file of its own, so that a path naming a link, a device, the port or the plug-in
// module is refused with the reason before anything there is touched.
#ifndef TQ4715_FILES_PRIVATE_FILE_H
#define TQ4715_FILES_PRIVATE_FILE_H

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace files {

// A file the run uses, that a private file must never be. With a key (fileKey or openFileKey
// of a file the run holds open), the file opened is compared with that identity, whatever
// path names it now; else with what path names when it is opened. Skipped when both are "".
struct FileInUse {
  std::string path;  // for the message
  std::string what;  // e.g. "the port"
  // Most have none; the initializer keeps g++ from warning of each.
  std::string key = {};  // NOLINT(readability-redundant-member-init)
};

// Why a regular file already there, that begins with `start` (its first bytes, up to
// contentShown), may not be emptied; "" when it may. Never called for an empty file.
using ContentRefusal = std::function<std::string(std::string_view start)>;
inline constexpr std::size_t contentShown = 16384;

// Opens path for writing from its start: a new file, or the regular file there emptied.
// POSIX: mode 0600 whatever the umask, an existing file's mode made 0600 too; a symbolic
// link as the last component, anything but a regular file, a file with other names (hard
// links), another user's file and a file in inUse, by identity whatever path names it, are
// refused. Windows: a reparse point, a folder, a device, a file with other names and a file
// in inUse are refused; the file keeps the protection it gets in its folder. Every check of
// identity is made on the file opened, before a byte of it is written. A file whose content
// `content` refuses is left as it was: bytes, mode and times. Null when refused or failed,
// with error saying why.
//
// With keep, for a log that a later run goes on with (an encoding journal), the file there is
// kept as it is, mode and all, opened to be read from its start and written at its end; the
// caller reads it, and makes it private (makePrivate) once it is known to be one to write.
enum class PrivateOpening : std::uint8_t { empty, keep };
// The error when another program has the file open and shares it with no writer (Windows).
inline constexpr const char* openElsewhere = "it is in use by another program";
std::FILE* createPrivateFile(const std::string& path, const std::vector<FileInUse>& inUse,
                             std::string& error, const ContentRefusal& content = nullptr,
                             PrivateOpening opening = PrivateOpening::empty);

// A file opened with keep, made private: mode 0600 on POSIX, the user's own access list on
// Windows; "" or why not.
std::string makePrivate(std::FILE* file);

// Reads the whole regular file at path (a link to one is fine) into text, without ever
// opening a device, a FIFO or a folder there; "" or why not, e.g. "it is a device, not a
// regular file". key, when given, gets the identity of the file read (as fileKey's).
std::string readRegularFile(const std::string& path, std::string& text, std::string* key = nullptr);

// A name for the file a path names, equal for every spelling of one file (a link, another
// hard link, "./", a relative path, a folder reached through a bind mount or another prefix):
// its identity when it is there; when not, its folder's identity and its name, or its full
// path when the folder is not there either.
std::string fileKey(const std::string& path);
// The identity of a file the run holds open, as fileKey gives it; "" when it has none.
std::string openFileKey(std::FILE* file);
// The same for the file standard output goes to; "" when it goes to no file on a disk.
std::string standardOutputKey();

}  // namespace files

#endif  // TQ4715_FILES_PRIVATE_FILE_H
