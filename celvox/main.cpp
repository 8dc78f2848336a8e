// Program entry of celvox.
#include <iostream>
#include <string>
#include <vector>

#include "celvox/celvox.hpp"
#include "numerics/file_check.hpp"
#include "numerics/thread_team.hpp"
#include "report/interruption.hpp"

int main(int argc, char** argv) {
  // Descriptors 0, 1 and 2 are open before anything is opened: a closed screen never takes a file.
  quorvin::open_standard_descriptors();
  // Under an address-space limit the threads of a team leave it to the arrays of the run.
  quorvin::limit_allocator_arenas();
  // A signal that ends the run removes the temporary files before the end; a write beyond the
  // file-size limit fails with the writer's message.
  quorvin::install_interruption_handlers();
  std::vector<std::string> words(argv, argv + argc);
  return quorvin::celvox_main(words, std::cout);
}
