// Element symbols, masses and radii.
#include "numerics/elements.hpp"

#include <array>
#include <cstddef>

namespace quorvin {

namespace {

// Entry z - 1 holds the symbol of atomic number z.
constexpr std::array<std::string_view, max_element> symbols = {
    "H ", "He", "Li", "Be", "B ", "C ", "N ", "O ", "F ", "Ne", "Na", "Mg", "Al", "Si", "P ",
    "S ", "Cl", "Ar", "K ", "Ca", "Sc", "Ti", "V ", "Cr", "Mn", "Fe", "Co", "Ni", "Cu", "Zn",
    "Ga", "Ge", "As", "Se", "Br", "Kr", "Rb", "Sr", "Y ", "Zr", "Nb", "Mo", "Tc", "Ru", "Rh",
    "Pd", "Ag", "Cd", "In", "Sn", "Sb", "Te", "I ", "Xe", "Cs", "Ba", "La", "Ce", "Pr", "Nd",
    "Pm", "Sm", "Eu", "Gd", "Tb", "Dy", "Ho", "Er", "Tm", "Yb", "Lu", "Hf", "Ta", "W ", "Re",
    "Os", "Ir", "Pt", "Au", "Hg", "Tl", "Pb", "Bi", "Po", "At", "Rn", "Fr", "Ra", "Ac", "Th",
    "Pa", "U ", "Np", "Pu", "Am", "Cm", "Bk", "Cf", "Es", "Fm", "Md", "No", "Lr"};

// Masses (u) by atomic number 0 .. 103, held in single precision (N 14.003 and
// O 15.99 are the stored values).
constexpr std::array<float, max_element + 1> masses = {
    1.0f,     1.008f,   4.0026f,  6.94f,    9.0122f,  10.811f,  12.01f,   14.003f,  15.99f,
    18.99f,   20.18f,   22.99f,   24.3f,    26.98f,   28.08f,   30.97f,   32.07f,   35.45f,
    39.95f,   39.1f,    40.08f,   44.96f,   47.88f,   50.94f,   52.0f,    54.94f,   55.85f,
    58.93f,   58.69f,   63.55f,   65.39f,   69.72f,   72.61f,   74.92f,   78.96f,   79.9f,
    83.8f,    85.47f,   87.62f,   88.91f,   91.22f,   92.91f,   95.94f,   98.91f,   101.1f,
    102.9f,   106.42f,  107.9f,   112.4f,   114.8f,   118.71f,  121.8f,   127.6f,   126.9f,
    131.3f,   132.9f,   137.3f,   138.9f,   140.12f,  140.91f,  144.24f,  147.0f,   150.36f,
    151.96f,  157.25f,  158.92f,  162.5f,   164.93f,  167.26f,  168.93f,  173.04f,  174.97f,
    178.5f,   180.9f,   183.9f,   186.9f,   190.2f,   192.2f,   195.08f,  197.0f,   200.6f,
    204.4f,   207.2f,   208.9f,   209.9f,   210.0f,   222.0f,   223.0f,   226.02f,  227.0f,
    232.04f,  231.03f,  238.03f,  237.05f,  242.0f,   243.0f,   247.0f,   247.0f,   249.0f,
    254.0f,   253.0f,   256.0f,   254.0f,   257.0f};

// Radii of atomic numbers 1 .. 96, held in single precision.
constexpr std::array<float, 96> radii = {
    0.31f, 0.28f, 1.28f, 0.96f, 0.84f, 0.76f, 0.71f, 0.66f, 0.57f, 0.58f,  // H .. Ne
    1.66f, 1.41f, 1.21f, 1.11f, 1.07f, 1.05f, 1.02f, 1.06f,                // Na .. Ar
    2.03f, 1.76f, 1.7f,  1.6f,  1.53f, 1.5f,  1.4f,  1.32f, 1.26f, 1.24f,  // K .. Ni
    1.32f, 1.22f, 1.22f, 1.2f,  1.19f, 1.2f,  1.2f,  1.16f,                // Cu .. Kr
    2.25f, 2.0f,  1.8f,  1.55f, 1.45f, 1.45f, 1.35f, 1.3f,  1.35f, 1.4f,   // Rb .. Pd
    1.45f, 1.45f, 1.45f, 1.45f, 1.45f, 1.4f,  1.4f,  1.4f,                 // Ag .. Xe
    2.0f,  2.0f,  1.95f,                                                   // Cs, Ba, La
    2.0f,  2.0f,  2.0f,  2.0f,  2.0f,  2.0f,  2.0f,  2.0f,                 // Ce .. Tb
    1.95f, 1.95f, 1.95f, 1.85f, 1.85f, 1.85f,                              // Dy .. Lu
    1.75f, 1.65f, 1.5f,  1.44f, 1.41f, 1.36f, 1.36f, 1.32f, 1.45f,         // Hf .. Hg
    1.9f,  1.8f,  1.6f,  1.9f,  2.3f,  2.2f,                               // Tl .. Rn
    2.45f, 2.15f, 1.85f, 1.75f, 1.7f,  1.6f,  1.5f,  1.4f,  1.4f,  1.2f};  // Fr .. Cm

// Held as a float like the table entries, so that widening it in radius_synaptic gives the double
// nearest to nothing shorter than 2.8f, about 2.79999995, and a comparison with the double literal
// 2.8 fails.
constexpr float radius_beyond = 2.8f;

// Plain range tests instead of the <cctype> functions: the result does not depend on the locale,
// and a negative char is no problem. Digits, blanks and signs pass through unchanged.
constexpr char upper(char c) { return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c; }
constexpr char lower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

}  // namespace

std::string_view nuclear_name(int z) {
  // The test has to come before the lookup: z = 0 would give the index -1, which turns into a huge
  // unsigned one. The view returned refers to a string literal and so stays valid for the whole
  // run.
  if (z < 1 || z > max_element) return "X ";
  return symbols[z - 1];
}

int nuclear_charge(std::string_view name_atom) {
  // The text as a two-character field: cut or padded with blanks.
  const char key[2] = {name_atom.size() > 0 ? name_atom[0] : ' ',
                       name_atom.size() > 1 ? name_atom[1] : ' '};
  int found = 0;
  // The symbols are all different, so at most one entry matches and running on to the end cannot
  // change the result: "C" becomes the key "C ", matches symbols[5] and gives 6.
  for (int z = 1; z <= max_element; ++z)
    if (symbols[z - 1][0] == key[0] && symbols[z - 1][1] == key[1]) found = z;
  return found;
}

std::optional<int> element_number(std::string_view symbol) {
  const auto first = symbol.find_first_not_of(' ');
  if (first == std::string_view::npos) return std::nullopt;
  // A non-blank character exists here, so find_last_not_of cannot fail. For " v " both positions
  // are 1 and the length is 1. Only blanks are removed; a tab stays and prevents a match.
  symbol = symbol.substr(first, symbol.find_last_not_of(' ') - first + 1);
  // Needed before the lookup, since nuclear_charge cuts its text to two characters and would take
  // "Hex" for "He".
  if (symbol.size() > 2) return std::nullopt;
  // Usual form: capital, then small letter or blank.
  const char key[2] = {upper(symbol[0]), symbol.size() > 1 ? lower(symbol[1]) : ' '};
  // The key has no terminating NUL, hence the explicit length. " CL" arrives here as "Cl" and
  // gives 17.
  const int z = nuclear_charge(std::string_view(key, 2));
  if (z == 0) return std::nullopt;
  return z;
}

float massatom(int z_charge) {
  // Unlike the symbols and radii, this table has an entry for 0, so the atomic number is the index
  // itself: 6 reads masses[6], 12.01.
  if (z_charge < 0 || z_charge > max_element) return masses[0];
  return masses[static_cast<std::size_t>(z_charge)];
}

double radius_synaptic(int z_charge) {
  // The radii end before the symbols and masses do: 97 to 103 are valid elements elsewhere but get
  // radius_beyond here. Entries start at atomic number 1, so 6 reads radii[5], 0.76f.
  if (z_charge >= 1 && z_charge <= static_cast<int>(radii.size()))
    return static_cast<double>(radii[static_cast<std::size_t>(z_charge - 1)]);
  return static_cast<double>(radius_beyond);
}

}  // namespace quorvin
