#pragma once
// Test helpers of the driver tests: a temporary working directory and the run of a
// program with its captured standard output and exit status.

#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

namespace quorvin::test {

// A fresh empty directory, made the working directory for the lifetime of the object.
class temp_workdir {
 public:
  temp_workdir() {
    std::random_device rd;
    const auto base = std::filesystem::temp_directory_path();
    do {
      dir_ = base / ("quorvin_driver_" + std::to_string(::getpid()) + "_" + std::to_string(rd()));
    } while (std::filesystem::exists(dir_));
    std::filesystem::create_directories(dir_);
    old_ = std::filesystem::current_path();
    std::filesystem::current_path(dir_);
  }
  ~temp_workdir() {
    std::error_code ec;
    std::filesystem::current_path(old_, ec);
    std::filesystem::remove_all(dir_, ec);
  }
  temp_workdir(const temp_workdir&) = delete;
  temp_workdir& operator=(const temp_workdir&) = delete;
  const std::filesystem::path& path() const { return dir_; }

 private:
  std::filesystem::path dir_, old_;
};

inline void write_file(const std::string& name, const std::string& content) {
  std::ofstream(name, std::ios::binary) << content;
}

struct run_result {
  std::string out;
  int status = -1;
};

// Runs `exe` with `args` in the current directory (arguments passed as separate
// words, no shell), capturing standard output.
inline run_result run_program(const std::string& exe, const std::vector<std::string>& args) {
  int pipefd[2];
  if (::pipe(pipefd) != 0) return {};
  const pid_t pid = ::fork();
  if (pid == 0) {
    ::dup2(pipefd[1], 1);
    ::close(pipefd[0]);
    ::close(pipefd[1]);
    std::vector<char*> argv;
    argv.push_back(const_cast<char*>(exe.c_str()));
    for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    ::execv(exe.c_str(), argv.data());
    ::_exit(127);
  }
  ::close(pipefd[1]);
  run_result r;
  std::array<char, 4096> buf{};
  ssize_t n;
  while ((n = ::read(pipefd[0], buf.data(), buf.size())) > 0) r.out.append(buf.data(), static_cast<std::size_t>(n));
  ::close(pipefd[0]);
  int wstatus = 0;
  ::waitpid(pid, &wstatus, 0);
  r.status = WIFEXITED(wstatus) ? WEXITSTATUS(wstatus) : 128 + WTERMSIG(wstatus);
  return r;
}

// Text without ANSI colour sequences (ESC '[' ... 'm').
inline std::string strip_ansi(const std::string& s) {
  std::string o;
  for (std::size_t i = 0; i < s.size(); ++i) {
    if (s[i] == '\033' && i + 1 < s.size() && s[i + 1] == '[') {
      std::size_t j = i + 2;
      while (j < s.size() && s[j] != 'm') ++j;
      i = j;
      continue;
    }
    o += s[i];
  }
  return o;
}

}  // namespace quorvin::test
