// SPDX-FileCopyrightText: 2026 The Tq4715 authors
// SPDX-License-Identifier: MIT
// Programs run as a person runs them, for the end-to-end tests: a command run to its end
// under a generous bound, and a server started in the background and read line by line.
#ifndef TQ4715_TESTS_PROCESS_H
#define TQ4715_TESTS_PROCESS_H

#include <sys/types.h>

#include <chrono>
#include <string>
#include <vector>

namespace process {

// Bounds that hold on a loaded machine; reaching one is a failure, not a measurement.
constexpr std::chrono::seconds patience{30};

struct Finished {
  int status = -1;  // the exit status, 128 + the signal if one ended it
  bool timedOut = false;
  std::string out;
  std::string err;
};

// Starts argv[0] with standard output and error on the given descriptors (a negative one:
// left closed) and standard input from /dev/null, or closed too; its pid, or -1.
enum class Input : bool { devNull, closed };
pid_t spawn(std::vector<std::string> argv, int out, int err, Input in = Input::devNull);

// The exit status once pid has ended, 128 + the signal if one ended it; -1 if it is still
// running at the bound.
int awaitExit(pid_t pid, std::chrono::milliseconds bound = patience);

// What runs the programs of a build for another architecture (TQ_TARGET_RUNNER, e.g.
// "qemu-aarch64 -L /usr/aarch64-linux-gnu"), word by word, to put before `program`; none when
// it is unset, or when the program is one of the build machine's own tools (/bin/sh, ...).
std::vector<std::string> runner(const std::string& program);

// The whole content of a file; "" if it cannot be read.
std::string slurp(const std::string& path);
// Writes text as the whole content of a file, byte for byte.
void spit(const std::string& path, const std::string& text);

// The first of parts that text does not hold after the parts before it, or "" when it holds
// them all in this order.
std::string firstMissingInOrder(const std::string& text, const std::vector<std::string>& parts);

// Text with every occurrence of name (a temporary folder, a terminal's path) taken out, so
// that a search for what must not be there cannot meet a random name the test made.
std::string without(std::string text, const std::string& name);

// Runs argv[0] with its output caught in files, so that neither pipe can fill up; killed
// once the bound has passed.
Finished run(const std::vector<std::string>& argv, std::chrono::milliseconds bound = patience);

// The same with standard output on the given descriptor, or closed when it is negative;
// `out` of the result stays empty.
Finished runWithOutput(const std::vector<std::string>& argv, int out);

// A program left running: its standard output is read through a pipe, its standard error
// goes to a file.
class Background {
 public:
  explicit Background(const std::vector<std::string>& argv);
  ~Background();  // kills the program if it still runs
  Background(const Background&) = delete;
  Background& operator=(const Background&) = delete;
  Background(Background&&) = delete;
  Background& operator=(Background&&) = delete;

  [[nodiscard]] bool started() const { return pid_ > 0; }
  [[nodiscard]] pid_t pid() const { return pid_; }
  // The next line of standard output, without its newline; "" if none came in time.
  std::string readLine(std::chrono::milliseconds bound = patience);
  // Sends the signal and waits for the end: the exit status as in Finished, -1 when the
  // program did not end in time.
  int stop(int signal, std::chrono::milliseconds bound = patience);
  // Waits for the program to end on its own.
  int wait(std::chrono::milliseconds bound = patience);
  [[nodiscard]] std::string err() const;

 private:
  pid_t pid_ = -1;
  int out_ = -1;
  std::string errPath_;
  std::string pending_;
};

}  // namespace process

#endif  // TQ4715_TESTS_PROCESS_H
