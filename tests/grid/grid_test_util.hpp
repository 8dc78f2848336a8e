#pragma once
// Helpers of the grid tests: a scratch directory that is the working directory while it lives,
// file writing, and the text of a run's end.

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iostream>
#include <sstream>
#include <string>

#include "state/errors.hpp"

namespace quorvin::test {

// Temporary directory that is the working directory during its lifetime.
class scratch_dir {
 public:
  scratch_dir() {
    std::string templ = (std::filesystem::temp_directory_path() / "quorvin_grid_XXXXXX").string();
    if (!mkdtemp(templ.data())) throw std::runtime_error("mkdtemp");
    path_ = templ;
    old_ = std::filesystem::current_path();
    std::filesystem::current_path(path_);
  }
  ~scratch_dir() {
    std::filesystem::current_path(old_);
    std::error_code ec;
    std::filesystem::remove_all(path_, ec);
  }
  const std::filesystem::path& path() const { return path_; }

 private:
  std::filesystem::path path_, old_;
};

inline void write_file(const std::filesystem::path& p, const std::string& text) {
  std::ofstream(p, std::ios::binary) << text;
}

inline std::string read_file(const std::filesystem::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// Screen output of f (std::cout redirected while it runs).
inline std::string screen_of(const std::function<void()>& f) {
  std::ostringstream out;
  auto* old = std::cout.rdbuf(out.rdbuf());
  try {
    f();
  } catch (...) {
    std::cout.rdbuf(old);
    throw;
  }
  std::cout.rdbuf(old);
  return out.str();
}

// Text with which f ends the run ("<no end>" when it returns).
inline std::string end_text(const std::function<void()>& f) {
  std::ostringstream out;
  auto* old = std::cout.rdbuf(out.rdbuf());
  std::string text = "<no end>";
  try {
    f();
  } catch (const run_stop& e) {
    text = e.text();
  }
  std::cout.rdbuf(old);
  return text;
}

inline std::string data_path(const std::string& rel) { return std::string(QUORVIN_TEST_DATA) + "/" + rel; }

}  // namespace quorvin::test
