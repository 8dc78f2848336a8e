// The .wfx writer: the tight-primitive filter, the core-density section, the spin types, and the
// written file read back by the system's .wfx reader and by an independent parser written in
// Python for this test.
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "extras/pseudo_cores.hpp"
#include "extras/wfx_writer.hpp"
#include "integrals/populations.hpp"
#include "numerics/formatted_io.hpp"
#include "support/test_support.hpp"

namespace quorvin {
namespace {

// Reads tag sections of a .wfx file without any code of the system and prints what it found.
constexpr const char* parser = R"(import sys
lines = [l.rstrip() for l in open(sys.argv[1])]
def section(tag):
    starts = [k for k, l in enumerate(lines) if l.strip() == '<' + tag + '>']
    assert len(starts) == 1, tag
    end = lines.index('</' + tag + '>', starts[0])
    return lines[starts[0] + 1:end]
def numbers(tag):
    return [float(x) for l in section(tag) for x in l.split()]
opened = [l.strip()[1:-1] for l in lines if l.strip().startswith('<') and not l.strip().startswith('</')]
closed = [l.strip()[2:-1] for l in lines if l.strip().startswith('</')]
assert sorted(opened) == sorted(closed)
nprim = int(numbers('Number of Primitives')[0])
nmol = int(numbers('Number of Occupied Molecular Orbitals')[0])
exps = numbers('Primitive Exponents')
assert len(exps) == nprim and len(numbers('Primitive Centers')) == nprim and len(numbers('Primitive Types')) == nprim
occ = numbers('Molecular Orbital Occupation Numbers')
spins = [l.strip() for l in section('Molecular Orbital Spin Types')]
assert len(occ) == nmol and len(spins) == nmol
blocks = {}
body = section('Molecular Orbital Primitive Coefficients')
k = 0
while k < len(body):
    assert body[k].strip() == '<MO Number>'
    number = int(body[k + 1])
    assert body[k + 2].strip() == '</MO Number>'
    k += 3
    values = []
    while k < len(body) and body[k].strip() != '<MO Number>':
        values += [float(x) for x in body[k].split()]
        k += 1
    blocks[number] = values
assert sorted(blocks) == list(range(1, nmol + 1))
assert all(len(v) == nprim for v in blocks.values())
ncore = int(numbers('Number of Core Electrons')[0])
edf = 0.0
if ncore:
    import math
    e = numbers('EDF Primitive Exponents')
    c = numbers('EDF Primitive Coefficients')
    edf = sum(ci * (math.pi / ei) ** 1.5 for ei, ci in zip(e, c))
print('nprim', nprim)
print('nmol', nmol)
print('occ', sum(occ))
print('alpha', spins.count('Alpha') + spins.count('Alpha and Beta'))
print('beta', spins.count('Beta') + spins.count('Alpha and Beta'))
print('max_exp', max(exps))
print('squares', sum(x * x for v in blocks.values() for x in v))
print('ncore', ncore)
print('edf', edf)
)";

// Runs the parser on the file and returns its "name value" lines as a map. A failed Python assert
// shows up as a non-zero status, reported with the output. An unreadable number becomes NAN, which
// fails every comparison made on it, and a name that was not printed makes at() throw in the test.
std::map<std::string, double> python_view(const std::string& file) {
  test::write_file("parse_wfx.py", parser);
  const test::run_result r = test::run_program("/usr/bin/env", {"python3", "parse_wfx.py", file});
  EXPECT_EQ(r.status, 0) << r.out;
  std::map<std::string, double> v;
  for (const std::string& line : test::lines_of(r.out)) {
    const std::vector<std::string> items = list_items(line);
    if (items.size() == 2) v[items[0]] = parse_real(items[1]).value_or(NAN);
  }
  return v;
}

run_state read_back(const std::string& name, bool unrestricted = false) {
  run_state back;
  test::load_wavefunction_file(back, name, unrestricted);
  return back;
}

TEST(WfxWriter, WaterReadBackByBothReaders) {
  test::scratch_dir dir;
  std::filesystem::copy_file(test::data_path("h2o/h2o.wfn"), "h2o.wfn");
  run_state s;
  test::load_wavefunction_file(s, "h2o.wfn");
  // kept[k] is the index in the original list of the k-th primitive that should survive. The later
  // comparisons go through it, so they check the order of the written primitives as well as their
  // number.
  std::vector<std::size_t> kept;
  // Sum of squared coefficients over the surviving primitives only, for comparison with the same
  // sum formed by the Python parser.
  double squares = 0.0;
  for (std::size_t mu = 0; mu < s.wfn.gtos.size(); ++mu)
    if (s.wfn.gtos[mu].alfa < 40.0) {
      kept.push_back(mu);
      for (const mo& m : s.wfn.mos) squares += m.cre[mu] * m.cre[mu];
    }
  ASSERT_LT(kept.size(), s.wfn.gtos.size());  // water has tight primitives to leave out

  run_state w = s;  // the writer makes its file the run's wavefunction
  std::ostringstream out;
  console screen(out, true);
  write_wfx(w.general, w.wfn, screen);
  // The count is printed 6 wide. The name is padded to 80 characters: 9 for h2o_t.wfx and 71
  // blanks.
  EXPECT_EQ(out.str(), " Number of erased primitives :" + fmt_i(static_cast<long long>(s.wfn.gtos.size() - kept.size()), 6) +
                           "\n Written wfx file:h2o_t.wfx" + std::string(71, ' ') + "\n");
  // The run now points at the new file, whose name replaces the last four characters of h2o.wfn by
  // _t.wfx.
  EXPECT_EQ(w.wfn.filewfn, "h2o_t.wfx");
  EXPECT_TRUE(w.general.okwfx);

  const run_state back = read_back("h2o_t.wfx");
  // Must hold before the loops below, which index the reread arrays by k up to kept.size().
  ASSERT_EQ(back.wfn.ngto, static_cast<int>(kept.size()));
  ASSERT_EQ(back.wfn.nmol, s.wfn.nmol);
  EXPECT_EQ(back.general.natoms, 3);
  EXPECT_EQ(back.general.ncore, 0);
  // Five doubly occupied orbitals: each counts once as alpha and once as beta, while its own spin
  // code is 0.
  EXPECT_EQ(back.wfn.nmola, 5);
  EXPECT_EQ(back.wfn.nmolb, 5);
  double occ = 0.0;
  for (int i = 0; i < s.wfn.nmol; ++i) {
    const mo& a = s.wfn.mos[static_cast<std::size_t>(i)];
    const mo& b = back.wfn.mos[static_cast<std::size_t>(i)];
    occ += b.occ;
    EXPECT_EQ(b.spin, 0);
    EXPECT_NEAR(b.energy, a.energy, 5e-9);
    // The tolerance is absolute and leaves room for the rounding of the printed digits. Position k
    // in the new file is compared with position kept[k] in the original.
    for (std::size_t k = 0; k < kept.size(); ++k) EXPECT_NEAR(b.cre[k], a.cre[kept[k]], 5e-9);
  }
  EXPECT_EQ(occ, 10.0);
  for (std::size_t k = 0; k < kept.size(); ++k) {
    EXPECT_NEAR(back.wfn.gtos[k].alfa, s.wfn.gtos[kept[k]].alfa, 5e-9);
    EXPECT_EQ(back.wfn.gtos[k].icent, s.wfn.gtos[kept[k]].icent);
    EXPECT_EQ(back.wfn.gtos[k].itype, s.wfn.gtos[kept[k]].itype);
  }
  for (int a = 0; a < 3; ++a) EXPECT_NEAR(back.general.atoms[static_cast<std::size_t>(a)].zat, s.general.atoms[static_cast<std::size_t>(a)].zat, 5e-9);
  EXPECT_EQ(back.general.atoms[0].charge, 8.0);
  // Leaving out primitives must not alter the total energy carried along in the file.
  EXPECT_NEAR(back.general.total_energy, s.general.total_energy, 5e-9);

  const std::map<std::string, double> py = python_view("h2o_t.wfx");
  EXPECT_EQ(py.at("nprim"), static_cast<double>(kept.size()));
  EXPECT_EQ(py.at("nmol"), 5.0);
  EXPECT_EQ(py.at("occ"), 10.0);
  // The script adds the "Alpha and Beta" orbitals to both spin counts, so the closed shell gives 5
  // and 5.
  EXPECT_EQ(py.at("alpha"), 5.0);
  EXPECT_EQ(py.at("beta"), 5.0);
  EXPECT_LT(py.at("max_exp"), 40.0);
  // A relative bound, since the sum collects rounding from every coefficient. It does not depend
  // on the order of the coefficients, which the loops above cover.
  EXPECT_NEAR(py.at("squares"), squares, 1e-6 * squares);
  EXPECT_EQ(py.at("ncore"), 0.0);
}

TEST(WfxWriter, ExponentLimitAndNames) {
  test::scratch_dir dir;
  run_state s;
  test::load_molecule(s, "h2");
  // The limit is strict: an exponent of exactly 40 is dropped and 39.999 stays.
  s.wfn.gtos[0].alfa = 40.0;
  s.wfn.gtos[1].alfa = 39.999;
  // Capping the others at 10 makes primitive 0 the only one to go, so the count of erased
  // primitives must be 1.
  for (std::size_t mu = 2; mu < s.wfn.gtos.size(); ++mu) s.wfn.gtos[mu].alfa = std::min(s.wfn.gtos[mu].alfa, 10.0);
  // A name of just four characters: cutting them off leaves an empty stem, and the file is called
  // _t.wfx.
  s.wfn.filewfn = "a.wf";
  std::ostringstream out;
  console screen(out);
  write_wfx(s.general, s.wfn, screen);
  EXPECT_TRUE(std::filesystem::exists("_t.wfx"));
  const run_state back = read_back("_t.wfx");
  ASSERT_EQ(back.wfn.ngto, 13);
  // With primitive 0 gone, the former primitive 1 comes first.
  EXPECT_NEAR(back.wfn.gtos[0].alfa, 39.999, 1e-12);
  EXPECT_NE(out.str().find(" Number of erased primitives :     1\n"), std::string::npos);
}

TEST(WfxWriter, OpenShellSpinTypes) {
  test::scratch_dir dir;
  run_state s;
  test::load_molecule(s, "ch3", true, true);
  // The text is made and saved by the test itself, so the file name is chosen here and not derived
  // from the run's wavefunction file.
  test::write_file("ch3_t.wfx", wfx_text(s.general, s.wfn));
  const run_state back = read_back("ch3_t.wfx", true);
  ASSERT_EQ(back.wfn.nmol, s.wfn.nmol);
  for (int i = 0; i < s.wfn.nmol; ++i) {
    const mo& a = s.wfn.mos[static_cast<std::size_t>(i)];
    const mo& b = back.wfn.mos[static_cast<std::size_t>(i)];
    // Spin code and both occupation parts are compared per orbital, because totals alone would
    // miss two orbitals with their spins exchanged.
    EXPECT_EQ(b.spin, a.spin);
    EXPECT_EQ(b.alfa, a.alfa);
    EXPECT_EQ(b.beta, a.beta);
  }
  EXPECT_EQ(back.wfn.nmola, s.wfn.nmola);
  EXPECT_EQ(back.wfn.nmolb, s.wfn.nmolb);
  const std::map<std::string, double> py = python_view("ch3_t.wfx");
  // Independent of the system's reader: the script counts the spin labels as text, with a doubly
  // occupied orbital adding to both sides.
  EXPECT_EQ(py.at("alpha"), s.wfn.nmola);
  EXPECT_EQ(py.at("beta"), s.wfn.nmolb);
}

TEST(WfxWriter, PseudopotentialCoresGoIntoTheCoreSection) {
  // Water with a 2-electron core on oxygen: the core section is written and read back, and its
  // functions, integrated independently, hold the 2 core electrons.
  test::scratch_dir dir;
  run_state s;
  test::load_molecule(s, "h2o");
  pseudo_atoms list;
  // Parallel lists with one entry per replaced core: 2 electrons, on atom index 0, of atomic
  // number 8.
  list.pcore = {2};
  list.icore = {0};
  list.zcore = {8};
  std::ostringstream out;
  console screen(out);
  report_file report;
  // Has to run before wfx_text: it supplies the core functions in gto_edf and mo_edf that the core
  // section is compared with below.
  pseudo_parameters(s.general, s.wfn, list, screen, report);
  test::write_file("core.wfx", wfx_text(s.general, s.wfn));
  const run_state back = read_back("core.wfx");
  EXPECT_EQ(back.general.ncore, 2);
  // Guards the fixed loop bound of 19 below.
  ASSERT_EQ(back.wfn.ngto_edf, 19);
  for (int k = 0; k < 19; ++k) {
    // The center is written for each core function and must come back as the zero-based index of
    // the oxygen.
    EXPECT_EQ(back.wfn.gto_edf[static_cast<std::size_t>(k)].icent, 0);
    EXPECT_NEAR(back.wfn.gto_edf[static_cast<std::size_t>(k)].alfa, s.wfn.gto_edf[static_cast<std::size_t>(k)].alfa, 5e-9);
    EXPECT_NEAR(back.wfn.mo_edf.cre[static_cast<std::size_t>(k)], s.wfn.mo_edf.cre[static_cast<std::size_t>(k)], 5e-9);
  }
  const std::map<std::string, double> py = python_view("core.wfx");
  EXPECT_EQ(py.at("ncore"), 2.0);
  // The script integrates each function c exp(-a r^2) over all space as c (pi/a)^1.5 and adds them
  // up. The sum is the electron count the functions hold, so errors in exponents or coefficients
  // shared by writer and reader would show here.
  EXPECT_NEAR(py.at("edf"), 2.0, 1e-5);
}

}  // namespace
}  // namespace quorvin
