// Output-file names: the suffix tables of every field type, the stems of wavefunction,
// cube and VASP inputs, the report name, and the refusals of names that would collide.
#include <gtest/gtest.h>

#include <algorithm>
#include <set>

#include <filesystem>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "driver/naming.hpp"
#include "driver/parser.hpp"
#include "report/output_names.hpp"
#include "state/errors.hpp"
#include "support/test_support.hpp"

namespace quorvin {
namespace {

// The naming step of a run, its screen lines (the VASP conversion's) on std::cout unless quiet.
void name_files(run_state& rs, driver_settings& ds) {
  namefiles(rs.general, rs.wfn, rs.mgrid, rs.supermolecule, ds, test::call_io(rs.general).screen());
}

struct names {
  std::string cube, molecule, cp, cpvmd, bas, syn, report, plot;
};

names names_of(const run_state& rs, const driver_settings& ds) {
  return {rs.general.filecube, rs.general.molecule, rs.mgrid.filecp, rs.mgrid.filecpvmd,
          rs.mgrid.filebas,    rs.mgrid.filesyn,    rs.general.outfile, ds.plotfile};
}

void expect_names(const names& got, const names& want) {
  EXPECT_EQ(got.cube, want.cube);
  EXPECT_EQ(got.molecule, want.molecule);
  EXPECT_EQ(got.cp, want.cp);
  EXPECT_EQ(got.cpvmd, want.cpvmd);
  EXPECT_EQ(got.bas, want.bas);
  EXPECT_EQ(got.syn, want.syn);
  EXPECT_EQ(got.report, want.report);
  EXPECT_EQ(got.plot, want.plot);
}

class Naming : public ::testing::Test {
 protected:
  void SetUp() override {
    for (const char* f : {"mol.wfn", "mol.cube", ".wfn", "dens.cub", "mol_rho.xyz", "mol_nci.gplot"})
      test::write_file(f, "x\n");
    std::filesystem::create_directory("dir");
    test::write_file("dir/mol_elf.cube", "x\n");
    test::write_file("dir/m_rho.cube", "x\n");
  }

  // Records and settings after parsing `words` (input files must exist).
  struct run {
    std::unique_ptr<run_state> rs = std::make_unique<run_state>();
    driver_settings ds;
  };
  static run parse(const std::vector<std::string>& words) {
    run r;
    std::ostringstream out;
    console screen(out);
    for (const std::string& w : words)
      read_arg(w, r.rs->general, r.rs->wfn, r.rs->mgrid, r.rs->supermolecule, r.ds, screen);
    return r;
  }
  // The text of the end of the run that naming `words` causes.
  static std::string refusal(const std::vector<std::string>& words) {
    run r = parse(words);
    try {
      name_files(*r.rs, r.ds);
    } catch (const run_stop& e) {
      EXPECT_EQ(e.status(), 1);
      return e.text();
    }
    return "(accepted)";
  }

