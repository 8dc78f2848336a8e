// Fortran-style edit descriptors and number parsing.
#include "numerics/formatted_io.hpp"
