#pragma once
// Compile-time quadrature tables (numerics/quadrature_tables.cpp is generated
// by tools/gen_quadrature_tables.py). Used through numerics/quadrature.hpp.

namespace quorvin {

// One Lebedev-Laikov rule: azimuth theta in (-pi, pi], polar angle phi in
// [0, pi], weight w (the weights sum to 1), listed orbit by orbit in the
// published order; the first six points are +x, -x, +y, -y, +z, -z.
struct lebedev_table {
  int points;
  int degree;  // every polynomial up to this degree is integrated exactly
  const double* theta;
  const double* phi;
  const double* w;
};

inline constexpr int lebedev_rule_count = 9;
// The rules of 50, 86, 110, 194, 230, 302, 770, 1730 and 5810 points, in this order.
extern const lebedev_table lebedev_tables[lebedev_rule_count];

// Gauss-Legendre rules of orders 7 to 20 on [-1, 1] held in single precision
// (nearest float to the exact value, widened): the nodes (ascending) and the
// weights of order 7, then of order 8, ... then of order 20.
extern const double* const gauss_legendre_single_nodes;
extern const double* const gauss_legendre_single_weights;

}  // namespace quorvin