  test::scratch_dir dir_;
};

// Every field type on the wavefunction mol.wfn, with plots asked so that the plot name is
// derived as well.
TEST_F(Naming, SuffixTablesOfEveryFieldType) {
  struct row {
    int type;
    names want;
  };
  const std::vector<row> rows = {
      {1, {"mol_rho.cube", "mol_rho", "mol_rho_cprho.xyz", "mol_rho_cprho_vmd.xyz", "mol_rho_rbas.sbf",
           "mol_rho_rsyn.cube", "mol_rho_rho.pop", "mol_rho_rho.plot"}},
      {2, {"mol_elf.cube", "mol_elf", "mol_elf_cpelf.xyz", "mol_elf_cpelf_vmd.xyz", "mol_elf_ebas.sbf",
           "mol_elf_esyn.cube", "mol_elf_elf.pop", "mol_elf_elf.plot"}},
      {3, {"mol_elumo.cube", "mol_elumo", "mol_elumo_cpelumo.xyz", "mol_elumo_cpelumo_vmd.xyz",
           "mol_elumo_elumo_bas.sbf", "mol_elumo_elumo_syn.cube", "mol_elumo_elumo.pop", "mol_elumo_elumo.plot"}},
      {4, {"mol_ehomo.cube", "mol_ehomo", "mol_ehomo_cpehomo.xyz", "mol_ehomo_cpehomo_vmd.xyz",
           "mol_ehomo_ehomo_bas.sbf", "mol_ehomo_ehomo_syn.cube", "mol_ehomo_ehomo.pop", "mol_ehomo_ehomo.plot"}},
      {5, {"mol_mep.cube", "mol_mep", "mol_mep_cpmep.xyz", "mol_mep_cpmep_vmd.xyz", "mol_mep_mbas.sbf",
           "mol_mep_msyn.cube", "mol_mep_mep.pop", "mol_mep_mep.plot"}},
      {6, {"mol_ked.cube", "mol_ked", "mol_ked_cpked.xyz", "mol_ked_cpked_vmd.xyz", "mol_ked_kbas.sbf",
           "mol_ked_ksyn.cube", "mol_ked_ked.pop", "mol_ked_ked.plot"}},
      {7, {"mol_dd.cube", "mol_dd", "mol_dd_cpdd.xyz", "mol_dd_cpdd_vmd.xyz", "mol_dd_dbas.sbf", "mol_dd_dsyn.cube",
           "mol_dd_dd.pop", "mol_dd_dd.plot"}},
      {8, {"mol_lap.cube", "mol_lap", "mol_lap_cplap.xyz", "mol_lap_cplap_vmd.xyz", "mol_lap_lbas.sbf",
           "mol_lap_lsyn.cube", "mol_lap_lap.pop", "mol_lap_lap.plot"}},
      {9, {"mol_fp.cube", "mol_fp", "mol_fp_cpfp.xyz", "mol_fp_cpfp_vmd.xyz", "mol_fp_fpbas.sbf",
           "mol_fp_fpsyn.cube", "mol_fp_fp.pop", "mol_fp_fp.plot"}},
      {10, {"mol_fm.cube", "mol_fm", "mol_fm_cpfm.xyz", "mol_fm_cpfm_vmd.xyz", "mol_fm_fmbas.sbf",
            "mol_fm_fmsyn.cube", "mol_fm_fm.pop", "mol_fm_fm.plot"}},
      {11, {"mol_erd.cube", "mol_erd", "mol_erd_cperd.xyz", "mol_erd_cperd_vmd.xyz", "mol_erd_erdbas.sbf",
            "mol_erd_erdsyn.cube", "mol_erd_erd.pop", "mol_erderd.plot"}},
      // One orbital (MO:5): the cube carries the orbital; the other names come from the
      // intermediate name mol.cube, and the critical-point list has no suffix.
      {12, {"mol_MO_5.cube", "mol", "mol", "mol_vmd.xyz", "mol_mobas.sbf", "molom_syn.cube", "mol.pop", "mol.plot"}},
      {13, {"mol_nci.cube", "mol_nci", "mol_nci_cpnci.xyz", "mol_nci_cpnci_vmd.xyz", "mol_ncincibas.sbf",
            "mol_ncinci_syn.cube", "mol_nci_nci.pop", "mol_ncinci.plot"}},
      {14, {"mol_anci.cube", "mol_anci", "mol_anci_cpanci.xyz", "mol_anci_cpanci_vmd.xyz", "mol_anciancibas.sbf",
            "mol_ancianci_syn.cube", "mol_anci_anci.pop", "mol_ancianci.plot"}},
  };
  for (const row& r : rows) {
    SCOPED_TRACE(r.type);
    run_state rs;
    driver_settings ds;
    rs.general.okwfn = true;
    rs.wfn.filewfn = "mol.wfn";
    rs.general.okplot = true;
    ds.function_type = r.type;
    if (r.type == field_mo) {
      rs.general.okmo = true;
      ds.smol = "5";
    }
    name_files(rs, ds);
    EXPECT_EQ(rs.general.in_name_file, "mol");
    expect_names(names_of(rs, ds), r.want);
    // The second pass after the wavefunction is read gives the same names.
    name_files(rs, ds);
    expect_names(names_of(rs, ds), r.want);
  }
}

TEST_F(Naming, StemsAndReportOfTheInputs) {
  struct name_case {
    std::vector<std::string> words;
    names want;
  };
  const std::vector<name_case> cases = {
      // The report named by output: survives both passes.
      {{"wfn:mol.wfn", "function:rho", "output:rep.txt"},
       {"mol_rho.cube", "mol_rho", "mol_rho_cprho.xyz", "mol_rho_cprho_vmd.xyz", "mol_rho_rbas.sbf",
        "mol_rho_rsyn.cube", "rep.txt", ""}},
      // A cube input keeps its name and directory; molecule: does not change cube-run names.
      {{"input:dir/mol_elf.cube", "function:elf", "molecule:other"},
       {"dir/mol_elf.cube", "dir/mol_elf", "dir/mol_elf_cpelf.xyz", "dir/mol_elf_cpelf_vmd.xyz",
        "dir/mol_elf_ebas.sbf", "dir/mol_elf_esyn.cube", "dir/mol_elf_elf.pop", ""}},
      // molecule: sets the base of a wavefunction run, directory included.
      {{"wfn:mol.wfn", "function:elf", "molecule:dir/name"},
       {"dir/name_elf.cube", "dir/name_elf", "dir/name_elf_cpelf.xyz", "dir/name_elf_cpelf_vmd.xyz",
        "dir/name_elf_ebas.sbf", "dir/name_elf_esyn.cube", "dir/name_elf_elf.pop", ""}},
      // A wavefunction named by its extension alone gives an empty base.
      {{"wfn:.wfn", "function:elf"},
       {"_elf.cube", "_elf", "_elf_cpelf.xyz", "_elf_cpelf_vmd.xyz", "_elf_ebas.sbf", "_elf_esyn.cube",
        "_elf_elf.pop", ""}},
      // A cube input of another extension loses that extension only.
      {{"input:dens.cub", "function:rho"},
       {"dens.cub", "dens", "dens_cprho.xyz", "dens_cprho_vmd.xyz", "dens_rbas.sbf", "dens_rsyn.cube",
        "dens_rho.pop", ""}},
      // An orbital requested on a cube input: the cube given keeps its name.
      {{"input:mol.cube", "MO:3", "molecule:base"},
       {"mol.cube", "mol", "mol", "mol_vmd.xyz", "mol_mobas.sbf", "molom_syn.cube", "mol.pop", ""}},
  };
  for (const name_case& c : cases) {
    SCOPED_TRACE(c.words[0] + " " + c.words[1]);
    run r = parse(c.words);
    name_files(*r.rs, r.ds);
    expect_names(names_of(*r.rs, r.ds), c.want);
    name_files(*r.rs, r.ds);
    expect_names(names_of(*r.rs, r.ds), c.want);
  }
}

// Names are never cut: on a long path the HOMO and LUMO ELF basin files and synaptic cubes
// stay distinct and complete.
TEST_F(Naming, LongPathsKeepEveryNameWhole) {
  const std::string deep = "d" + std::string(60, 'x') + "/sub" + std::string(30, 'y');
  std::filesystem::create_directories(deep);
  test::write_file(deep + "/molecule_with_a_long_name.wfn", "x\n");
  for (const char* function : {"function:elh", "function:elu"}) {
    SCOPED_TRACE(function);
    run r = parse({"wfn:" + deep + "/molecule_with_a_long_name.wfn", function});
    name_files(*r.rs, r.ds);
    const std::string base = deep + "/molecule_with_a_long_name";
    const std::string tag = std::string(function) == "function:elh" ? "ehomo" : "elumo";
    EXPECT_EQ(r.rs->mgrid.filebas, base + "_" + tag + "_" + tag + "_bas.sbf");
    EXPECT_EQ(r.rs->mgrid.filesyn, base + "_" + tag + "_" + tag + "_syn.cube");
    EXPECT_EQ(r.rs->general.outfile, base + "_" + tag + "_" + tag + ".pop");
  }
}

TEST_F(Naming, DensityBasinFileOfContrib) {
  struct rbas_case {
    std::vector<std::string> words;
    std::string want;
  };
  test::write_file("b.sbf", "x\n");
  const std::vector<rbas_case> cases = {
      // The basin file a density run on the same wavefunction writes.
      {{"wfn:mol.wfn", "function:elf", "contrib:y"}, "mol_rho_rbas.sbf"},
      {{"wfn:mol.wfn", "function:elf", "molecule:dir/m", "contrib:y"}, "dir/m_rho_rbas.sbf"},
      // The basin file a density run on the density cube writes.
      {{"input:dir/mol_elf.cube", "rho_file:dir/m_rho.cube", "function:elf", "contrib:y"}, "dir/m_rho_rbas.sbf"},
      // The later word wins.
      {{"wfn:mol.wfn", "function:elf", "contrib:y", "bas_file:b.sbf"}, "b.sbf"},
      {{"wfn:mol.wfn", "function:elf", "bas_file:b.sbf", "contrib:y"}, "mol_rho_rbas.sbf"},
  };
  for (const rbas_case& c : cases) {
    SCOPED_TRACE(c.want);
    run r = parse(c.words);
    name_files(*r.rs, r.ds);
    EXPECT_EQ(r.rs->mgrid.filerbas, c.want);
  }
}

TEST_F(Naming, RefusesInputsAndNamesThatWouldCollide) {
  // The cube name of input: would be replaced by the derived one.
  EXPECT_EQ(refusal({"wfn:mol.wfn", "input:mol.cube", "function:elf"}),
            " ERROR: wfn:/wfx: and input: cannot be used together.\n"
            " Give either the wavefunction (wfn: or wfx:) or the cube file (input:).\n");
  EXPECT_EQ(refusal({"wfn:mol.wfn", "function:elf", "CAR:2"}), " ERROR: CAR: needs the VASP file given with input:\n");

  struct conflict {
    std::vector<std::string> words;
    std::string text;
  };
  test::write_file(non_assign_file, "x\n");  // an input must exist to be named
  const std::vector<conflict> cases = {
      {{"wfn:mol.wfn", "function:elf", "output:mol.wfn"}, "mol.wfn would be both the report and the wavefunction input"},
      {{"wfn:mol.wfn", "function:elf", "output:./mol_elf.cube"},
       "./mol_elf.cube would be both the report and the field cube"},
      {{"input:mol.cube", "function:rho", "output:mol.cube"}, "mol.cube would be both the report and the cube input"},
      {{"wfn:mol.wfn", "function:rho", "output:data.sum"}, "data.sum would be both the report and the fixed-name file"},
      // The orbital's critical-point list has no suffix: it would be the wavefunction itself.
      {{"wfn:mol.wfn", "MO:2", "molecule:mol.wfn"},
       "mol.wfn would be both the critical-point list and the wavefunction input"},
      // Side files: the atoms xyz file of the grid, the NCI data and the density cube.
      {{"wfn:mol_rho.xyz", "function:rho", "molecule:mol"}, "mol_rho.xyz would be both the atoms xyz file and the wavefunction input"},
      {{"wfn:mol.wfn", "function:nci", "rho_file:mol_nci.gplot"},
       "mol_nci.gplot would be both the NCI data file and the density cube (rho_file:)"},
      {{"wfn:mol.wfn", "function:elf", "output:mol_rho.cube"}, "mol_rho.cube would be both the report and the density cube"},
      {{"wfn:mol.wfn", "function:rho", "plot:0,0,0,1,1,1,10", "output:mol_rho_rho_1d.plot"},
       "mol_rho_rho_1d.plot would be both the report and the plot data file"},
      // Files of the later phases: scripts, notebook, LDM file and the basin stage's lists.
      {{"wfn:mol.wfn", "function:elf", "output:mol_elf_ebas.vmd"},
       "mol_elf_ebas.vmd would be both the report and the VMD script of the basin types"},
      {{"wfn:mol.wfn", "function:rho", "output:mol_rho.vmd"}, "mol_rho.vmd would be both the report and the QTAIM VMD script"},
      {{"wfn:mol.wfn", "function:rho", "mathematica", "output:mol.nb"},
       "mol.nb would be both the report and the Mathematica notebook"},
      {{"wfn:mol.wfn", "function:rho", "pop:cov", "output:mol_ldm.txt"}, "mol_ldm.txt would be both the report and the LDM file"},
      {{"wfn:mol.wfn", "function:elf", "ML", "output:data_ML.csv"},
       "data_ML.csv would be both the report and the machine-learning data file"},
      {{"input:.non_assign.txt", "function:elf", "nassign"},
       ".non_assign.txt would be both the list of unassigned nodes and the cube input"},
      // Side inputs of the later phases: the synaptic codes of the basin stage, the list of
      // unassigned nodes that ML reads, the density basin file that contrib:y reads.
      {{"wfn:mol.wfn", "function:elf", "output:.syn"}, ".syn would be both the report and the synaptic codes file"},
      {{"wfn:mol.wfn", "function:elf", "ML", "output:./.non_assign.txt"},
       "./.non_assign.txt would be both the report and the list of unassigned nodes read by ML"},
      {{"wfn:mol.wfn", "function:elf", "contrib:y", "output:mol_rho_rbas.sbf"},
       "mol_rho_rbas.sbf would be both the report and the density basin file (contrib:)"},
  };
  for (const conflict& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(refusal(c.words),
              " ERROR: file name conflict: " + c.text + ".\n Choose other names with molecule: or output:.\n");
  }
}

// Side inputs that the run would write itself are not refused: the list of unassigned nodes of a
// run with nassign and ML, the density basin file of a density run with contrib:y.
TEST_F(Naming, SideInputsThatTheRunWritesItself) {
  for (const std::vector<std::string>& words : {std::vector<std::string>{"wfn:mol.wfn", "function:elf", "nassign", "ML"},
                                                std::vector<std::string>{"wfn:mol.wfn", "function:rho", "contrib:y"},
                                                std::vector<std::string>{"wfn:mol.wfn", "function:nci", "output:.syn"}}) {
    SCOPED_TRACE(words[1] + " " + words[2]);
    EXPECT_EQ(refusal(words), "(accepted)");
  }
}

// A file name longer than the folder allows is refused with the names, before the grid; a base
// name whose outputs all fit gets through whole runs, cube written under its temporary name.
TEST_F(Naming, NamesTooLongForTheFolder) {
  const std::string b240(240, 'b');
  EXPECT_EQ(refusal({"wfn:mol.wfn", "function:elf", "molecule:" + b240}),
            " ERROR: file name too long: " + b240 +
                "_elf_cpelf_vmd.xyz (the critical-point list for VMD) has 258 characters, at most 255 are possible.\n"
                " Choose a shorter name with molecule: or output:.\n");
  EXPECT_EQ(refusal({"wfn:mol.wfn", "function:rho", "output:" + std::string(256, 'p')}),
            " ERROR: file name too long: " + std::string(256, 'p') +
                " (the report) has 256 characters, at most 255 are possible.\n"
                " Choose a shorter name with molecule: or output:.\n");
  // Without a critical-point search the lists are not written: the NCI outputs all fit.
  EXPECT_EQ(refusal({"wfn:mol.wfn", "function:nci", "molecule:" + b240}), "(accepted)");

  std::filesystem::copy_file(test::data_path("h2o/h2o.wfn"), "h2o.wfn");
  const auto nci = test::run_program(QUORVIN2_EXE, {"wfn:h2o.wfn", "function:nci", "sizegrid:vlow", "molecule:" + b240});
  EXPECT_EQ(nci.status, 0) << nci.out;
  EXPECT_TRUE(std::filesystem::exists(b240 + "_nci.cube"));
  EXPECT_TRUE(std::filesystem::exists(b240 + "_lambda.cube"));
  // Refused before anything is written (the fixed-name summaries of the earlier run are cleared
  // at every start).
  auto files_but_summaries = [] {
    std::set<std::string> f = test::file_names();
    for (const char* fixed : {"data.sum", "data_rho.sum", "print_results", ".mem_stat"}) f.erase(fixed);
    return f;
  };
  const std::set<std::string> before = files_but_summaries();
  const auto elf = test::run_program(QUORVIN2_EXE, {"wfn:h2o.wfn", "function:elf", "sizegrid:vlow", "molecule:" + b240});
  EXPECT_EQ(elf.status, 1);
  EXPECT_NE(elf.out.find(" ERROR: file name too long: "), std::string::npos) << elf.out;
  EXPECT_EQ(files_but_summaries(), before);
}

// output: naming a side input is refused before the run overwrites it.
TEST_F(Naming, ReportOverSideInputIsRefused) {
  std::filesystem::copy_file(test::data_path("h2o/h2o.wfn"), "h2o.wfn");
  test::write_file(".syn", "2\n1 1\n");
  const auto r = test::run_program(QUORVIN2_EXE, {"wfn:h2o.wfn", "function:elf", "sizegrid:vlow", "output:.syn"});
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.out.find(" ERROR: file name conflict: .syn would be both the report and the synaptic codes file.\n"),
            std::string::npos)
      << r.out;
  EXPECT_EQ(test::read_file(".syn"), "2\n1 1\n");
}

// Every file a run leaves in its folder is among the names checked before the run starts.
TEST_F(Naming, EveryFileARunWritesIsNamedBeforehand) {
  std::filesystem::copy_file(test::data_path("h2o/h2o.wfn"), "h2o.wfn");
  const std::vector<std::vector<std::string>> runs = {
      {"wfn:h2o.wfn", "function:elf", "sizegrid:vlow", "only_grid", "write_rho"},
      {"wfn:h2o.wfn", "function:nci", "sizegrid:vlow", "only_grid"},
      {"wfn:h2o.wfn", "function:mep", "sizegrid:vlow", "only_grid", "sizebox:low"},
      {"wfn:h2o.wfn", "MO:3", "vmd", "sizegrid:vlow"},
      {"wfn:h2o.wfn", "function:rho", "plot:0,0,-2,0,0,2,20", "gnuplot"},
      {"wfn:h2o.wfn", "function:rho", "plot:-1,0,-1,1,0,1,5,2d", "gnuplot"},
      {"wfn:h2o.wfn", "function:fwv"},
      {"wfn:h2o.wfn", "function:rho", "sizegrid:vlow", "only_grid"},
      {"input:h2o_rho.cube", "function:rho"},
      {"input:h2o_rho.cube", "function:nci", "proc:4"},
  };
  for (const auto& words : runs) {
    std::string shown;
    for (const std::string& w : words) shown += w + " ";
    SCOPED_TRACE(shown);
    std::set<std::string> before;
    for (const auto& e : std::filesystem::directory_iterator(".")) before.insert(e.path().filename().string());
    const auto r = test::run_program(QUORVIN2_EXE, words);
    EXPECT_EQ(r.status, 0) << r.out;
    run named = parse(words);
    name_files(*named.rs, named.ds);
    const std::vector<std::string> names = output_names(named.rs->general, named.rs->wfn, named.rs->mgrid, named.ds);
    for (const auto& e : std::filesystem::directory_iterator(".")) {
      const std::string f = e.path().filename().string();
      if (before.count(f) != 0) continue;
      EXPECT_NE(std::find(names.begin(), names.end(), f), names.end()) << f << " was written without being named";
    }
  }
}

// CAR: converts the VASP file in the naming step; the names come from the cube it writes.
TEST_F(Naming, VaspInputNamesComeFromTheConvertedCube) {
  std::filesystem::copy_file(test::data_path("h2o_planewave/CHGCAR"), "CHGCAR");
  run r = parse({"input:CHGCAR", "CAR:2", "function:rho"});
  name_files(*r.rs, r.ds);
  EXPECT_TRUE(std::filesystem::exists("CHGCAR.cube"));
  const names want = {"CHGCAR.cube",       "CHGCAR",          "CHGCAR_cprho.xyz", "CHGCAR_cprho_vmd.xyz",
                      "CHGCAR_rbas.sbf",   "CHGCAR_rsyn.cube", "CHGCAR_rho.pop",  ""};
  expect_names(names_of(*r.rs, r.ds), want);
  // No second conversion: the cube written is not taken for a VASP file.
  std::filesystem::remove("CHGCAR.cube");
  name_files(*r.rs, r.ds);
  EXPECT_FALSE(std::filesystem::exists("CHGCAR.cube"));
  expect_names(names_of(*r.rs, r.ds), want);
}

}  // namespace
}  // namespace quorvin
