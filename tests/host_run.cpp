#include "tests/host_run.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <fstream>
#include <sstream>
#include <thread>

namespace hostrun {

using namespace std::chrono_literals;

std::string slurp(const std::string& path) {
  std::ifstream file(path, std::ios::binary);
  std::stringstream text;
  text << file.rdbuf();
  return text.str();
}

bool has(const std::string& text, const std::string& part) {
  return text.find(part) != std::string::npos;
}

Running::Running(const std::vector<std::string>& args, int out) {
  outFd_ = mkstemp(outPath_);
  errFd_ = mkstemp(errPath_);
  std::vector<std::string> words = {MSF_HOST_PATH};
  words.insert(words.end(), args.begin(), args.end());
  std::vector<char*> argv;
  argv.reserve(words.size() + 1);
  for (std::string& word : words) {
    argv.push_back(word.data());
  }
  argv.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, out >= 0 ? out : outFd_, STDOUT_FILENO);
  posix_spawn_file_actions_adddup2(&actions, errFd_, STDERR_FILENO);
  posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
  started_ = Clock::now();
  if (posix_spawn(&pid_, argv[0], &actions, nullptr, argv.data(), environ) != 0) {
    pid_ = -1;
  }
  posix_spawn_file_actions_destroy(&actions);
}

Running::~Running() {
  if (pid_ > 0) {
    kill(pid_, SIGKILL);
    waitpid(pid_, nullptr, 0);
  }
  close(outFd_);
  close(errFd_);
  unlink(outPath_);
  unlink(errPath_);
}

void Running::signal(int number) const { kill(pid_, number); }

bool Running::awaitErr(const std::string& text, std::chrono::milliseconds within) const {
  const auto until = Clock::now() + within;
  while (!has(slurp(errPath_), text)) {
    if (Clock::now() >= until) {
      return false;
    }
    std::this_thread::sleep_for(5ms);
  }
  return true;
}

Finished Running::finish() {
  Finished run;
  const auto until = Clock::now() + 60s;
  int wait = 0;
  while (pid_ > 0 && waitpid(pid_, &wait, WNOHANG) == 0) {
    if (Clock::now() >= until) {
      kill(pid_, SIGKILL);
      waitpid(pid_, &wait, 0);
      wait = -1;
      break;
    }
    std::this_thread::sleep_for(2ms);
  }
  run.took = Clock::now() - started_;
  if (pid_ > 0 && wait != -1) {
    run.status = WIFEXITED(wait) ? WEXITSTATUS(wait) : 256 + WTERMSIG(wait);
  }
  pid_ = -1;
  run.out = slurp(outPath_);
  run.err = slurp(errPath_);
  return run;
}

Finished host(const std::vector<std::string>& args) { return Running(args).finish(); }

}  // namespace hostrun
