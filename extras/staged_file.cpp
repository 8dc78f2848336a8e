// Output files written through a temporary name.
#include "extras/staged_file.hpp"

#include <unistd.h>

#include <filesystem>
#include <system_error>

#include "numerics/formatted_io.hpp"
#include "state/errors.hpp"

namespace quorvin {

staged_file::staged_file(std::string name)
    // Same folder as the target (the rename never crosses file systems); the process number
    // keeps two runs in one folder apart.
    : name_(std::move(name)), temporary_(name_ + ".part" + fmt_i(static_cast<long long>(::getpid()), 0)) {
  out_.open(temporary_, std::ios::binary | std::ios::trunc);
  if (!out_) refuse();
}

staged_file::~staged_file() {
  if (committed_) return;
  out_.close();
  std::error_code ec;
  std::filesystem::remove(temporary_, ec);
}

void staged_file::refuse() {
  out_.close();
  std::error_code ec;
  std::filesystem::remove(temporary_, ec);
  committed_ = true;  // nothing left to clean up
  fail(" ERROR: cannot write the file " + name_ + "\n");
}

void staged_file::commit() {
  out_.close();
  if (!out_) refuse();
  std::error_code ec;
  std::filesystem::rename(temporary_, name_, ec);
  if (ec) refuse();
  committed_ = true;
}

void write_file_atomically(const std::string& name, std::string_view bytes) {
  staged_file file(name);
  file.write(bytes);
  file.commit();
}

}  // namespace quorvin
