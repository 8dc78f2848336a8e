// Names of the side files of a run.
#include "report/output_names.hpp"

#include "numerics/text.hpp"

namespace quorvin {

namespace {

std::string base_of(const general_record& g) { return std::string(rtrim(g.in_name_file)); }

std::string cut80(std::string s) {
  if (s.size() > 80) s.resize(80);
  return s;
}

}  // namespace

std::string cut_tail(std::string_view name, std::size_t n) {
  return name.size() > n ? std::string(name.substr(0, name.size() - n)) : std::string();
}

std::string atoms_xyz_name(const general_record& g) { return cut_tail(rtrim(g.filecube), 5) + ".xyz"; }

std::string molecule_xyz_name(const general_record& g) { return base_of(g) + ".xyz"; }

std::string density_cube_name(const general_record& g) {
  std::string suffix = "_rho.cube";
  if (g.okelfx && g.okhomo) suffix = "_rho_elh.cube";
  if (g.okelfx && g.oklumo) suffix = "_rho_elu.cube";
  return cut80(base_of(g) + suffix);
}

std::string dd_cube_name(const general_record& g) { return base_of(g) + "_dd.cube"; }

std::string lambda_cube_name(const general_record& g) {
  return (g.okwfn ? base_of(g) : cut_tail(rtrim(g.filecube), 5)) + "_lambda.cube";
}

std::string nci_data_name(const general_record& g) {
  const std::string_view cube = rtrim(g.filecube);
  return g.okwfn ? cut_tail(cube, 4) + "gplot" : cut_tail(cube, 5) + "_nci.gplot";
}

std::string nci_script_name(const general_record& g) {
  const std::string_view cube = rtrim(g.filecube);
  return g.okwfn ? cut_tail(cube, 4) + "gnu" : cut_tail(cube, 5) + "_nci.gnu";
}

std::string nci_cube_of_input_name(const general_record& g) { return cut_tail(rtrim(g.filecube), 5) + "_nci.cube"; }

std::string lobe_cube_name(std::string_view stem, int lobe) { return std::string(stem) + "_" + std::to_string(lobe) + ".cube"; }

std::string plot_file_name(std::string_view plotfile, std::string_view type, std::string_view extension) {
  return cut80(cut_tail(rtrim(plotfile), 5) + "_" + std::string(type) + std::string(extension));
}

std::vector<side_file> side_files(const general_record& g, const mgrid_record& m, const std::string& plotfile) {
  std::vector<side_file> f;
  f.push_back({atoms_xyz_name(g), "atoms xyz file"});
  if (g.okwfn) f.push_back({molecule_xyz_name(g), "atoms xyz file of the wavefunction"});
  // The density cube of a density field is the field cube itself.
  if (g.okwfn && density_cube_name(g) != rtrim(g.filecube)) f.push_back({density_cube_name(g), "density cube"});
  if (g.okwfn && g.okrho) f.push_back({dd_cube_name(g), "dual-descriptor cube"});
  if (g.oknci || g.okanci) f.push_back({lambda_cube_name(g), "sign(lambda2) rho cube"});
  if (g.oknci) {
    f.push_back({nci_data_name(g), "NCI data file"});
    f.push_back({nci_script_name(g), "NCI gnuplot script"});
    if (!g.okwfn) f.push_back({nci_cube_of_input_name(g), "reduced density gradient cube"});
  }
  if (g.okdd || g.okfp || g.okfm || g.okmo) {
    const std::string stem = cut_tail(rtrim(g.filecube), 5);
    const std::string bas = cut_tail(m.filebas, 4);
    for (int lobe = 1; lobe <= 2; ++lobe) {
      f.push_back({lobe_cube_name(stem, lobe), "lobe cube"});
      if (g.okmo) f.push_back({lobe_cube_name(bas, lobe), "orbital lobe cube"});
    }
  }
  if (g.okplot) {
    for (const char* type : {"1d", "2d"}) {
      f.push_back({plot_file_name(plotfile, type, ".plot"), "plot data file"});
      f.push_back({plot_file_name(plotfile, type, ".gnu"), "plot gnuplot script"});
    }
  }
  return f;
}

}  // namespace quorvin
