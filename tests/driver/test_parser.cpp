/*
 * Feeds command-line words to read_arg and checks what they leave in the run records and driver
 * settings, or with which text and exit status they end the run. Accepted lines go through parse
 * and are judged by a small check on the filled records; refused lines go through refusal, which
 * catches run_stop and hands back its text and status. Both take the words strictly in order on
 * fresh records, because later words can override, clear or build on earlier ones. Words that name
 * input files need those files on disk, so the fixture writes small ones before each test.
 */
#include <gtest/gtest.h>

#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "driver/entry.hpp"
#include "driver/parser.hpp"
#include "state/errors.hpp"
#include "support/test_support.hpp"

namespace quorvin {
namespace {

// The records and driver settings after parsing some words.
struct parsed {
  // read_arg spreads one word's effect over four records in rs and over ds, so a check gets them
  // all together and can compare across them, as the MO: row does with mo_number and smol.
  run_state rs;
  driver_settings ds;
  // Screen text collected over the whole line. It is filled only after the last word, so it shows
  // what a run would have printed, including lines printed before a later quiet.
  std::string notices;
};

// Fixture for the parser tests. GoogleTest builds a new fixture object for each test, so files one
// test writes, such as atoms.dat, do not carry over into the next, while the rows of one table
// share the same folder.
class Parser : public ::testing::Test {
 protected:
  // Words such as input:, wfn: and bas_file: are refused when their file is absent, so the
  // accepted rows need these names to exist. The one-letter content is enough because parsing
  // these words does not interpret it. Note that atoms.dat is left out on purpose of no row here:
  // the refusal table relies on it being absent.
  void SetUp() override {
    for (const char* f : {"a.cube", "rho.cube", "a.wfn", "a.wfx", "b.sbf", "r.inp"}) test::write_file(f, "x\n");
    // Two energy lines with different values show which one is kept: the gaussian: row expects
    // -76.4089, the last, and not -76.1000. The energy components sit between them with D
    // exponents, so -1.9867D+02 has to be read as -198.67.
    test::write_file("g.log",
                     " SCF Done:  E(RB3LYP) =  -76.1000     A.U. after   10 cycles\n"
                     " KE= 7.6D+01 EV=-1.9867D+02 EJ= 4.6D+01 EK= 75.9\n"
                     " SCF Done:  E(RB3LYP) =  -76.4089     A.U. after    1 cycles\n");
  }

  // Parses the words on fresh records and returns the result. A refusal is not caught here:
  // run_stop passes to the caller, so use refusal for lines that are expected to end the run.
  static std::unique_ptr<parsed> parse(const std::vector<std::string>& words) {
    auto p = std::make_unique<parsed>();
    std::ostringstream out;
    console screen(out);
    for (const std::string& w : words) {
      read_arg(w, p->rs.general, p->rs.wfn, p->rs.mgrid, p->rs.supermolecule, p->ds, screen);
      // Quiet is applied after each word, not once at the end, so it acts only on later words.
      // With "quiet", "iqa" the notice is suppressed; with "iqa", "quiet" it has already been
      // printed and stays in notices.
      screen.set_quiet(!p->rs.general.noquiet);
    }
    p->notices = out.str();
    return p;
  }

  // The text and status with which parsing `words` ends the run.
  static std::pair<std::string, int> refusal(const std::vector<std::string>& words) {
    // The records are filled as in parse but thrown away; only the way the run ends matters. The
    // screen text is dropped too, so a message counts only if the run_stop carries it.
    auto p = std::make_unique<parsed>();
    std::ostringstream out;
    console screen(out);
    try {
      // Words before the refused one must be accepted, since the first run_stop ends the loop. In
      // "function:rho", "function:" the text therefore belongs to the second word.
      for (const std::string& w : words)
        read_arg(w, p->rs.general, p->rs.wfn, p->rs.mgrid, p->rs.supermolecule, p->ds, screen);
    } catch (const run_stop& e) {
      return {e.text(), e.status()};
    }
    // A line that is accepted yields a text no refusal row expects, so a check that has gone
    // missing in the parser shows up as a readable mismatch.
    return {"(accepted)", 0};
  }

