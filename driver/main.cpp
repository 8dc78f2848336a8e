// Program entry of quorvin2.
#include <iostream>
#include <string>
#include <vector>

#include "driver/entry.hpp"
#include "report/interruption.hpp"

int main(int argc, char** argv) {
  // SIGTERM, SIGINT and SIGHUP remove the temporary files and mark the report before the end.
  quorvin::install_interruption_handlers();
  std::vector<std::string> words(argv, argv + argc);
  return quorvin::quorvin2_main(words, std::cout);
}
