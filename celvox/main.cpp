// Program entry of celvox.
#include <iostream>

#include "state/errors.hpp"

int main(int, char**) {
  std::cout << " celvox is not available in this build yet.\n";
  return quorvin::exit_error;
}
