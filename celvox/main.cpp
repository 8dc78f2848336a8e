// Program entry of celvox.
#include <iostream>
#include <string>
#include <vector>

#include "celvox/celvox.hpp"

int main(int argc, char** argv) {
  std::vector<std::string> words(argv, argv + argc);
  return quorvin::celvox_main(words, std::cout);
}
