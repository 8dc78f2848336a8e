// Whole-file writes of the script writers.
#include "visual/script_file.hpp"

#include <cstdio>
#include <fstream>

#include "state/errors.hpp"

namespace quorvin {

void write_script_file(const std::string& name, std::string_view text, std::string_view what) {
  const std::string part = name + ".part";
  {
    std::ofstream out(part, std::ios::binary | std::ios::trunc);
    if (!out) fail(" ERROR: cannot create the " + std::string(what) + " " + name + "\n", exit_input);
    out.write(text.data(), static_cast<std::streamsize>(text.size()));
    out.close();
    if (!out) {
      std::remove(part.c_str());
      fail(" ERROR: cannot write the " + std::string(what) + " " + name + "\n", exit_input);
    }
  }
  if (std::rename(part.c_str(), name.c_str()) != 0) {
    std::remove(part.c_str());
    fail(" ERROR: cannot write the " + std::string(what) + " " + name + "\n", exit_input);
  }
}

}  // namespace quorvin
