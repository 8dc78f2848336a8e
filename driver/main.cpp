// Program entry of quorvin2.
#include <iostream>
#include <string>
#include <vector>

#include "driver/entry.hpp"

int main(int argc, char** argv) {
  std::vector<std::string> words(argv, argv + argc);
  return quorvin::quorvin2_main(words, std::cout);
}
