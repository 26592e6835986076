// SPDX-FileCopyrightText: 2026 The Tq4715 authors
// SPDX-License-Identifier: MIT
// msf-emulator started for one test, the way with_emulator.sh starts it: --link FOLDER/port
// in a folder of the test's own, then its first line; and msf-host run on that link.
#ifndef TQ4715_TESTS_EMULATOR_FIXTURE_H
#define TQ4715_TESTS_EMULATOR_FIXTURE_H

#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "tests/process.h"

namespace emulatorrun {

class Emulator : public ::testing::Test {
 protected:
  void SetUp() override {
    char folder[] = "/tmp/tq-emulator-XXXXXX";
    ASSERT_NE(mkdtemp(folder), nullptr);
    folder_ = folder;
    link_ = folder_ + "/port";
  }
  void TearDown() override { std::filesystem::remove_all(folder_); }

  std::unique_ptr<process::Background> start(const std::vector<std::string>& options) {
    std::vector<std::string> argv = {MSF_EMULATOR_PATH, "--link", link_};
    argv.insert(argv.end(), options.begin(), options.end());
    auto emulator = std::make_unique<process::Background>(argv);
    terminal_ = emulator->readLine();
    return emulator;
  }

  // msf-host on the link, as a host of one's own would open it.
  [[nodiscard]] process::Finished host(const std::vector<std::string>& args) const {
    std::vector<std::string> argv = {MSF_HOST_PATH, "--port", link_};
    argv.insert(argv.end(), args.begin(), args.end());
    return process::run(argv);
  }

  std::string folder_;
  std::string link_;
  std::string terminal_;  // the emulator's first line
};

}  // namespace emulatorrun

#endif  // TQ4715_TESTS_EMULATOR_FIXTURE_H
