// Output files written under a temporary name and renamed when complete.
#include "report/file_commit.hpp"

#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <vector>

#include "state/errors.hpp"

namespace quorvin {

// Reserves a uniquely named empty file beside the target, which the caller fills by name and
// commit() moves onto the target. The done_ flag tells the destructor whether a temporary file is
// left to remove.
file_commit::file_commit(std::string name) : name_(std::move(name)) {
  std::string templ = name_ + ".XXXXXX";
  std::vector<char> buf(templ.begin(), templ.end());
  buf.push_back('\0');
  const int fd = ::mkstemp(buf.data());
  if (fd < 0) fail(" ERROR: cannot create the file " + name_ + "\n", exit_input);
  // The permissions of a file created the ordinary way (mkstemp gives 0600).
  const mode_t mask = ::umask(0);
  ::umask(mask);
  ::fchmod(fd, static_cast<mode_t>(0666 & ~mask));
  ::close(fd);
  temporary_.assign(buf.data());
}

file_commit::~file_commit() {
  if (!done_) std::remove(temporary_.c_str());
}

void file_commit::commit() {
  if (std::rename(temporary_.c_str(), name_.c_str()) != 0) {
    std::remove(temporary_.c_str());
    // Set before fail so that the destructor does not try to remove the file again.
    done_ = true;
    fail(" ERROR: cannot create the file " + name_ + "\n", exit_input);
  }
  done_ = true;
}

void write_file_whole(const std::string& name, std::string_view text) {
  file_commit file(name);
  {
    std::ofstream out(file.temporary(), std::ios::binary | std::ios::trunc);
    out.write(text.data(), static_cast<std::streamsize>(text.size()));
    // Closing flushes the buffered text, so the test below also catches a write that fails only at
    // the end.
    out.close();
    if (!out) fail(" ERROR: cannot write the file " + name + "\n", exit_input);
  }
  file.commit();
}

}  // namespace quorvin
