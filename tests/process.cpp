// SPDX-FileCopyrightText: 2026 The Tq4715 authors
// SPDX-License-Identifier: MIT
#include "tests/process.h"

#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <thread>
#include <utility>

namespace process {
namespace {

// mkstemp writes the real name over the six X's, so the path has to be a writable array. The
// caller owns both the open descriptor and the file, and must close the one and unlink the other.
std::string tempFile(int& fd) {
  char path[] = "/tmp/tq-test-XXXXXX";
  fd = mkstemp(path);
  return path;
}

// The pointers lead into the strings of argv itself, so argv must stay alive and unchanged until
// the spawn call has returned.
std::vector<char*> words(std::vector<std::string>& argv) {
  std::vector<char*> pointers;
  pointers.reserve(argv.size() + 1);
  for (std::string& word : argv) {
    pointers.push_back(word.data());
  }
  pointers.push_back(nullptr);
  return pointers;
}

// SIGKILL cannot be caught or ignored, which is why the wait needs no bound; without it the child
// would stay a zombie.
void killAndReap(pid_t pid) {
  kill(pid, SIGKILL);
  waitpid(pid, nullptr, 0);
}

// Runs argv[0] to its end with standard output on out, standard error caught in a file.
Finished runOn(const std::vector<std::string>& argv, int out, std::chrono::milliseconds bound) {
  int err = -1;
  const std::string errPath = tempFile(err);
  Finished finished;
  const pid_t pid = spawn(argv, out, err);
  // When the spawn fails, status stays -1 with timedOut false; a program killed at the bound has
  // -1 with timedOut true.
  if (pid > 0) {
    finished.status = awaitExit(pid, bound);
    if (finished.status < 0) {
      finished.timedOut = true;
      killAndReap(pid);
    }
  }
  close(err);
  // Reading by path starts at the first byte, whereas err shares its file offset with the child,
  // which has moved it.
  finished.err = slurp(errPath);
  unlink(errPath.c_str());
  return finished;
}

}  // namespace

std::vector<std::string> runner(const std::string& program) {
  std::vector<std::string> words;
  if (program.starts_with("/bin/") || program.starts_with("/usr/bin/")) {
    return words;
  }
  const char* text = std::getenv("TQ_TARGET_RUNNER");
  std::istringstream stream(text != nullptr ? text : "");
  // Words are split at white space with no quoting, so a path that holds a space becomes two
  // words.
  for (std::string word; stream >> word;) {
    words.push_back(word);
  }
  return words;
}

std::string slurp(const std::string& path) {
  std::ifstream file(path, std::ios::binary);
  std::stringstream text;
  text << file.rdbuf();
  return text.str();
}

void spit(const std::string& path, const std::string& text) {
  std::ofstream(path, std::ios::binary) << text;
}

// Polls every 5 ms. The child is checked before the clock, so even a bound of zero looks once. A
// result of 0 or more means the child is reaped and its pid must not be used again.
int awaitExit(pid_t pid, std::chrono::milliseconds bound) {
  const auto until = std::chrono::steady_clock::now() + bound;
  for (;;) {
    int wait = 0;
    const pid_t done = waitpid(pid, &wait, WNOHANG);
    if (done == pid) {
      // A program ended by SIGTERM, signal 15, gives 143.
      return WIFEXITED(wait) ? WEXITSTATUS(wait) : 128 + WTERMSIG(wait);
    }
    // A failed waitpid, as for a pid already reaped, gives the same -1 as a reached bound.
    if (done < 0 || std::chrono::steady_clock::now() >= until) {
      return -1;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
}

pid_t spawn(std::vector<std::string> argv, int out, int err, Input in) {
  std::vector<std::string> prefix = runner(argv.at(0));
  // The runner's words go in front, so the program becomes an argument of the runner. This must
  // come before words() takes its pointers.
  argv.insert(argv.begin(), prefix.begin(), prefix.end());
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  for (const auto& [from, to] : {std::pair{out, STDOUT_FILENO}, std::pair{err, STDERR_FILENO}}) {
    if (from < 0) {
      posix_spawn_file_actions_addclose(&actions, to);
    } else {
      posix_spawn_file_actions_adddup2(&actions, from, to);
    }
  }
  if (in == Input::closed) {
    posix_spawn_file_actions_addclose(&actions, STDIN_FILENO);
  } else {
    posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
  }
  std::vector<char*> pointers = words(argv);
  pid_t pid = -1;
  // A runner is looked up in PATH, a program is started by its path as given.
  const auto start = prefix.empty() ? posix_spawn : posix_spawnp;
  if (start(&pid, pointers[0], &actions, nullptr, pointers.data(), environ) != 0) {
    pid = -1;
  }
  posix_spawn_file_actions_destroy(&actions);
  return pid;
}

std::string firstMissingInOrder(const std::string& text, const std::vector<std::string>& parts) {
  std::size_t from = 0;
  for (const std::string& part : parts) {
    const std::size_t at = text.find(part, from);
    if (at == std::string::npos) {
      return part;
    }
    // Going on after the match keeps parts from overlapping: "aa" twice is not found in "aaa".
    from = at + part.size();
  }
  return "";
}

std::string without(std::string text, const std::string& name) {
  // An empty name is found at every position and erases nothing, so the loop below would never
  // end.
  if (name.empty()) {
    return text;
  }
  for (std::size_t at = text.find(name); at != std::string::npos; at = text.find(name, at)) {
    text.erase(at, name.size());
  }
  return text;
}

Finished run(const std::vector<std::string>& argv, std::chrono::milliseconds bound) {
  int out = -1;
  const std::string outPath = tempFile(out);
  Finished finished = runOn(argv, out, bound);
  close(out);
  finished.out = slurp(outPath);
  unlink(outPath.c_str());
  return finished;
}

Finished runWithOutput(const std::vector<std::string>& argv, int out) {
  return runOn(argv, out, patience);
}

Background::Background(const std::vector<std::string>& argv) {
  int pipeFds[2] = {-1, -1};
  // Close-on-exec keeps both pipe ends out of the started program, apart from the copy dup2 puts
  // on its standard output.
  if (pipe2(pipeFds, O_CLOEXEC) != 0) {
    return;
  }
  int err = -1;
  errPath_ = tempFile(err);
  pid_ = spawn(argv, pipeFds[1], err);
  // While this process held a write end, readLine could never see the end of the output.
  close(pipeFds[1]);
  close(err);
  out_ = pipeFds[0];
}

Background::~Background() {
  if (pid_ > 0) {
    killAndReap(pid_);
  }
  if (out_ >= 0) {
    close(out_);
  }
  unlink(errPath_.c_str());
}

// Bytes read past the newline wait in pending_ for the next call: "a\nb" gives "a" and keeps "b".
// An empty line and the end of the output both give "".
std::string Background::readLine(std::chrono::milliseconds bound) {
  const auto until = std::chrono::steady_clock::now() + bound;
  for (;;) {
    const std::size_t end = pending_.find('\n');
    if (end != std::string::npos) {
      std::string line = pending_.substr(0, end);
      pending_.erase(0, end + 1);
      return line;
    }
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        until - std::chrono::steady_clock::now());
    pollfd ready{out_, POLLIN, 0};
    // The time left is worked out anew each turn, so the bound covers the whole line. A negative
    // timeout would make poll wait for ever.
    if (left.count() <= 0 || poll(&ready, 1, static_cast<int>(left.count())) <= 0) {
      return "";
    }
    char bytes[256];
    const ssize_t got = read(out_, bytes, sizeof bytes);
    if (got <= 0) {
      return "";
    }
    pending_.append(bytes, static_cast<std::size_t>(got));
  }
}

int Background::stop(int signal, std::chrono::milliseconds bound) {
  if (pid_ <= 0) {
    return -1;
  }
  kill(pid_, signal);
  return wait(bound);
}

int Background::wait(std::chrono::milliseconds bound) {
  if (pid_ <= 0) {
    return -1;
  }
  const int status = awaitExit(pid_, bound);
  // The pid is forgotten only once reaped, so the destructor cannot kill a stranger that got the
  // same number; after a timeout it is kept for another try.
  if (status >= 0) {
    pid_ = -1;
  }
  return status;
}

std::string Background::err() const { return slurp(errPath_); }

}  // namespace process
