// Program entry of celvox.
#include <iostream>
#include <string>
#include <vector>

#include "celvox/celvox.hpp"
#include "report/interruption.hpp"

int main(int argc, char** argv) {
  // SIGTERM, SIGINT and SIGHUP remove the temporary files before the end.
  quorvin::install_interruption_handlers();
  std::vector<std::string> words(argv, argv + argc);
  return quorvin::celvox_main(words, std::cout);
}
