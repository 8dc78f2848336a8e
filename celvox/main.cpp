// Program entry of celvox.
#include <iostream>
#include <string>
#include <vector>

#include "celvox/celvox.hpp"
#include "report/interruption.hpp"

int main(int argc, char** argv) {
  // A signal that ends the run removes the temporary files before the end; a write beyond the
  // file-size limit fails with the writer's message.
  quorvin::install_interruption_handlers();
  std::vector<std::string> words(argv, argv + argc);
  return quorvin::celvox_main(words, std::cout);
}
