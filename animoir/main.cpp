// Program entry of animoir.
#include <iostream>

#include "state/errors.hpp"

int main(int, char**) {
  std::cout << " animoir is not available in this build yet.\n";
  return quorvin::exit_error;
}
