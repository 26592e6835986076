// SPDX-FileCopyrightText: 2026 The Tq4715 authors
// SPDX-License-Identifier: MIT
// A symbolic link to the emulated port's terminal, under a name of the user's choosing:
// /dev/pts numbers are reused, a link's name is not. Made at start, replacing an earlier
// link of that name, and removed at the end if it still points where it was made to.
#ifndef TQ4715_EMULATOR_PORT_LINK_H
#define TQ4715_EMULATOR_PORT_LINK_H

#include <memory>
#include <string>

namespace emulator {

class PortLink {
 public:
  // Null when the link cannot be made, or path is something other than a symbolic link
  // (never replaced, so no file is lost to a slip of the keyboard); error then says why.
  static std::unique_ptr<PortLink> make(const std::string& path, const std::string& target,
                                        std::string& error);
  ~PortLink();
  PortLink(const PortLink&) = delete;
  PortLink& operator=(const PortLink&) = delete;
  PortLink(PortLink&&) = delete;
  PortLink& operator=(PortLink&&) = delete;

 private:
  PortLink(std::string path, std::string target)
      : path_(std::move(path)), target_(std::move(target)) {}

  std::string path_;
  std::string target_;
};

}  // namespace emulator

#endif  // TQ4715_EMULATOR_PORT_LINK_H