  // Constructed with the fixture and therefore before SetUp runs, which writes its files by
  // relative name.
  test::scratch_dir dir_;
};

// One accepted command line with the checks for it. The check is a function rather than a list of
// expected values because the rows look at different records and at values of different types.
struct accept_case {
  std::vector<std::string> words;
  std::function<void(const parsed&)> check;
};

// Puts a whole command line into the failure trace; without it a failing row of a long table could
// not be told from the others.
std::string join(const std::vector<std::string>& words) {
  std::string s;
  for (const std::string& w : words) s += w + " ";
  return s;
}

TEST_F(Parser, EveryKeywordStoresItsValue) {
  // Numbers follow fixed-format reading: digits without a decimal point are scaled down. So
  // delta:2 gives 2e-4 and th_cp:1 gives 1e-4, while delta:0.02 and th_cp:0.5 are taken as
  // written. Field widths count as well: proc:12345 keeps four characters and gives 1234, and
  // quadrature:12 gives 1. Lower limits come on top: th_cp:0 becomes 1e-10 and proc:-5 becomes 1.
  const std::vector<accept_case> cases = {
      {{"input:a.cube"}, [](const parsed& p) {
         EXPECT_EQ(p.rs.general.filecube, "a.cube");
         EXPECT_TRUE(p.rs.general.okcube);
       }},
      {{"molecule:  mol "}, [](const parsed& p) { EXPECT_EQ(p.rs.general.in_name_file, "mol"); }},
      {{"wfn:a.wfn"}, [](const parsed& p) {
         // Both wavefunction formats share filewfn and okwfn; okwfx alone tells them apart. Code
         // that asks for a wavefunction can test okwfn, but the reader must be chosen by okwfx.
         EXPECT_EQ(p.rs.wfn.filewfn, "a.wfn");
         EXPECT_TRUE(p.rs.general.okwfn);
         EXPECT_FALSE(p.rs.general.okwfx);
       }},
      {{"wfx:a.wfx"}, [](const parsed& p) {
         EXPECT_EQ(p.rs.wfn.filewfn, "a.wfx");
         EXPECT_TRUE(p.rs.general.okwfn && p.rs.general.okwfx);
       }},
      {{"algo:voronoi"}, [](const parsed& p) {
         // okvoronoi mirrors the algorithm name as a flag, so the two have to change together; the
         // neargrid row checks the flag is not set for another name.
         EXPECT_EQ(p.rs.general.algo, "voronoi");
         EXPECT_TRUE(p.rs.general.okvoronoi);
       }},
      {{"algo:neargrid"}, [](const parsed& p) {
         EXPECT_EQ(p.rs.general.algo, "neargrid");
         EXPECT_FALSE(p.rs.general.okvoronoi);
       }},
      {{"pop:cov"}, [](const parsed& p) {
         EXPECT_EQ(p.rs.general.levelpop, "cov");
         EXPECT_TRUE(p.rs.general.okcov);
       }},
      {{"pop:n"}, [](const parsed& p) { EXPECT_FALSE(p.rs.general.okpop); }},
      {{"pop:n", "pop:population"}, [](const parsed& p) {
         // Only the first three letters of the value are stored, so "population" becomes "pop".
         // The word also switches okpop back on after pop:n, which shows that the later word wins.
         EXPECT_EQ(p.rs.general.levelpop, "pop");
         EXPECT_TRUE(p.rs.general.okpop);
       }},
      {{"pop:poe", "pop:sig", "pop:pi", "pop:pol", "pop:ken", "pop:orb"}, [](const parsed& p) {
         const general_record& g = p.rs.general;
         EXPECT_TRUE(g.okpoperror && g.okpops && g.okpopp && g.okpol && g.okken && g.okorb);
       }},
      {{"pop:xyz"}, [](const parsed& p) { EXPECT_EQ(p.rs.general.levelpop, "xyz"); }},
      {{"sizegrid:high"}, [](const parsed& p) { EXPECT_EQ(p.rs.wfn.sizegrid, "high"); }},
      {{"sizebox:Vlarge"}, [](const parsed& p) { EXPECT_EQ(p.rs.wfn.sizebox, "Vlarge"); }},
      {{"level:uhf"}, [](const parsed& p) {
         // uhf clears the okrhf flag that is otherwise set, while level:nat alone leaves okrhf on.
         EXPECT_TRUE(p.rs.wfn.okuhf);
         EXPECT_FALSE(p.rs.wfn.okrhf);
         EXPECT_EQ(p.ds.level, "uhf");
       }},
      {{"level:uhf", "level:rhf"}, [](const parsed& p) {
         // The order does not matter here: once uhf has been given, a later rhf does not bring
         // okrhf back.
         EXPECT_TRUE(p.rs.wfn.okuhf);
         EXPECT_FALSE(p.rs.wfn.okrhf);
       }},
      {{"level:rohf", "level:so", "level:td", "level:nat"}, [](const parsed& p) {
         EXPECT_TRUE(p.rs.wfn.okrohf && p.rs.wfn.okso && p.rs.wfn.oktd && p.rs.wfn.oknat);
       }},
      {{"level:nat"}, [](const parsed& p) { EXPECT_TRUE(p.rs.wfn.okrhf && p.rs.wfn.oknat); }},
      {{"output:out.pop"}, [](const parsed& p) { EXPECT_EQ(p.rs.general.outfile, "out.pop"); }},
      {{"function:elf"}, [](const parsed& p) {
         // Besides its own flag, elf asks for the density through okrho2. The numeric type and the
         // text typecalc name the same field and must agree.
         EXPECT_EQ(p.ds.function_type, 2);
         EXPECT_EQ(p.ds.typecalc, "elf");
         EXPECT_TRUE(p.rs.general.okelf && p.rs.general.okrho2);
       }},
      {{"function:rho", "function:unknown"}, [](const parsed& p) { EXPECT_EQ(p.ds.function_type, 1); }},
      {{"function:mep", "sizegrid:high"}, [](const parsed& p) { EXPECT_EQ(p.rs.wfn.sizegrid, "high"); }},
      {{"sizegrid:high", "function:mep"}, [](const parsed& p) { EXPECT_EQ(p.rs.wfn.sizegrid, "low"); }},
      {{"cp:yes"}, [](const parsed& p) { EXPECT_EQ(p.rs.general.sokcp, "y"); }},
      {{"cp:o"}, [](const parsed& p) { EXPECT_EQ(p.rs.general.sokcp, "o"); }},
      {{"th_assign:0.00000000000000001"}, [](const parsed& p) { EXPECT_EQ(p.rs.general.thresh_assign, 1e-10); }},
      {{"th_assign:0.02"}, [](const parsed& p) { EXPECT_DOUBLE_EQ(p.rs.general.thresh_assign, 0.02); }},
      {{"th_radius:5.5"}, [](const parsed& p) {
         // A radius above zero also sets okkeepngto. The next row gives -1.0, which is stored as
         // 0.0 and leaves okkeepngto off, so a negative value is not refused but turns the cutoff
         // off.
         EXPECT_DOUBLE_EQ(p.rs.wfn.thresh_radius, 5.5);
         EXPECT_TRUE(p.rs.general.ok_use_thresh_radius && p.rs.general.okkeepngto);
       }},
      {{"th_radius:-1.0"}, [](const parsed& p) {
         EXPECT_EQ(p.rs.wfn.thresh_radius, 0.0);
         EXPECT_FALSE(p.rs.general.okkeepngto);
       }},
      {{"th_cp:1"}, [](const parsed& p) { EXPECT_DOUBLE_EQ(p.rs.general.thresh, 1e-4); }},
      {{"th_cp:0.5"}, [](const parsed& p) { EXPECT_DOUBLE_EQ(p.rs.general.thresh, 0.5); }},
      {{"th_cp:0"}, [](const parsed& p) { EXPECT_EQ(p.rs.general.thresh, 1e-10); }},
      {{"th_cp:1.0000000000000e-5"}, [](const parsed& p) { EXPECT_DOUBLE_EQ(p.rs.general.thresh, 1e-5); }},
      {{"MO:3"}, [](const parsed& p) {
         // The orbital number is kept twice, as the integer mo_number and as the text smol, from
         // which the naming step builds the cube name. Asking for an orbital also selects field
         // type 12 and switches off critical points, basins and populations.
         const general_record& g = p.rs.general;
         EXPECT_EQ(g.mo_number, 3);
         EXPECT_EQ(p.ds.smol, "3");
         EXPECT_EQ(p.ds.function_type, 12);
         EXPECT_EQ(g.sokcp, "n");
         EXPECT_TRUE(g.okmo);
         EXPECT_FALSE(g.okpop || g.okbas);
       }},
      {{"val:1.0,2.0,3.0"}, [](const parsed& p) {
         const general_record& g = p.rs.general;
         // val: and plot: store their text unparsed in the same sval, so okval and okplot tell
         // which of them it belongs to. They differ in the density request: val: sets okrho2,
         // plot: leaves it off.
         EXPECT_EQ(p.ds.sval, "1.0,2.0,3.0");
         EXPECT_TRUE(g.okval && g.okrho2);
         EXPECT_FALSE(p.ds.docube || g.okbas || g.okpop);
         EXPECT_EQ(g.sokcp, "n");
       }},
      {{"plot:0,0,0,1,1,1,20,1d"}, [](const parsed& p) {
         EXPECT_EQ(p.ds.sval, "0,0,0,1,1,1,20,1d");
         EXPECT_TRUE(p.rs.general.okplot);
         EXPECT_FALSE(p.rs.general.okbas || p.rs.general.okpop || p.rs.general.okrho2);
       }},
      {{"delta:0.02"}, [](const parsed& p) { EXPECT_DOUBLE_EQ(p.rs.general.delta, 0.02); }},
      {{"delta:2"}, [](const parsed& p) { EXPECT_DOUBLE_EQ(p.rs.general.delta, 2e-4); }},
      {{"deltaH:0.01"}, [](const parsed& p) { EXPECT_DOUBLE_EQ(p.rs.general.deltah, 0.01); }},
      {{"deltaL:0.03"}, [](const parsed& p) { EXPECT_DOUBLE_EQ(p.rs.general.deltal, 0.03); }},
      {{"deltaAH:0.1", "deltaBH:0.2", "deltaAL:0.3", "deltaBL:4"}, [](const parsed& p) {
         // The four thresholds go to the supermolecule record, unlike delta:, deltaH: and deltaL:,
         // which go to the general one. The last value has no decimal point on purpose: 4 is read
         // as 4e-4, the same scaling as for delta:.
         const supermolecule_record& s = p.rs.supermolecule;
         EXPECT_DOUBLE_EQ(s.deltaah, 0.1);
         EXPECT_DOUBLE_EQ(s.deltabh, 0.2);
         EXPECT_DOUBLE_EQ(s.deltaal, 0.3);
         EXPECT_DOUBLE_EQ(s.deltabl, 4e-4);
       }},
      {{"quadrature:12"}, [](const parsed& p) { EXPECT_EQ(p.rs.wfn.proots, 1); }},
      {{"quadrature:3"}, [](const parsed& p) { EXPECT_EQ(p.rs.wfn.proots, 3); }},
      {{"dist_cp:5"}, [](const parsed& p) { EXPECT_DOUBLE_EQ(p.rs.general.cp_distance, 0.01); }},
      {{"dist_cp:0.3"}, [](const parsed& p) { EXPECT_DOUBLE_EQ(p.rs.general.cp_distance, 0.3); }},
      {{"atom_dist:0.5"}, [](const parsed& p) { EXPECT_DOUBLE_EQ(p.rs.general.atom_distance, 0.5); }},
      {{"atom_dist:0.0"}, [](const parsed& p) { EXPECT_DOUBLE_EQ(p.rs.general.atom_distance, 0.01); }},
      {{"periodic:y"}, [](const parsed& p) { EXPECT_EQ(p.rs.general.periodicity, "y"); }},
      {{"grad:n"}, [](const parsed& p) { EXPECT_EQ(p.rs.general.okgradient, "n"); }},
      {{"int:numerical"}, [](const parsed& p) {
         EXPECT_TRUE(p.rs.general.oknum);
         EXPECT_FALSE(p.rs.general.okint);
       }},
      {{"int:numerical", "int:analytical"}, [](const parsed& p) {
         // analytical clears oknum, but okint, which numerical cleared, is not set again.
         EXPECT_FALSE(p.rs.general.oknum || p.rs.general.okint);
       }},
      {{"num_gradient"}, [](const parsed& p) { EXPECT_TRUE(p.rs.general.ok_num_grad); }},
      {{"vfast"}, [](const parsed& p) { EXPECT_TRUE(p.rs.general.okvfast); }},
      {{"write_rho"}, [](const parsed& p) { EXPECT_TRUE(p.rs.general.ok_do_density_cube); }},
      {{"descriptor"}, [](const parsed& p) { EXPECT_TRUE(p.rs.general.okdescriptor); }},
      {{"proc:12345"}, [](const parsed& p) { EXPECT_EQ(p.rs.general.nbproc, 1234); }},
      {{"proc:16"}, [](const parsed& p) { EXPECT_EQ(p.rs.general.nbproc, 16); }},
      {{"proc:0"}, [](const parsed& p) { EXPECT_EQ(p.rs.general.nbproc, 1); }},
      {{"proc:-5"}, [](const parsed& p) { EXPECT_EQ(p.rs.general.nbproc, 1); }},
      {{"rho_file:rho.cube"}, [](const parsed& p) {
         EXPECT_EQ(p.ds.filerho, "rho.cube");
         EXPECT_TRUE(p.rs.general.okrho2);
       }},
      {{"bas_file:b.sbf"}, [](const parsed& p) { EXPECT_EQ(p.rs.mgrid.filerbas, "b.sbf"); }},
      // contrib:y leaves the density basin file to the naming step.
      {{"bas_file:b.sbf", "contrib:y"}, [](const parsed& p) {
         // contrib:y empties a file name given earlier and sets derive_filerbas, from which the
         // naming step derives the name of the density basin file.
         EXPECT_EQ(p.rs.mgrid.filerbas, "");
         EXPECT_TRUE(p.ds.derive_filerbas);
         EXPECT_EQ(p.rs.general.okcontrib, "y");
       }},
      {{"contrib:y", "bas_file:b.sbf"}, [](const parsed& p) {
         // In the reverse order the explicit file wins, and derive_filerbas must be cleared with
         // it; left set, the naming step would replace b.sbf by a derived name.
         EXPECT_EQ(p.rs.mgrid.filerbas, "b.sbf");
         EXPECT_FALSE(p.ds.derive_filerbas);
       }},
      {{"refine:f"}, [](const parsed& p) { EXPECT_EQ(p.rs.general.okreassign, "f"); }},
      {{"contrib:n"}, [](const parsed& p) {
         EXPECT_EQ(p.rs.general.okcontrib, "n");
         EXPECT_EQ(p.rs.mgrid.filerbas, "");
       }},
      {{"bas:n"}, [](const parsed& p) { EXPECT_FALSE(p.rs.general.okbas); }},
      {{"bas:n", "bas:x"}, [](const parsed& p) { EXPECT_FALSE(p.rs.general.okbas); }},
      {{"readldm", "bas:y"}, [](const parsed& p) { EXPECT_TRUE(p.rs.general.okbas); }},
      {{"pseudo:Fe=10,Cu=28"}, [](const parsed& p) {
         // The list is cut at the commas into a table of fixed size, where an empty text marks the
         // first unused slot. The element and its number stay joined as "Fe=10" at this stage.
         EXPECT_TRUE(p.rs.general.if_pseudo);
         EXPECT_EQ(p.rs.general.param_pseudo[0], "Fe=10");
         EXPECT_EQ(p.rs.general.param_pseudo[1], "Cu=28");
         EXPECT_EQ(p.rs.general.param_pseudo[2], "");
       }},
      {{"move:1.5,0,0,90"}, [](const parsed& p) {
         EXPECT_TRUE(p.rs.wfn.if_rotate);
         EXPECT_EQ(p.rs.wfn.param_rotate[0], "1.5");
         EXPECT_EQ(p.rs.wfn.param_rotate[3], "90");
       }},
      {{"writewfn:edge"}, [](const parsed& p) {
         EXPECT_EQ(p.rs.general.param_edge, "edge");
         EXPECT_TRUE(p.rs.general.okedge && p.rs.general.okwritewfn);
       }},
      {{"readldm"}, [](const parsed& p) {
         // readldm switches populations and basins off, yet a later bas:y switches the basins on
         // again, as the row with both words shows.
         EXPECT_TRUE(p.rs.general.okreadldm);
         EXPECT_FALSE(p.rs.general.okpop || p.rs.general.okbas);
       }},
      {{"corrected_qtaim"}, [](const parsed& p) { EXPECT_TRUE(p.rs.general.okbasinlap); }},
      {{"formal"}, [](const parsed& p) { EXPECT_TRUE(p.rs.general.okformal); }},
      {{"listldm:1,2,10"}, [](const parsed& p) {
         // listldm: fills param_cut, the same table that cut_atoms fills from atoms.dat. Its size
         // stays at 400 however few items are given, so readers have to stop at the first empty
         // entry and not at the end.
         EXPECT_EQ(p.rs.general.param_cut[2], "10");
         EXPECT_EQ(p.rs.general.param_cut.size(), 400u);
       }},
      {{"disablecp"}, [](const parsed& p) { EXPECT_TRUE(p.rs.general.okdisablecp); }},
      {{"circular"}, [](const parsed& p) { EXPECT_TRUE(p.rs.general.okcircular); }},
      {{"acc_int:medium"}, [](const parsed& p) { EXPECT_EQ(p.rs.wfn.acc_int, "med"); }},
      {{"acc_int:vhg"}, [](const parsed& p) { EXPECT_EQ(p.rs.wfn.acc_int, "vgh"); }},
      {{"acc_int:vgh"}, [](const parsed& p) { EXPECT_EQ(p.rs.wfn.acc_int, "vgh"); }},
      {{"mode:mediumhigh"}, [](const parsed& p) {
         // The value is shortened to "medium" before it is stored, but the full word still counts:
         // it sets accurate.
         EXPECT_EQ(p.ds.accuracy, "medium");
         EXPECT_TRUE(p.rs.general.accurate);
       }},
      {{"merge:n"}, [](const parsed& p) { EXPECT_EQ(p.rs.general.merged, "n"); }},
      {{"printing"}, [](const parsed& p) { EXPECT_TRUE(p.rs.general.okprint); }},
      {{"noh"}, [](const parsed& p) { EXPECT_TRUE(p.rs.general.oknoh); }},
      {{"fukui:dd"}, [](const parsed& p) {
         // dd needs both frontier orbitals, while fp sets oklumo alone and fm okhomo alone. It
         // also sets oksuper and okfukui, which function:dld leaves off although it is the other
         // way to ask for a dual descriptor.
         const general_record& g = p.rs.general;
         EXPECT_TRUE(g.oksuper && g.okfukui && g.oklumo && g.okhomo);
       }},
      {{"fukui:fp"}, [](const parsed& p) { EXPECT_TRUE(p.rs.general.oklumo && !p.rs.general.okhomo); }},
      {{"fukui:fm"}, [](const parsed& p) { EXPECT_TRUE(!p.rs.general.oklumo && p.rs.general.okhomo); }},
      {{"energy:-76.4"}, [](const parsed& p) {
         // Without a decimal point the last eight digits count as decimals, so energy:-764 in the
         // next row is stored as -764 / 10^8 = -7.64e-6.
         EXPECT_DOUBLE_EQ(p.rs.general.total_energy, -76.4);
         EXPECT_TRUE(p.rs.general.okenergy);
       }},
      {{"energy:-764"}, [](const parsed& p) { EXPECT_DOUBLE_EQ(p.rs.general.total_energy, -7.64e-6); }},
      {{"steep_grad:vhigh"}, [](const parsed& p) { EXPECT_EQ(p.rs.general.sstepc, "vhigh"); }},
      {{"CAR:3"}, [](const parsed& p) {
         EXPECT_EQ(p.ds.snatom_type, "3");
         EXPECT_EQ(p.ds.natom_type, 3);
         EXPECT_TRUE(p.rs.general.ok_car);
       }},
      {{"source"}, [](const parsed& p) {
         // The bare word gets the default "fast". iqa without a value behaves differently: acciqa
         // stays empty and only okiqa is set.
         EXPECT_EQ(p.rs.wfn.accsource, "fast");
         EXPECT_TRUE(p.rs.general.oksource);
       }},
      {{"source:accurate"}, [](const parsed& p) { EXPECT_EQ(p.rs.wfn.accsource, "accurate"); }},
      {{"vmd"}, [](const parsed& p) { EXPECT_TRUE(p.rs.general.okvmd); }},
      {{"vmdanything"}, [](const parsed& p) { EXPECT_TRUE(p.rs.general.okvmd); }},
      {{"gnuplot"}, [](const parsed& p) { EXPECT_TRUE(p.rs.general.okgnu); }},
      {{"mathematica"}, [](const parsed& p) { EXPECT_TRUE(p.rs.general.okmathematica); }},
      {{"nassign"}, [](const parsed& p) { EXPECT_TRUE(p.rs.general.ok_no_assign); }},
      {{"ML"}, [](const parsed& p) { EXPECT_TRUE(p.rs.general.ok_machine_learning); }},
      {{"only_grid"}, [](const parsed& p) {
         const general_record& g = p.rs.general;
         EXPECT_TRUE(g.only_grid);
         EXPECT_EQ(g.sokcp, "n");
         EXPECT_FALSE(g.okbas || g.okpop);
       }},
      {{"timer", "notimer"}, [](const parsed& p) { EXPECT_FALSE(p.rs.general.oktimer); }},
      {{"timer"}, [](const parsed& p) { EXPECT_TRUE(p.rs.general.oktimer); }},
      {{"quiet"}, [](const parsed& p) { EXPECT_FALSE(p.rs.general.noquiet); }},
      {{"iqa:high"}, [](const parsed& p) {
         EXPECT_EQ(p.rs.wfn.acciqa, "high");
         EXPECT_TRUE(p.rs.general.okiqa);
         EXPECT_EQ(p.notices, " Interacting Quantum Atoms Enabled.\n");
       }},
      {{"iqa"}, [](const parsed& p) {
         EXPECT_EQ(p.rs.wfn.acciqa, "");
         EXPECT_TRUE(p.rs.general.okiqa);
       }},
      {{"quiet", "iqa"}, [](const parsed& p) { EXPECT_EQ(p.notices, ""); }},
      {{"iqa", "quiet"}, [](const parsed& p) { EXPECT_EQ(p.notices, " Interacting Quantum Atoms Enabled.\n"); }},
      {{"scaled:y"}, [](const parsed& p) { EXPECT_TRUE(p.rs.general.okiqascaled); }},
      {{"scaled:y", "scaled:n"}, [](const parsed& p) { EXPECT_FALSE(p.rs.general.okiqascaled); }},
      {{"option-iqa:aimall"}, [](const parsed& p) { EXPECT_EQ(p.rs.general.param_option_iqa, "aimall"); }},
      {{"two-electron:disable,a,b,c,d,e,f,g,h,i"}, [](const parsed& p) {
         // Ten fields are given. Slots 0 to 7 take "disable" and a to g; h and i have no slot, and
         // the line is still accepted. Longer MA: and pseudo: lists are refused instead.
         const auto& t = p.rs.general.param_twoelectron_iqa;
         EXPECT_EQ(t[0], "disable");
         EXPECT_EQ(t[7], "g");
         EXPECT_EQ(t[8], "");  // fields beyond the eighth are dropped
       }},
      {{"xc:B3LYP"}, [](const parsed& p) { EXPECT_EQ(p.rs.general.param_xc_iqa, "B3LYP"); }},
      {{"gaussian:g.log"}, [](const parsed& p) {
         const general_record& g = p.rs.general;
         EXPECT_EQ(p.rs.wfn.logfile, "g.log");
         EXPECT_TRUE(g.okgaussian);
         EXPECT_DOUBLE_EQ(g.ett, -76.4089);
         EXPECT_DOUBLE_EQ(g.evt, -198.67);
       }},
      {{"gaussian:missing.log"}, [](const parsed& p) {
         // A missing log file does not end the run, unlike the input files of wfn: or input:. The
         // flag is set and the energy stays 0.0, so okgaussian alone does not prove that energies
         // were read.
         EXPECT_TRUE(p.rs.general.okgaussian);
         EXPECT_EQ(p.rs.general.ett, 0.0);
       }},
      {{"MA:1,2,123"}, [](const parsed& p) {
         EXPECT_TRUE(p.rs.general.okma);
         EXPECT_EQ(p.rs.general.param_atoms[2], "123");  // whole atom number
         EXPECT_EQ(p.rs.general.param_atoms.size(), 800u);
       }},
      {{"lambda_min:-0.1"}, [](const parsed& p) {
         EXPECT_EQ(p.rs.general.snci_min, "-0.1");
         EXPECT_DOUBLE_EQ(p.rs.general.nci_min, -0.1);
       }},
      {{"lambda_max:0.2"}, [](const parsed& p) {
         EXPECT_EQ(p.rs.general.snci_max, "0.2");
         EXPECT_DOUBLE_EQ(p.rs.general.nci_max, 0.2);
       }},
      {{"maxcp:0"}, [](const parsed& p) { EXPECT_EQ(p.rs.general.nmaxcp, 1); }},
      {{"maxcp:25"}, [](const parsed& p) { EXPECT_EQ(p.rs.general.nmaxcp, 25); }},
      {{"select_domain:2,4,5"}, [](const parsed& p) {
         // select_domain: and MA: write to the same param_atoms table, so a line with both keeps
         // one list.
         EXPECT_TRUE(p.rs.general.okselect_domain);
         EXPECT_EQ(p.rs.general.param_atoms[1], "4");
       }},
      {{"MA:1,2", "select_domain:7"}, [](const parsed& p) {
         // The new list replaces the old one completely: entry 1 must be empty. If only the given
         // entries were overwritten, the 2 of MA:1,2 would survive and atom 2 would be selected
         // along with 7.
         EXPECT_EQ(p.rs.general.param_atoms[0], "7");
         EXPECT_EQ(p.rs.general.param_atoms[1], "");
       }},
      {{"react:r.inp"}, [](const parsed& p) {
         EXPECT_EQ(p.rs.supermolecule.filereact, "r.inp");
         EXPECT_TRUE(p.rs.general.okreac);
       }},
      {{"react_dd:r.inp"}, [](const parsed& p) {
         EXPECT_EQ(p.rs.supermolecule.filereact, "r.inp");
         EXPECT_TRUE(p.rs.general.okreacdd);
       }},
      // Once "val:" is set, every accepted word asks for the density grid.
      {{"val:0,0,0", "vmd"}, [](const parsed& p) { EXPECT_TRUE(p.rs.general.okrho2); }},
  };
  for (const accept_case& c : cases) {
    SCOPED_TRACE(join(c.words));
    // Declared outside the macro because the assignment inside it runs in a scope of its own. The
    // assertion returns from the test when parsing throws, so the check below never gets a null
    // pointer, but the remaining rows are then not run.
    std::unique_ptr<parsed> p;
    ASSERT_NO_THROW(p = parse(c.words));
    c.check(*p);
  }
}

TEST_F(Parser, EveryFunctionValueSetsItsField) {
  // One value of function: with the field type it selects and the flags that must go with it. The
  // flags are tested by a predicate, so flags a row does not mention are not compared.
  struct function_case {
    const char* value;
    int type;
    std::function<bool(const general_record&)> flags;
  };
  // Several values share a type and differ only in flags: wv, fwv, awv, cwv and huckel are all
  // type 1, and elf, elx and cvb are all type 2. Some build on others: huckel sets okfwv, okawv
  // and okhu together. Type 12 has no row because MO: selects it.
  const std::vector<function_case> cases = {
      {"rho", 1, [](const general_record& g) { return g.okrho && g.okbas && g.okpop; }},
      {"elf", 2, [](const general_record& g) { return g.okelf && g.okrho2; }},
      {"elx", 2, [](const general_record& g) { return g.okelf && g.okrho2 && g.okelfexc; }},
      {"elft", 11, [](const general_record& g) { return g.okelft && g.okrho2; }},
      {"elu", 3, [](const general_record& g) { return g.okelfx && g.okrho2 && g.oklumo; }},
      {"elh", 4, [](const general_record& g) { return g.okelfx && g.okrho2 && g.okhomo; }},
      {"cvb", 2, [](const general_record& g) { return g.okcvb && g.okelf && !g.okbas && !g.okpop && g.sokcp == "o"; }},
      {"mep", 5, [](const general_record& g) { return g.okmep && !g.okbas && !g.okpop && g.okvmd; }},
      {"dld", 7, [](const general_record& g) {
         // The two last conditions separate this from fukui:dd, which sets oksuper and okfukui for
         // the same descriptor.
         return g.okdd && !g.okbas && !g.okpop && g.sokcp == "n" && g.okhomo && g.oklumo && g.okvmd && !g.oksuper && !g.okfukui;
       }},
      {"lap", 8, [](const general_record& g) { return !g.okbas && !g.okpop && g.sokcp == "n" && g.okvoronoi; }},
      {"wv", 1, [](const general_record& g) { return g.okwv && !g.okfwv; }},
      {"fwv", 1, [](const general_record& g) { return g.okfwv && !g.okawv; }},
      {"awv", 1, [](const general_record& g) { return g.okfwv && g.okawv; }},
      {"cwv", 1, [](const general_record& g) { return g.okfwv && g.okcwv; }},
      {"huckel", 1, [](const general_record& g) { return g.okfwv && g.okawv && g.okhu; }},
      {"fp", 9, [](const general_record& g) {
         return g.okfp && !g.okhomo && g.oklumo && g.okvmd && !g.okbas && !g.okpop && g.sokcp == "n";
       }},
      {"fm", 10, [](const general_record& g) {
         return g.okfm && g.okhomo && !g.oklumo && g.okvmd && !g.okbas && !g.okpop && g.sokcp == "n";
       }},
      {"nci", 13, [](const general_record& g) { return g.oknci && !g.okbas && !g.okpop && g.okvmd && g.sokcp == "n"; }},
      {"anci", 14, [](const general_record& g) { return g.okanci && g.okvmd && g.okbas; }},
  };
  for (const function_case& c : cases) {
    SCOPED_TRACE(c.value);
    const auto p = parse({std::string("function:") + c.value});
    EXPECT_EQ(p->ds.function_type, c.type);
    EXPECT_TRUE(c.flags(p->rs.general));
  }
}

// The settings that field choices (function:, MO:) change, as one text.
std::string field_state(const parsed& p) {
  const general_record& g = p.rs.general;
  // A flag that a field choice starts to change has to be added here, or a leftover from an
  // overridden choice would go unnoticed in LastFieldChoiceTakesEffect. The order is free, but a
  // failure prints only ones and zeros, so a differing digit is found by counting along this list.
  const bool flags[] = {g.okrho,  g.okelf,  g.okrho2, g.okelfexc, g.okelft,    g.okelfx, g.oklumo,  g.okhomo,
                        g.okcvb,  g.okbas,  g.okpop,  g.okmep,    g.okvmd,     g.okdd,   g.oksuper, g.okfukui,
                        g.oklap,  g.okvoronoi, g.okwv, g.okfwv,   g.okawv,     g.okcwv,  g.okhu,    g.okfp,
                        g.okfm,   g.oknci,  g.okanci, g.okmo};
  std::string s;
  for (const bool f : flags) s += f ? '1' : '0';
  // The values that are not flags are labelled, since two choices can agree in their flags and
  // still differ here: MO:3 and MO:5 differ only in the number and its text.
  return s + " cp:" + g.sokcp + " grid:" + p.rs.wfn.sizegrid + " type:" + std::to_string(p.ds.function_type) +
         " calc:" + p.ds.typecalc + " mo:" + std::to_string(g.mo_number) + " " + p.ds.smol;
}

// Only the last field choice of a command line takes effect: a line with two of them gives the
// settings of the last one alone, for every pair; the words between keep their effect, and
// every choice is still checked.
TEST_F(Parser, LastFieldChoiceTakesEffect) {
  // The words as the run driver parses them: stored as the command line first.
  auto parse_line = [](const std::vector<std::string>& words) {
    auto p = std::make_unique<parsed>();
    // The first entry stands for the program name, as in the argument list of main, so the words
    // under test begin at index 1.
    std::vector<std::string> line = {"quorvin2"};
    line.insert(line.end(), words.begin(), words.end());
    // This has to come before the first read_arg: whether a choice is the last one can be known
    // while reading it only if the whole line is already in the record. The fixture's parse skips
    // this step, so tests of overridden choices must use parse_line.
    store_arguments(line, p->rs.general);
    std::ostringstream out;
    console screen(out);
    // The loop runs over a copy because read_arg receives the record that holds the arguments by
    // reference; a change to the list during the loop would invalidate its iterators.
    for (const std::string& w : std::vector<std::string>(p->rs.general.arguments))
      read_arg(w, p->rs.general, p->rs.wfn, p->rs.mgrid, p->rs.supermolecule, p->ds, screen);
    return p;
  };
  // Two orbital numbers are included so that one MO: is also overridden by another; with a single
  // one, a stale mo_number or smol could not be seen.
  std::vector<std::string> choices = {"MO:3", "MO:5"};
  for (const char* f : {"rho", "elf", "elx", "elft", "elu", "elh", "cvb", "mep", "dld", "lap", "wv", "fwv", "awv", "cwv",
                        "huckel", "fp", "fm", "nci", "anci"})
    choices.push_back(std::string("function:") + f);
  // With 2 orbitals and 19 functions there are 21 choices, hence 21 x 20 = 420 ordered pairs, each
  // compared with and without other words around it. Both orders matter, since a leftover flag
  // shows only when the choice that sets it comes first.
  for (const std::string& first : choices) {
    for (const std::string& last : choices) {
      if (first == last) continue;
      SCOPED_TRACE(first + " " + last);
      EXPECT_EQ(field_state(*parse_line({first, last})), field_state(*parse_line({last})));
      EXPECT_EQ(field_state(*parse_line({"wfn:a.wfn", first, "gnuplot", last})), field_state(*parse_line({"wfn:a.wfn", last})));
    }
  }
  // Words between two choices keep their effect; those before the last one are overridden by it.
  const auto between = parse_line({"function:nci", "vmd", "sizegrid:high", "cp:o", "function:rho"});
  // vmd is also set by function:nci, whose effect is dropped here, so the flag must come from the
  // word vmd itself. Likewise cp:o must survive the later rho.
  EXPECT_TRUE(between->rs.general.okvmd);
  EXPECT_EQ(between->rs.wfn.sizegrid, "high");
  EXPECT_EQ(between->rs.general.sokcp, "o");
  const auto before_mep = parse_line({"function:rho", "sizegrid:high", "function:mep"});
  // mep sets the grid to low, and as the last choice it does so at its own place in the line,
  // after sizegrid:high.
  EXPECT_EQ(before_mep->rs.wfn.sizegrid, "low");
  // An earlier choice is still checked.
  for (const auto& [words, code] : std::vector<std::pair<std::vector<std::string>, std::string>>{
           {{"function:xyz", "function:rho"}, " ERROR:  Density function choice is missing or wrong.\n"},
           {{"MO:0", "function:rho"}, " ERROR:  bad MO number\n"}}) {
    SCOPED_TRACE(words[0]);
    try {
      parse_line(words);
      // Reached when the wrong first choice was skipped along with its effect instead of being
      // checked.
      ADD_FAILURE() << "accepted";
    } catch (const run_stop& e) {
      // Only the beginning is compared, because the message for a wrong function goes on with the
      // list of possible values.
      EXPECT_TRUE(std::string(e.text()).starts_with(code)) << e.text();
    }
  }
}

TEST_F(Parser, RefusedFormsEndWithTheirMessage) {
  const std::string bad = " ERROR: Bad or Missing argument\n";
  // Builds the two-line ending for a keyword without a usable value. The keyword is passed without
  // its colon, as it is printed.
  const auto missing = [&](const std::string& keyword) {
    return bad + " ERROR: Missing argument found in the command-line: " + keyword + "\n";
  };
  // The missing name stands in a 40-column field.
  const auto no_file = [](const std::string& name) {
    // The padding is computed as 40 minus the length in unsigned arithmetic, so names passed here
    // must not be longer than 40 characters. For "none.cube" with 9 characters, 31 blanks follow;
    // an empty name gives 40 blanks.
    return " ERROR: requested file does not exist:" + name + std::string(40 - name.size(), ' ') + "\n";
  };
  // One refused line with the exact text and status. Most rows leave the status out and get
  // exit_error from the default below.
  struct refusal_case {
    std::vector<std::string> words;
    std::string text;
    int status = exit_error;  // exit_input for a named input file that is missing
  };
  // Keywords are matched with their case and mostly in full: Function:rho, quietly and formal2 are
  // refused, although vmdanything is accepted as vmd. An empty file name such as input: prints the
  // file message too but ends with exit_error, because no file was named. cut_atoms has no value,
  // yet ends with exit_input, since it reads the fixed name atoms.dat.
  const std::vector<refusal_case> cases = {
      {{"help"}, bad},
      {{"quietly"}, bad},
      {{"formal2"}, bad},
      {{"Function:rho"}, bad},
      {{"input:none.cube"}, no_file("none.cube") + missing("input"), exit_input},
      {{"input:"}, no_file("") + missing("input")},
      {{"wfn:nofile.wfn"}, no_file("nofile.wfn") + missing("wfn"), exit_input},
      {{"wfx:nofile.wfx"}, no_file("nofile.wfx") + missing("wfx"), exit_input},
      {{"rho_file:none.cube"}, no_file("none.cube") + missing("rho_file"), exit_input},
      {{"bas_file:"}, no_file("") + missing("bas_file")},
      {{"react:none"}, no_file("none") + missing("react"), exit_input},
      {{"react_dd:none"}, no_file("none") + missing("react_dd"), exit_input},
      {{"molecule:"}, missing("molecule")},
      {{"output:"}, missing("output")},
      {{"output:   "}, missing("output")},
      {{"pop:"}, missing("pop")},
      {{"bas:"}, missing("bas")},
      {{"val:"}, missing("val")},
      {{"plot:"}, missing("plot")},
      {{"th_cp:"}, missing("th_cp")},
      {{"proc:"}, missing("proc")},
      {{"option-iqa:"}, missing("option-iqa")},
      {{"xc:"}, missing("xc")},
      {{"gaussian:"}, missing("gaussian")},
      {{"energy:"}, missing("energy")},
      {{"lambda_min:"}, missing("lambda_min")},
      {{"maxcp:"}, missing("maxcp")},
      {{"MO:"}, missing("MO")},
      {{"delta:"}, missing("delta")},
      {{"quadrature:"}, missing("quadrature")},
      {{"deltaAH:"}, missing("deltaAH")},
      {{"function:rho", "function:"}, missing("function")},
      {{"function:xyz"}, std::string(" ERROR:  Density function choice is missing or wrong.\n") +
                             " --> Electron Density (rho)\n --> Electron Localization Function (elf)\n"
                             " --> Core-Valence Bifrucation ELF Index (cvb)\n"
                             " --> Molecular Electrostatic Potential (mep)\n"
                             " --> Non-covalent Interactions Index (nci)\n"
                             " --> Dual Descriptor (dld), Fukui+ (fp), Fukui- (fm)\n"
                             " --> Fast wavefunction analysis (fwv)\n"},
      {{"algo:"}, " ERROR: Bad argument algo\n"},
      {{"algo:offgridXXXX"}, " ERROR: Bad argument algo\n"},
      {{"sizegrid:huge"}, " ERROR: Bad argument sizegrid\n"},
      {{"sizebox:huge"}, " ERROR\n"},
      {{"level:mp2"}, " ERROR: Bad argument level\n"},
      {{"level:"}, " ERROR: Bad argument level\n"},
      {{"cp:x"}, " ERROR: Bad argument cp\n"},
      {{"cp:"}, " ERROR: Bad argument cp\n"},
      {{"th_assign:abc"}, " ERROR: Bad argument th_assign\n"},
      {{"th_radius:x"}, " ERROR: Bad argument th_radius\n"},
      {{"th_cp:1.2.3"}, " ERROR: Bad argument th_cp\n"},
      {{"th_cp:nan"}, " ERROR: Bad argument th_cp\n"},
      {{"th_cp:inf"}, " ERROR: Bad argument th_cp\n"},
      {{"MO:0"}, " ERROR:  bad MO number\n"},
      {{"MO:a"}, " ERROR:  bad MO number\n"},
      {{"delta:0"}, " ERROR: Bad argument delta: the value must be above 0\n"},
      {{"deltaH:-1"}, " ERROR: Bad argument deltaH: the value must be above 0\n"},
      {{"deltaL:0.0"}, " ERROR: Bad argument deltaL: the value must be above 0\n"},
      {{"delta:x"}, " ERROR\n"},
      {{"deltaBL:x"}, " ERROR\n"},
      {{"quadrature:0"}, " ERROR: Bad argument quadrature: the value must be 1 or more\n"},
      {{"quadrature:x"}, " ERROR\n"},
      {{"dist_cp:x"}, " ERROR\n"},
      {{"atom_dist:x"}, " ERROR: Bad argument cp_distance\n"},
      {{"periodic:x"}, " ERROR: Bad argument periodicity\n"},
      {{"grad:x"}, " ERROR: Bad argument gradient\n"},
      {{"int:x"}, " ERROR: Bad argument int\n"},
      {{"int:numericalX"}, " ERROR: Bad argument int\n"},
      {{"proc:ab"}, " ERROR: Bad argument proc\n"},
      {{"refine:x"}, " ERROR: Bad argument refine\n"},
      {{"contrib:x"}, " ERROR: Bad argument contrib\n"},
      {{"pseudo:,Fe=10"}, " ERROR: Missing argument for pseudo \n"},
      {{"pseudo:"}, " ERROR: Missing argument for pseudo \n"},
      {{"move:"}, " ERROR: Missing argument for pseudo \n"},
      {{"writewfn:"}, " ERROR: Missing argument for edge \n"},
      {{"listldm:"}, " ERROR: Missing argument for pseudo \n"},
      {{"acc_int:high"}, " ERROR: Bad argument acc_int\n"},
      {{"mode:ultra"}, " ERROR: Bad argument mode\n"},
      {{"merge:x"}, " ERROR: Bad argument merge\n"},
      {{"fukui:xx"}, " ERROR: Bad argument fukui\n"},
      {{"energy:abc"}, " ERROR: Bad argument energy\n"},
      {{"steep_grad:x"}, " ERROR: Bad argument steep_grad\n"},
      {{"CAR:0"}, " ERROR: Bad argument CAR\n"},
      {{"CAR:x"}, " ERROR: Bad argument CAR\n"},
      {{"CAR:"}, " ERROR: Bad argument CAR\n"},
      {{"source:slow"}, " ERROR: Bad argument source : ufast/vfast/fast/medium/accurate\n"},
      {{"iqa:ultra"}, " ERROR: Bad argument iqa:low/medium/high/vhigh\n"},
      {{"scaled:"}, " ERROR: Bad argument iqa_scaled\n"},
      // Functionals the IQA stage cannot evaluate, lower-case names included, stop the run at once.
      {{"xc:wB97D"}, " ERROR: Bad argument xc: HF/LDA/PBE/revPBE/PW91/BLYP/B3LYP/PBE0/M062X\n"},
      {{"xc:b3lyp"}, " ERROR: Bad argument xc: HF/LDA/PBE/revPBE/PW91/BLYP/B3LYP/PBE0/M062X\n"},
      {{"xc:B3LYP5"}, " ERROR: Bad argument xc: HF/LDA/PBE/revPBE/PW91/BLYP/B3LYP/PBE0/M062X\n"},
      {{"scaled:x"}, " ERROR: Bad argument iqa_scaled\n"},
      {{"MA:"}, " ERROR: Missing argument for pseudo \n"},
      {{"MA:1,x"}, " ERROR: Missing argument for pseudo \n"},
      {{"MA:0"}, " ERROR: Missing argument for pseudo \n"},
      {{"MA:1.5"}, " ERROR: Missing argument for pseudo \n"},
      {{"lambda_min:x"}, " ERROR: Bad argument nci scale\n"},
      {{"lambda_max:x"}, " ERROR: Bad argument nci scale\n"},
      {{"maxcp:x"}, " ERROR: Bad argument maxcp\n"},
      {{"select_domain:"}, " ERROR: Bad argument for select_domain\n"},
      {{"select_domain:,3"}, " ERROR: Bad argument for select_domain\n"},
      {{"cut_atoms"}, no_file("atoms.dat") + " ERROR: Missing argument for pseudo \n", exit_input},
  };
  for (const refusal_case& c : cases) {
    SCOPED_TRACE(join(c.words));
    const auto [text, status] = refusal(c.words);
    // The whole text is compared, blanks and line ends included, so changing the wording of a
    // message in the parser means changing its row here.
    EXPECT_EQ(text, c.text);
    EXPECT_EQ(status, c.status);
  }
}

TEST_F(Parser, ListsLongerThanTheirTableAreRefused) {
  std::string atoms = "MA:1";
  // Gives the numbers 1 to 801, one more than the 800 entries of param_atoms. The list must be
  // refused as a whole and not cut, since a cut list would silently drop atoms.
  for (int i = 2; i <= 801; ++i) atoms += "," + std::to_string(i);
  EXPECT_EQ(refusal({atoms}).first, " ERROR: Missing argument for pseudo \n");
  std::string pseudo = "pseudo:Fe=10";
  // Makes 81 entries with the leading Fe=10. Repeating the same element is enough, because the
  // length alone is being tested.
  for (int i = 0; i < 80; ++i) pseudo += ",Cu=28";
  EXPECT_EQ(refusal({pseudo}).first, " ERROR: Missing argument for pseudo \n");
  // 800 atom numbers fit.
  atoms = "MA:1";
  for (int i = 2; i <= 800; ++i) atoms += "," + std::to_string(i);
  // Index 799 is the last entry of the table, so this fixes the limit from the accepted side: 800
  // numbers pass, 801 do not.
  EXPECT_EQ(parse({atoms})->rs.general.param_atoms[799], "800");
}

TEST_F(Parser, AtomsDatListOfCutAtoms) {
  struct dat_case {
    std::string content;
    // Accepted rows end with an empty item, which checks that the slot after the list is unused
    // and so that nothing further was taken from the file.
    std::vector<std::string> first;  // expected first items, or empty for a refusal
  };
  // The file is read as one item, which is then cut at its commas. Quotes of either kind keep the
  // commas inside the item, so '1,4,7' gives three numbers, while text after the closing quote is
  // ignored. Blanks inside quotes are kept, hence " 123". Leading blank lines are skipped, and an
  // unquoted item also ends at a blank, so "5 6" gives 5. Empty files, an empty first item,
  // letters and 0 are refused.
  const std::vector<dat_case> cases = {
      {"'1,4,7'\n", {"1", "4", "7", ""}},
      {"  \"12, 123\"  trailing\n", {"12", " 123", ""}},
      {"1,2,3\n", {"1", ""}},  // an unquoted item ends at the comma
      {"\n\n  5 6\n", {"5", ""}},
      {"", {}},
      {"'a,b'\n", {}},
      {"'0'\n", {}},
      {",1\n", {}},
  };
  for (const dat_case& c : cases) {
    SCOPED_TRACE(c.content);
    test::write_file("atoms.dat", c.content);
    if (c.first.empty()) {
      // Here the file exists, so the text has no line about a missing file, unlike the cut_atoms
      // row of the refusal table.
      EXPECT_EQ(refusal({"cut_atoms"}).first, " ERROR: Missing argument for pseudo \n");
      continue;
    }
    const auto p = parse({"cut_atoms"});
    EXPECT_TRUE(p->rs.general.okcut);
    for (std::size_t i = 0; i < c.first.size(); ++i) EXPECT_EQ(p->rs.general.param_cut[i], c.first[i]);
  }
}

TEST_F(Parser, FieldsKeepTheirInitialValuesWithoutOptions) {
  const auto p = parse({"wfn:a.wfn", "function:rho"});
  const general_record& g = p->rs.general;
  // These initial values are what a run uses when an option is absent, so changing one changes the
  // results of command lines that never mention it.
  EXPECT_EQ(g.algo, "offgrid");
  EXPECT_EQ(g.sstepc, "medium");
  EXPECT_EQ(g.levelpop, "pop");
  EXPECT_TRUE(g.okbas && g.okpop && g.okint && g.noquiet);
  EXPECT_EQ(g.nbproc, 1);
  EXPECT_EQ(g.atom_distance, 0.3);
  // The three zeros differ from what the options store for tiny values: th_cp:0 gives 1e-10, and
  // dist_cp:5 ends at the limit 0.01. A zero can therefore still be told from those settings after
  // parsing.
  EXPECT_EQ(g.thresh, 0.0);
  EXPECT_EQ(g.thresh_assign, 0.0);
  EXPECT_EQ(g.cp_distance, 0.0);
  EXPECT_EQ(p->rs.wfn.sizegrid, "medium");
  EXPECT_EQ(p->rs.wfn.acc_int, "low");
  EXPECT_EQ(p->ds.level, "rhf");
  // The field cube is written by default; val: is a word that turns this off.
  EXPECT_TRUE(p->ds.docube);
}

TEST_F(Parser, LongFileNamesAreKeptWhole) {
  // Two names that agree in their first 80 characters must stay different files.
  const std::string stem(90, 'm');
  // The file must exist for wfn: to accept it. Its name has 96 characters and differs from that of
  // the _2 file only at character 92, so cutting at 80 would make the two equal.
  test::write_file(stem + "_1.wfn", "x");
  const auto p = parse({"wfn:" + stem + "_1.wfn", "molecule:" + stem + "_1"});
  EXPECT_EQ(p->rs.wfn.filewfn, stem + "_1.wfn");
  EXPECT_EQ(p->rs.general.in_name_file, stem + "_1");
  const auto [text, status] = refusal({"wfn:" + stem + "_2.wfn"});
  // Only the message is limited to 40 columns: it shows 40 of the 96 characters and no padding.
  // The text is built by hand because the helper of the refusal table can only pad shorter names.
  EXPECT_EQ(text, " ERROR: requested file does not exist:" + stem.substr(0, 40) + "\n" +
                      " ERROR: Bad or Missing argument\n ERROR: Missing argument found in the command-line: wfn\n");
}

}  // namespace
}  // namespace quorvin
