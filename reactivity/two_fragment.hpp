#pragma once
// The two stand-alone path modes of fragments (reactants) along a list of structures.
//
// react:     the reaction-path mode. Its file describes the combined system once (atoms,
//            primitives, orbitals, and the reactant of every atom and orbital) and then, per
//            structure, the total energy, the positions and the orbital coefficients; each
//            structure gets the electronic interaction energy potential of its reactants plus
//            the element repulsion term of "repulsive.txt" (reactivity/iep.hpp).
// react_dd:  the condensed-site mode. Per structure its file gives sites of fragments A and B
//            (position and condensed value q); IEP = sum over site pairs of qA qB / (r + 1e-10).
//
// Both write a report (the `output:` name, or the input name without its last four
// characters followed by ".pop"), the data file "_out.dat" of the normalised total energies
// and IEPs and its gnuplot script "_out.gnu", and end the run. The whole input is checked as it
// is read, "repulsive.txt" before the first structure; a file that cannot be read or holds
// values outside their range ends the run with a message and writes nothing. The outputs
// appear only once complete and never replace an input file.

#include <array>
#include <vector>

#include "report/console.hpp"
#include "state/general.hpp"
#include "state/supermolecule.hpp"
#include "state/wfn.hpp"

namespace quorvin {

// Per-structure values of the reaction-path mode (hartree).
struct reaction_path {
  std::vector<double> energy;   // total energy of the structure as the file gives it
  std::vector<double> iep;      // electronic IEP
  std::vector<double> rep;      // repulsion term
  std::vector<double> total;    // iep + rep
  std::vector<double> nenergy;  // energies scaled to 0..1 over the path
  std::vector<double> ntotal;   // totals scaled to 0..1 over the path
};

// The reaction-path mode on the file supermolecule.filereact, its files written; general
// receives the atoms (at the positions of the last structure), wfn the primitives and
// orbitals of the file, supermolecule.iep the electronic IEP of the last structure. Screen
// lines are written in quiet runs too (the progress bar of `timer` aside).
reaction_path react_path(general_record& general, wfn_record& wfn, supermolecule_record& supermolecule,
                         console& screen);

// react_path, then the end of the run (status 0). Never returns.
[[noreturn]] void react(general_record& general, wfn_record& wfn, supermolecule_record& supermolecule,
                        console& screen);

// Per-structure values of the condensed-site mode.
struct site_path {
  std::vector<double> iep;       // IEP of each structure
  std::vector<double> energy;    // total energies of the last group of the file
  std::vector<double> niep;      // IEPs scaled to 0..1 over the path
  std::vector<double> nenergy;   // energies scaled to 0..1 over the path
  std::vector<int> minima;       // 0-based structures whose IEP is below both neighbours
};

// The condensed-site mode on the file supermolecule.filereact, its files written; general
// receives the atoms of the file, wfn its orbital and primitive counts, supermolecule.iep the
// IEP of the last structure.
site_path reactdd_path(general_record& general, wfn_record& wfn, supermolecule_record& supermolecule,
                       console& screen);

// reactdd_path, then the end of the run (status 0). Never returns.
[[noreturn]] void reactdd(general_record& general, wfn_record& wfn, supermolecule_record& supermolecule,
                          console& screen);

// 4 x 4 homogeneous matrix t * (rx * (ry * rz)) of three rotations (radians) and a translation
// (tx, ty, tz) in its last row; each rotation, applied to a column vector, turns it by minus
// its angle about its axis.
std::array<std::array<double, 4>, 4> transformation(double ax, double ay, double az, double tx, double ty, double tz);

// Points (xo, yo, zo) turned by rx * ry * rz of the three angles into (xf, yf, zf); the first
// len_nb points (none when len_nb <= 0).
void rotate_points(int len_nb, const std::vector<double>& xo, const std::vector<double>& yo,
                   const std::vector<double>& zo, std::vector<double>& xf, std::vector<double>& yf,
                   std::vector<double>& zf, double ax, double ay, double az);

}  // namespace quorvin
