// Program entry of quorvin2.
#include <iostream>

#include "state/errors.hpp"

int main(int, char**) {
  std::cout << " Quorvin2 v. 5.00 2025.\n";
  return quorvin::exit_ok;
}
