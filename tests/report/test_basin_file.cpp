// Basin file: byte layout built by hand, write/read round trips, and the damaged or
// mismatched files that must end with the basin-file error message.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <sstream>

#include <cstring>

#include "report/basin_file.hpp"
#include "report_fixture.hpp"
#include "state/errors.hpp"

namespace quorvin {
namespace {

using testing_support::in_temp_dir;
using namespace test;
using bytes = std::vector<unsigned char>;

// Checks the binary basin file from both sides: what the writer puts on disk, byte by byte, and
// what the readers accept, store or refuse. A partition is the in-memory run state that is
// written; a second one, usually altered first, receives the data read back. The file is a chain
// of records, each framed by its byte count as a 32-bit little-endian number before and after the
// data, and le32 makes such numbers for hand-built or damaged files. The tests run in their own
// scratch directories, so fixed file names do not collide.
bytes le32(std::uint32_t v) { return {static_cast<unsigned char>(v), static_cast<unsigned char>(v >> 8),
                                      static_cast<unsigned char>(v >> 16), static_cast<unsigned char>(v >> 24)}; }

// 2 x 2 x 2 grid, one atom, two basins.
struct partition {
  general_record general;
  mgrid_record mgrid;
  qct_record qct;
  partition() {
    general.natoms = 1;
    general.atoms.resize(1);
    general.xmin = -1.0;
    general.xmax = 1.0;
    general.ymin = -2.0;
    general.ymax = 2.0;
    general.zmin = -3.0;
    general.zmax = 3.0;
    // A quiet run by default; the round-trip test turns this on to see the reader's screen line as
    // well.
    general.noquiet = false;
    mgrid.npx = mgrid.npy = mgrid.npz = 2;
    mgrid.nbas = 2;
    mgrid.gr.resize(8);
    // Valid codes run from 0 to nbas. The values differ between neighbouring cells, so a shifted
    // or reordered code record shows up.
    const int codes[8] = {0, 1, 2, 1, 2, 2, 1, 0};
    for (int n = 0; n < 8; ++n) mgrid.gr[static_cast<std::size_t>(n)].code = codes[n];
    // Basins are numbered from 1, so entry 0 is only a placeholder and the vector is one longer
    // than nbas.
    qct.bas.resize(3);
    qct.bas[1].name = "C1";
    qct.bas[1].vol = 1.5;
    qct.bas[1].xbas = 0.25;
    qct.bas[2].name = "V(C1,H2)";
    qct.bas[2].vol = 2.0;
    qct.bas[2].zbas = -0.5;
  }
};

class BasinFile : public in_temp_dir {
 protected:
  // Goes through unsigned char so that bytes such as 0xF0 compare equal to the expected constants,
  // whatever the sign of plain char.
  bytes file_bytes(const std::string& name) {
    const std::string s = read_file(name);
    return bytes(s.begin(), s.end());
  }
  void put_bytes(const std::string& name, const bytes& b) {
    write_file(name, std::string(b.begin(), b.end()));
  }
};

TEST_F(BasinFile, ByteLayoutOfASmallPartition) {
  partition p;
  writesbf_bas(p.general, p.mgrid, p.qct, "mol_elf_ebas.sbf");
  // The partition leaves npxyz unset; the writer fills in 2 * 2 * 2 = 8.
  EXPECT_EQ(p.mgrid.npxyz, 8);
  const bytes b = file_bytes("mol_elf_ebas.sbf");
  // The fixed 100 bytes are records 1 to 3 with their counts (20 + 56 + 16 = 92) plus the 8 count
  // bytes around the codes. Each atom adds an empty record of 8 bytes, each basin 52 + 8 = 60,
  // each grid point 2.
  ASSERT_EQ(b.size(), 244u);  // 100 + 8*1 + 60*2 + 2*8
  EXPECT_EQ(sbf_file_size(1, 2, 8), 244);
  auto at = [&](std::size_t off, const bytes& want) {
    SCOPED_TRACE(off);
    // An ASSERT inside a lambda leaves only the lambda, which is enough here to keep the slice
    // below within the file.
    ASSERT_LE(off + want.size(), b.size());
    EXPECT_EQ(bytes(b.begin() + static_cast<long>(off), b.begin() + static_cast<long>(off + want.size())), want);
  };
  // Record 1: npx, npy, npz.
  at(0, {12, 0, 0, 0, 2, 0, 0, 0, 2, 0, 0, 0, 2, 0, 0, 0, 12, 0, 0, 0});
  // Record 2: the box; xmin = -1.0 is 0xBFF0000000000000.
  at(20, {48, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0xF0, 0xBF});
  // Closing count of the box record: 20 + 4 + 48 = 72.
  at(72, {48, 0, 0, 0});
  // Record 3: natoms, nbas; record 4: one empty record.
  at(76, {8, 0, 0, 0, 1, 0, 0, 0, 2, 0, 0, 0, 8, 0, 0, 0});
  // An empty record is just its two counts, both zero. There is one per atom, so basin 1 starts at
  // 92 + 8 = 100.
  at(92, {0, 0, 0, 0, 0, 0, 0, 0});
  // Record 5, basin 1: index, name blank-padded to 16, vol 1.5 = 0x3FF8000000000000, xbas 0.25.
  at(100, {52, 0, 0, 0, 1, 0, 0, 0, 'C', '1', ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' '});
  // Offset 124 skips the count, the index and the 16 name bytes: 100 + 4 + 4 + 16. The volume
  // comes first, then the three coordinates.
  at(124, {0, 0, 0, 0, 0, 0, 0xF8, 0x3F, 0, 0, 0, 0, 0, 0, 0xD0, 0x3F});
  // The first 52 closes basin 1 and the second opens basin 2, since neighbouring records have
  // nothing between them.
  at(156, {52, 0, 0, 0, 52, 0, 0, 0, 2, 0, 0, 0, 'V', '(', 'C', '1', ',', 'H', '2', ')', ' '});
  // Record 6: eight 16-bit codes.
  at(220, {16, 0, 0, 0, 0, 0, 1, 0, 2, 0, 1, 0, 2, 0, 2, 0, 1, 0, 0, 0, 16, 0, 0, 0});
  EXPECT_EQ(read_file("print_results"), "  Basin volumes in the unformatted file: mol_elf_ebas.sbf\n");
}

TEST_F(BasinFile, NoBasinsAndThreeAtoms) {
  partition p;
  p.general.natoms = 3;
  p.general.atoms.resize(3);
  // The basin vector still has three entries: nbas, not its size, decides how many basin records
  // are written.
  p.mgrid.nbas = 0;
  for (auto& g : p.mgrid.gr) g.code = 0;
  writesbf_bas(p.general, p.mgrid, p.qct, "empty_basins.sbf");
  const bytes b = file_bytes("empty_basins.sbf");
  // Three atoms give 3 * 8 = 24 bytes of empty records, no basin adds anything, and eight codes
  // take 16 bytes.
  ASSERT_EQ(b.size(), 100u + 24u + 16u);
  EXPECT_EQ(bytes(b.begin() + 92, b.begin() + 116), bytes(24, 0));
  EXPECT_EQ(bytes(b.begin() + 116, b.begin() + 120), le32(16));
}

TEST_F(BasinFile, WrittenPartitionIsReadBack) {
  partition p;
  writesbf_bas(p.general, p.mgrid, p.qct, "mol_elf_ebas.sbf");
  partition q;
  // The target starts with wrong values (no basins, code 7 everywhere), so the equalities below
  // can only come from the file.
  q.general.noquiet = true;
  q.mgrid.nbas = 0;
  q.qct.bas.clear();
  for (auto& g : q.mgrid.gr) g.code = 7;
  report_file report;
  report.open("run.pop");
  ::testing::internal::CaptureStdout();
  readsbf_ebas(q.general, q.mgrid, q.qct, report, test::call_io(q.general).screen(), "mol_elf_ebas.sbf");
  const std::string screen = ::testing::internal::GetCapturedStdout();
  report.close();
  EXPECT_EQ(q.mgrid.nbas, 2);
  ASSERT_EQ(q.qct.bas.size(), 3u);
  for (int i = 1; i <= 2; ++i) {
    SCOPED_TRACE(i);
    const basin &a = p.qct.bas[static_cast<std::size_t>(i)], &b = q.qct.bas[static_cast<std::size_t>(i)];
    EXPECT_EQ(a.name, b.name);
    EXPECT_EQ(a.vol, b.vol);
    EXPECT_EQ(a.xbas, b.xbas);
    EXPECT_EQ(a.ybas, b.ybas);
    EXPECT_EQ(a.zbas, b.zbas);
  }
  for (std::size_t n = 0; n < 8; ++n) EXPECT_EQ(q.mgrid.gr[n].code, p.mgrid.gr[n].code);
  // The file name is padded to a field of 40: 16 characters and 24 blanks. The report gets an
  // extra blank line after it, the screen does not.
  const std::string line = " Read unformatted file:  mol_elf_ebas.sbf" + std::string(24, ' ') + "\n";
  EXPECT_EQ(read_file("run.pop"), line + "\n");
  EXPECT_EQ(screen, line);
}

TEST_F(BasinFile, DensityBasinFileGivesAtomicCodes) {
  partition p;
  // With two atoms the two basins can serve as atomic basins.
  p.general.natoms = 2;
  p.general.atoms.resize(2);
  writesbf_bas(p.general, p.mgrid, p.qct, "mol_rho_rbas.sbf");
  partition q;
  q.general.natoms = 2;
  q.general.atoms.resize(2);
  report_file report;
  report.open("run.pop");
  readsbf_bas(q.general, q.mgrid, q.qct, report, test::call_io(q.general).screen(), "mol_rho_rbas.sbf");
  report.close();
  ASSERT_EQ(q.qct.bas_at.size(), 3u);
  EXPECT_EQ(q.qct.bas_at[2].name, "V(C1,H2)");
  for (std::size_t n = 0; n < 8; ++n) {
    // This reader stores into coder and bas_at, apart from the code and bas that readsbf_ebas
    // fills, so both partitions can be held at once.
    EXPECT_EQ(q.mgrid.gr[n].coder, p.mgrid.gr[n].code);
    EXPECT_EQ(q.mgrid.gr[n].code, p.mgrid.gr[n].code);  // untouched
  }
  EXPECT_EQ(read_file("run.pop"), "Read unformatted file:  mol_rho_rbas.sbf" + std::string(24, ' ') + "\n\n");

  // A file with more basins than atoms cannot give atomic codes.
  partition one_atom;
  EXPECT_THROW(readsbf_bas(one_atom.general, one_atom.mgrid, one_atom.qct, report, test::call_io(one_atom.general).screen(), "mol_rho_rbas.sbf"),
               input_error);
}

// Reading must refuse every damaged or mismatched file with the basin-file message and
// leave the run's partition unchanged.
TEST_F(BasinFile, DamagedFilesEndWithTheBasinFileMessage) {
  partition p;
  writesbf_bas(p.general, p.mgrid, p.qct, "good.sbf");
  const bytes good = file_bytes("good.sbf");
  partition bigger;
  // Makes a file that is consistent in itself, 2 * 2 * 3 = 12 codes, but does not fit the 2 x 2 x
  // 2 grid of the run.
  bigger.mgrid.npz = 3;
  bigger.mgrid.gr.resize(12);
  writesbf_bas(bigger.general, bigger.mgrid, bigger.qct, "bigger.sbf");
  partition two_atoms;
  two_atoms.general.natoms = 2;
  two_atoms.general.atoms.resize(2);
  writesbf_bas(two_atoms.general, two_atoms.mgrid, two_atoms.qct, "two_atoms.sbf");

  struct damage {
    const char* what;
    std::function<bytes()> make;
  };
  // Overwrites bytes in place and keeps the length, so each edited case differs from the good file
  // only in the chosen field; the patch has to fit inside the file.
  auto edit = [&](std::size_t off, bytes b) {
    bytes out = good;
    std::copy(b.begin(), b.end(), out.begin() + static_cast<long>(off));
    return out;
  };
  // Offsets follow the layout test: 4 is npx, 72 closes the box record, 76 opens the record with
  // natoms at 80 and nbas at 84, 104 is the index of basin 1, 220 opens the code record and 226 is
  // its second code. As signed numbers 0xFFFFFFF8 is -8 and the code bytes FF FF are -1.
  const damage cases[] = {
      {"truncated code record", [&] { return bytes(good.begin(), good.end() - 3); }},
      {"truncated after record 1", [&] { return bytes(good.begin(), good.begin() + 20); }},
      {"leading count changed", [&] { return edit(0, le32(13)); }},
      {"trailing count changed", [&] { return edit(72, le32(40)); }},
      {"code record claims 2 GB", [&] { return edit(220, le32(0x7FFFFFF0)); }},
      {"negative record count", [&] { return edit(76, le32(0xFFFFFFF8)); }},
      {"other grid size", [&] { return edit(4, le32(3)); }},
      {"other atom count", [&] { return edit(80, le32(2)); }},
      {"negative basin count", [&] { return edit(84, le32(0xFFFFFFFF)); }},
      {"basin index out of order", [&] { return edit(104, le32(5)); }},
      {"code above nbas", [&] { return edit(226, {3, 0}); }},
      {"negative code", [&] { return edit(226, {0xFF, 0xFF}); }},
      {"bytes after the code record", [&] { bytes b = good; b.push_back(0); return b; }},
      {"written on a larger grid", [&] { return file_bytes("bigger.sbf"); }},
      {"written for two atoms", [&] { return file_bytes("two_atoms.sbf"); }},
  };
  const std::string message = " ERROR BAD FORMAT FILE:bad.sbf\n IF RELEVANT, REMOVE KEYWORD bas:n\n";
  for (const damage& d : cases) {
    SCOPED_TRACE(d.what);
    put_bytes("bad.sbf", d.make());
    // A fresh partition per case, so that a value changed by one failed read cannot hide or cause
    // a failure in the next.
    partition q;
    report_file report;
    try {
      readsbf_ebas(q.general, q.mgrid, q.qct, report, test::call_io(q.general).screen(), "bad.sbf");
      ADD_FAILURE() << "accepted";
    } catch (const input_error& e) {
      EXPECT_EQ(std::string(e.text()), message);
      EXPECT_EQ(e.status(), exit_input);
    }
    // Some faults sit in the code record or after it, when the basins have already been read. The
    // reader therefore has to check the whole file before it stores anything in the run.
    EXPECT_EQ(q.mgrid.nbas, 2);
    EXPECT_EQ(q.general.natoms, 1);
    EXPECT_EQ(q.qct.bas[2].name, "V(C1,H2)");
    EXPECT_EQ(q.mgrid.gr[2].code, 2);
  }
}

TEST_F(BasinFile, EmptyAndMissingFiles) {
  partition q;  // quiet run: the fatal message still travels with the error
  report_file report;
  write_file("void.sbf", "");
  try {
    readsbf_ebas(q.general, q.mgrid, q.qct, report, test::call_io(q.general).screen(), "void.sbf");
    ADD_FAILURE() << "accepted";
  } catch (const input_error& e) {
    // An empty file gets its own wording, UNFORMATTED instead of FORMAT, but the same hint about
    // the keyword.
    EXPECT_EQ(std::string(e.text()), " ERROR BAD UNFORMATTED FILE:void.sbf\n IF RELEVANT, REMOVE KEYWORD bas:n\n");
  }
  const std::string missing = "a_basin_file_with_a_rather_long_name_of_50_chars.s";
  try {
    readsbf_ebas(q.general, q.mgrid, q.qct, report, test::call_io(q.general).screen(), missing);
    ADD_FAILURE() << "accepted";
  } catch (const input_error& e) {
    // The message shows at most 40 characters of the name, so this name of 50 loses its last ten.
    EXPECT_EQ(std::string(e.text()), " ERROR: requested file does not exist:" + missing.substr(0, 40) + "\n");
  }
  std::ostringstream notices;
  EXPECT_TRUE(error_file_exist("nothing.sbf", notices));
  EXPECT_FALSE(error_file_exist("void.sbf", notices));
  // The notice uses the same width of 40 but pads short names: 11 characters and 29 blanks. It
  // appears once, as the existing file adds no text.
  EXPECT_EQ(notices.str(), " ERROR: requested file does not exist:nothing.sbf" + std::string(29, ' ') + "\n");
  ::testing::internal::CaptureStdout();
  // Only the name is tested, not the disk: a name of blanks counts as missing, while "x" passes
  // although no such file was made here.
  EXPECT_TRUE(error_file_void("   ", test::call_io(general_record{}).screen()));
  EXPECT_FALSE(error_file_void("x", test::call_io(general_record{}).screen()));
  EXPECT_EQ(::testing::internal::GetCapturedStdout(), "ERROR: file" + std::string(21, ' ') + " missing.\n");
}

// The grid of a basin file is read from its first record only; anything else is "no grid".
TEST_F(BasinFile, GridOfTheFirstRecord) {
  partition p;
  p.mgrid.npx = 3;
  p.mgrid.gr.resize(12);
  writesbf_bas(p.general, p.mgrid, p.qct, "whole.sbf");
  std::array<std::int32_t, 3> n{};
  EXPECT_TRUE(read_sbf_grid("whole.sbf", n));
  EXPECT_EQ(n, (std::array<std::int32_t, 3>{3, 2, 2}));

  // Record 1 alone, 4 + 12 + 4 = 20 bytes, is enough for the grid; nothing after it is needed.
  bytes head = le32(12);
  for (std::uint32_t v : {5u, 6u, 7u, 12u}) {
    const bytes b = le32(v);
    head.insert(head.end(), b.begin(), b.end());
  }
  put_bytes("head.sbf", head);
  EXPECT_TRUE(read_sbf_grid("head.sbf", n));
  EXPECT_EQ(n, (std::array<std::int32_t, 3>{5, 6, 7}));

  // Byte 16 is the low byte of the closing count: 4 for the opening count plus 12 for the three
  // sizes.
  head[16] = 13;  // closing count differs
  put_bytes("misframed.sbf", head);
  put_bytes("short.sbf", bytes(head.begin(), head.begin() + 19));
  // Opening a FIFO for reading normally blocks until a writer appears. None does here, so a reader
  // that opened it first would hang the test instead of failing it.
  ASSERT_EQ(::mkfifo("pipe.sbf", 0600), 0);
  for (const char* name : {"misframed.sbf", "short.sbf", "missing.sbf", "pipe.sbf"}) {
    SCOPED_TRACE(name);
    EXPECT_FALSE(read_sbf_grid(name, n));
  }
  // The readers refuse a FIFO before opening it.
  report_file report;
  EXPECT_EQ(end_text([&] { readsbf_ebas(p.general, p.mgrid, p.qct, report, test::call_io(p.general).screen(), "pipe.sbf"); }),
            " ERROR: pipe.sbf is not a regular file\n");
}

TEST_F(BasinFile, CodesOutsideTheLayoutAreRefused) {
  partition p;
  // Codes are signed 16-bit numbers with a limit of 32767; 40000 would be read back as -25536. The
  // basin vector has only three entries, so the writer must refuse this count before it loops over
  // the basins.
  p.mgrid.nbas = 40000;
  EXPECT_THROW(writesbf_bas(p.general, p.mgrid, p.qct, "big.sbf"), fatal_error);
  partition q;
  q.mgrid.gr[3].code = 40000;
  EXPECT_THROW(writesbf_bas(q.general, q.mgrid, q.qct, "big.sbf"), fatal_error);
  // Both refusals come without leaving a partial file behind.
  EXPECT_FALSE(std::filesystem::exists("big.sbf"));
}

}  // namespace
}  // namespace quorvin
