// Program entry of animoir.
#include <iostream>
#include <string>
#include <vector>

#include "animoir/animoir.hpp"
#include "numerics/file_check.hpp"
#include "report/interruption.hpp"

int main(int argc, char** argv) {
  // Descriptors 0, 1 and 2 are open before anything is opened: a closed screen never takes a file.
  quorvin::open_standard_descriptors();
  // A signal that ends the run stops the running quorvin2 (passing the signal on) and removes the
  // temporary files before the end.
  quorvin::install_interruption_handlers();
  std::vector<std::string> words(argv, argv + argc);
  return quorvin::animoir_main(words, std::cout);
}
