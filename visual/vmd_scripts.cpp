// The VMD state scripts of a run: scenes of the six kinds and their writers.
#include "visual/vmd_scripts.hpp"

#include <filesystem>
#include <system_error>

#include "numerics/text.hpp"
#include "report/output_file.hpp"

namespace quorvin {

namespace {

constexpr std::string_view elf_view[] = {
    "set viewpoints([molinfo top]) {{{1 0 0 -0.180306} {0 1 0 -0.0655669} {0 0 1 -0.500519} ",
    "{0 0 0 1}} {{1 0 0 0} {0 1 0 0} {0 0 1 0} {0 0 0 1}} {{0.120185 0 0 0} {0 0.120185 0 0}",
    " {0 0 0.120185 0} {0 0 0 1}} {{1 0 0 0} {0 1 0 0} {0 0 1 0} {0 0 0 1}}}",
};
constexpr std::string_view density_view[] = {
    "set viewpoints([molinfo top]) {{{1 0 0 -0.073975} {0 1 0 0.017916} {0 0 1 1.03282e-06} {0 0 0 1}} "
    "{{0.912772 0.355003 -0.202014 0} {-0.361469 0.932361 0.0051762 0} {0.19019 0.068281 0.979367 0} {0 0 0 1}} "
    "{{0.686185 0 0 0} {0 0.686185 0 0} {0 0 0.686185 0} {0 0 0 1}} {{1 0 0 0} {0 1 0 0} {0 0 1 0} {0 0 0 1}}}",
};
constexpr std::string_view nci_view[] = {
    "set viewpoints([molinfo top]) {{{1 0 0 0.251575} {0 1 0 0.202844} {0 0 1 0} {0 0 0 1}} "
    "{{-0.839333 0.497258 0.21969 0} {0.5426 0.791103 0.28253 0} {-0.0333253 0.356348 -0.933802 0} {0 0 0 1}} "
    "{{0.290303 0 0 0} {0 0.290303 0 0} {0 0 0.290303 0} {0 0 0 1}} {{1 0 0 0} {0 1 0 0} {0 0 1 0} {0 0 0 1}}}",
};
constexpr std::string_view qtaim_view[] = {
    "set viewpoints([molinfo top]) {{{1 0 0 -8.9258e-05} {0 1 0 -0.000124313} {0 0 1 -1.3113e-06} {0 0 0 1}} "
    "{{1 0 0 0} {0 1 0 0} {0 0 1 0} {0 0 0 1}} {{0.33782 0 0 0} {0 0.33782 0 0} {0 0 0.33782 0} {0 0 0 1}} "
    "{{1 0 0 0} {0 1 0 0} {0 0 1 0} {0 0 0 1}}}",
};

const vmd_representation licorice{"Licorice 0.100000 12.000000 12.000000", "Element"};

std::string entry(const vmd_names& names, std::size_t k) { return std::string(trim(names[k])); }

// Five basin-type cubes in one molecule: atoms and one isosurface of ELF 0.8 per type.
vmd_scene elf_types_scene(const vmd_names& names) {
  vmd_molecule m;
  for (std::size_t k = 1; k <= 5; ++k) m.files.push_back({entry(names, k), "cube"});
  // Data set k-1 holds the basins of synaptic type k.
  m.representations = {
      licorice,
      {"Isosurface 0.800000 0 0 0 1 1", "ColorID 1", "Opaque", 0, "-0.001000 0.001000"},  // V(A)
      {"Isosurface 0.800000 2 0 0 1 1", "ColorID 7"},                                     // V(A,B)
      {"Isosurface 0.800000 1 0 0 1 1", "ColorID 21"},                                    // V(H,A)
      {"Isosurface 0.800000 4 0 0 1 1", "ColorID 11"},                                    // C(A)
      {"Isosurface 0.800000 3 0 0 1 1", "ColorID 8"},                                     // type 4
  };
  m.name = entry(names, 0);
  m.viewpoint = elf_view;
  return {{m}, {"    {color Molecule " + tcl_word(m.name) + "  blue}"}};
}

// Negative part (data set 0) at -0.005 and positive part (data set 1) at 0.002.
vmd_scene sign_scene(const vmd_names& names) {
  vmd_molecule m;
  m.files = {{entry(names, 1), "cube"}, {entry(names, 2), "cube"}};
  m.representations = {
      licorice,
      {"Isosurface -0.005000 0 0 0 1 1", "ColorID 1", "Opaque", 0, "0.000000 0.000000", 3},
      {"Isosurface 0.002 1 0 0 1 1", "ColorID 21", "Opaque", 0, "0.000000 0.000000", 3},
  };
  m.name = entry(names, 0);
  m.viewpoint = elf_view;
  return {{m}, {"    {color Molecule " + tcl_word(m.name) + "  blue}"}};
}

// The density (data set 0) as a transparent isosurface coloured by a second cube (data set 1),
// with the atoms of the xyz file as a second molecule when one is named.
vmd_scene coloured_density_scene(const vmd_names& names, std::string_view isosurface, std::string_view atom_scale,
                                 std::string_view surface_scale) {
  const std::string density = entry(names, 1), colour = entry(names, 2), atoms = entry(names, 3);
  vmd_scene scene;
  vmd_molecule m;
  m.files.push_back({density, "cube"});
  if (!atoms.empty()) m.files.push_back({atoms, "xyz"});
  m.files.push_back({colour, "cube"});
  m.representations = {
      {"CPK 0.600000 0.200000 26.000000 26.000000", "Name", "Opaque", 0, atom_scale},
      {std::string(isosurface), "Volume 1", "Transparent", 0, surface_scale},
  };
  m.name = density;
  m.viewpoint = density_view;
  scene.molecules.push_back(m);
  scene.molecule_colours.push_back("    {color Molecule " + tcl_item(density) + " blue}");
  if (!atoms.empty()) {
    vmd_molecule a;
    a.files = {{atoms, "xyz"}};
    a.representations = {{"CPK 0.200000 0.000000 32.000000 25.000000", "Element", "Opaque", 0, atom_scale}};
    a.name = atoms;
    a.viewpoint = density_view;
    scene.molecules.push_back(a);
    scene.molecule_colours.push_back("    {color Molecule {1} red}");
    scene.molecule_colours.push_back("    {color Molecule " + tcl_item(atoms) + " red}");
  }
  return scene;
}

// Reduced-gradient isosurface 0.6 (data set 0) coloured by sign(lambda2)*rho (data set 1).
vmd_scene nci_scene(const vmd_names& names) {
  vmd_molecule m;
  m.files = {{entry(names, 1), "cube"}, {entry(names, 2), "cube"}};
  m.representations = {
      {"CPK 0.900000 0.300000 31.000000 30.000000", "Name"},
      {"Isosurface 0.600000 0 2 0 1 1", "Volume 1", "Opaque", 0, "-0.050000 0.035000"},
  };
  m.name = entry(names, 0);
  m.viewpoint = nci_view;
  return {{m}, {}};
}

// Critical points (molecule 0) and the density with its nuclei and isosurface 0.12 (molecule 1).
vmd_scene qtaim_scene(const vmd_names& names) {
  const std::string density = entry(names, 1), points = entry(names, 2);
  vmd_molecule cp;
  cp.files = {{points, "xyz"}};
  cp.representations = {{"CPK 0.300000 0.000000 23.000000 1.000000", "Type"}};
  cp.name = points;
  cp.viewpoint = qtaim_view;
  vmd_molecule rho;
  rho.files = {{density, "cube"}};
  rho.representations = {
      {"CPK 0.800000 0.300000 24.000000 23.000000", "Type"},
      {"Isosurface 0.120000 0 2 0 1 1", "Molecule", "Transparent", 1},
  };
  rho.name = density;
  rho.viewpoint = qtaim_view;
  return {{cp, rho},
          {"    {color Molecule " + tcl_item(points) + " blue}", "    {color Molecule {1} iceblue}",
           "    {color Molecule " + tcl_item(density) + " yellow}"}};
}

bool regular_file(const std::string& name) {
  std::error_code ec;
  return std::filesystem::is_regular_file(name, ec) && !ec;
}

// The common writer: checks what the script would load, writes it, records its name.
bool write_vmd(vmd_kind kind, vmd_names names, std::string& filevmd, console& screen) {
  const std::string base(trim(names[0]));
  if (base.empty()) return false;
  const std::string script = base + ".vmd";
  if ((kind == vmd_kind::rho_dd || kind == vmd_kind::mep) && !regular_file(entry(names, 3))) names[3].clear();
  const vmd_scene scene = vmd_scene_of(kind, names);
  for (const vmd_molecule& m : scene.molecules) {
    for (const vmd_load& load : m.files) {
      if (load.file.empty()) return false;
      if (!regular_file(load.file)) {
        screen.say(" VMD state script " + script + " not written: " + load.file + " was not written by this run.\n");
        return false;
      }
    }
  }
  const vmd_variant& variant = vmd_variant_of(kind);
  write_output_file(script, vmd_script_text(variant, scene), "VMD script");
  filevmd = script;
  if (variant.announce) {
    std::string shown = script;
    if (shown.size() < 80) shown.resize(80, ' ');
    screen.always(" VMD visualization state script written in file: " + shown + "\n");
  }
  return true;
}

}  // namespace

vmd_scene vmd_scene_of(vmd_kind kind, const vmd_names& names) {
  switch (kind) {
    case vmd_kind::elf_types:
      return elf_types_scene(names);
    case vmd_kind::rho_dd:
      return coloured_density_scene(names, "Isosurface 0.100000 0 0 0 1 1", "-0.001000 0.001000",
                                    "-0.0010000 0.001000");
    case vmd_kind::mep:
      return coloured_density_scene(names, "Isosurface 0.0100000 0 0 0 1 1", "0.000000 0.000000",
                                    "-0.100000 0.100000");
    case vmd_kind::sign:
      return sign_scene(names);
    case vmd_kind::nci:
      return nci_scene(names);
    case vmd_kind::qtaim:
      return qtaim_scene(names);
  }
  return {};
}

std::string vmd_text(vmd_kind kind, const vmd_names& names) {
  return vmd_script_text(vmd_variant_of(kind), vmd_scene_of(kind, names));
}

std::span<const std::string_view> elf_types_viewpoint() { return elf_view; }

vmd_names elf_type_names(std::string_view filebas) {
  std::string base(trim(filebas));
  if (base.size() >= 4 && base.compare(base.size() - 4, 4, ".sbf") == 0) base.resize(base.size() - 4);
  vmd_names names;
  names[0] = base;
  for (std::size_t k = 1; k <= 5; ++k) names[k] = base + "_" + static_cast<char>('0' + k) + ".cube";
  return names;
}

bool vmd(const vmd_names& namefile, std::string& filevmd, console& screen) {
  return write_vmd(vmd_kind::elf_types, namefile, filevmd, screen);
}
bool vmd_rho_dd(const vmd_names& namefile, std::string& filevmd, console& screen) {
  return write_vmd(vmd_kind::rho_dd, namefile, filevmd, screen);
}
bool vmd_mep(const vmd_names& namefile, std::string& filevmd, console& screen) {
  return write_vmd(vmd_kind::mep, namefile, filevmd, screen);
}
bool f5_vmd(const vmd_names& namefile, std::string& filevmd, console& screen) {
  return write_vmd(vmd_kind::sign, namefile, filevmd, screen);
}
bool vmd_nci(const vmd_names& namefile, std::string& filevmd, console& screen) {
  return write_vmd(vmd_kind::nci, namefile, filevmd, screen);
}
bool vmd_qtaim(const vmd_names& namefile, std::string& filevmd, console& screen) {
  return write_vmd(vmd_kind::qtaim, namefile, filevmd, screen);
}

}  // namespace quorvin
