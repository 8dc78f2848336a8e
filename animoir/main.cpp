// Program entry of animoir.
#include <iostream>
#include <string>
#include <vector>

#include "animoir/animoir.hpp"

int main(int argc, char** argv) {
  std::vector<std::string> words(argv, argv + argc);
  return quorvin::animoir_main(words, std::cout);
}
