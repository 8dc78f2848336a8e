// The vantor layout, decoded record by record by a reader written for this test.
#include <gtest/gtest.h>

#include <bit>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <sstream>
#include <string>
#include <tuple>
#include <vector>

#include "extras/vantor_writer.hpp"
#include "numerics/formatted_io.hpp"
#include "support/test_support.hpp"

namespace quorvin {
namespace {

using payload = std::string;

// The payloads of a file of framed records; empty when a frame does not match.
std::vector<payload> records(const std::string& bytes) {
  std::vector<payload> out;
  std::size_t p = 0;
  // Little-endian sum of four bytes. The cast through unsigned char matters: a byte of 0x80 or
  // more would otherwise sign-extend and set the higher bits too.
  auto u32 = [&bytes](std::size_t at) {
    std::uint32_t v = 0;
    for (int k = 0; k < 4; ++k) v |= static_cast<std::uint32_t>(static_cast<unsigned char>(bytes[at + k])) << (8 * k);
    return v;
  };
  // A frame is a length, the payload and the same length again, so 8 bytes is the shortest one. A
  // 12-byte payload takes 20 bytes and moves p from 0 to 20.
  while (p + 8 <= bytes.size()) {
    const std::uint32_t n = u32(p);
    // The size test must stay first, because it keeps the read of the closing length inside the
    // string.
    if (p + 8 + n > bytes.size() || u32(p + 4 + n) != n) return {};
    out.push_back(bytes.substr(p + 4, n));
    p += 8 + n;
  }
  // One to seven bytes left after the last whole frame also count as a mismatch.
  if (p != bytes.size()) return {};
  return out;
}

template <class T>
T at(const payload& r, std::size_t offset) {
  // Copied rather than cast because fields may sit at unaligned offsets, such as the double at
  // byte 20 of a basin record. Nothing checks the range: offset plus the size of T must fit in the
  // payload.
  T v;
  std::memcpy(&v, r.data() + offset, sizeof v);  // the test machine is little-endian like the layout
  return v;
}

struct small_run {
  general_record g;
  mgrid_record m;
  qct_record q;
  small_run() {
    // Three different counts, 24 nodes in all, so that swapped axes would show.
    m.npx = 2, m.npy = 3, m.npz = 4;
    g.xmin = -1, g.xmax = 1, g.ymin = -2, g.ymax = 2, g.zmin = -3, g.zmax = 3.5;
    m.grf.resize(24);
    m.gr.resize(24);
    for (int n = 0; n < 24; ++n) {
      // Multiples of 0.25 from -1.0 to 4.75 are exact in a float, which lets the test compare them
      // with EXPECT_EQ.
      m.grf[static_cast<std::size_t>(n)] = 0.25f * static_cast<float>(n) - 1.0f;
      m.gr[static_cast<std::size_t>(n)].code = n % 3 - 1;  // -1, 0, 1
    }
    // The two ends of the signed 16-bit range, which must still be accepted.
    m.gr[5].code = 32767;
    m.gr[6].code = -32768;
    for (auto [z, name, x] : {std::tuple{8, "O", 0.5}, std::tuple{17, "Cl", -1.25}}) {
      atom a;
      a.z = z;
      a.name = name;
      a.xat = x;
      a.yat = 2 * x;
      a.zat = 3 * x;
      g.atoms.push_back(a);
    }
    g.natoms = 2;
    m.nbas = 2;
    // Basins count from 1: entry 0 is a filler, and nbas = 2 refers to entries 1 and 2.
    q.bas.resize(3);
    q.bas[1].name = "V(O1,Cl2)";
    q.bas[1].vol = 12.5;
    q.bas[2].name = "C(Cl2)";
    q.bas[2].xbas = -1.25;
  }
};

std::string write(const small_run& r, const std::string& type, const std::string& name = "out.sbf") {
  std::ostringstream out;
  console screen(out);
  write_vantor_sbf(r.g, r.m, r.q, name, type, screen);
  return out.str();
}

// A failed ASSERT in here ends only this helper, and the calling test goes on.
void check_grid_records(const std::vector<payload>& rec) {
  ASSERT_GE(rec.size(), 2u);
  ASSERT_EQ(rec[0].size(), 12u);
  EXPECT_EQ(at<std::int32_t>(rec[0], 0), 2);
  EXPECT_EQ(at<std::int32_t>(rec[0], 4), 3);
  EXPECT_EQ(at<std::int32_t>(rec[0], 8), 4);
  ASSERT_EQ(rec[1].size(), 48u);
  const double box[6] = {-1, 1, -2, 2, -3, 3.5};
  for (int k = 0; k < 6; ++k) EXPECT_EQ(at<double>(rec[1], 8 * static_cast<std::size_t>(k)), box[k]);
}

TEST(VantorWriter, FieldValues) {
  test::scratch_dir dir;
  small_run r;
  EXPECT_EQ(write(r, "elf"), fmt_list_line({24, " Values Written."}));
  const std::vector<payload> rec = records(test::read_file("out.sbf"));
  ASSERT_EQ(rec.size(), 3u);
  check_grid_records(rec);
  ASSERT_EQ(rec[2].size(), 96u);
  for (std::size_t n = 0; n < 24; ++n) EXPECT_EQ(at<float>(rec[2], 4 * n), r.m.grf[n]);
}

TEST(VantorWriter, BasinPartition) {
  test::scratch_dir dir;
  small_run r;
  EXPECT_EQ(write(r, "bas"), fmt_list_line({24, " bas values written."}));
  const std::vector<payload> rec = records(test::read_file("out.sbf"));
  // Grid counts and box, one record of group counts, two atoms, two basins, and the node codes.
  ASSERT_EQ(rec.size(), 2u + 1u + 2u + 2u + 1u);
  check_grid_records(rec);
  EXPECT_EQ(rec[2].size(), 8u);
  EXPECT_EQ(at<std::int32_t>(rec[2], 0), 2);
  EXPECT_EQ(at<std::int32_t>(rec[2], 4), 2);
  for (std::size_t a = 0; a < 2; ++a) {
    const payload& p = rec[3 + a];
    // 4 bytes of atomic number, 4 of blank-padded name and three 8-byte coordinates.
    ASSERT_EQ(p.size(), 32u);
    EXPECT_EQ(at<std::int32_t>(p, 0), r.g.atoms[a].z);
    EXPECT_EQ(p.substr(4, 4), a == 0 ? "O   " : "Cl  ");
    EXPECT_EQ(at<double>(p, 8), r.g.atoms[a].xat);
    EXPECT_EQ(at<double>(p, 24), r.g.atoms[a].zat);
  }
  // 4 bytes of basin number, 16 of padded name, the volume at byte 20 and x at byte 28.
  ASSERT_EQ(rec[5].size(), 52u);
  EXPECT_EQ(at<std::int32_t>(rec[5], 0), 1);
  EXPECT_EQ(rec[5].substr(4, 16), "V(O1,Cl2)       ");
  EXPECT_EQ(at<double>(rec[5], 20), 12.5);
  EXPECT_EQ(at<std::int32_t>(rec[6], 0), 2);
  EXPECT_EQ(at<double>(rec[6], 28), -1.25);
  ASSERT_EQ(rec[7].size(), 48u);
  for (std::size_t n = 0; n < 24; ++n) EXPECT_EQ(at<std::int16_t>(rec[7], 2 * n), r.m.gr[n].code) << n;
}

TEST(VantorWriter, OtherTypesEmptyGroupsAndRefusals) {
  test::scratch_dir dir;
  small_run r;
  EXPECT_EQ(write(r, "RHO"), "");  // the type is compared exactly
  std::vector<payload> rec = records(test::read_file("out.sbf"));
  // An unknown type still gets the two grid records, but no values and no screen line.
  EXPECT_EQ(rec.size(), 2u);
  check_grid_records(rec);

  small_run empty;
  empty.g.natoms = 0;
  empty.g.atoms.clear();
  // q.bas keeps its three entries, so this also checks that nbas, not the vector's size, sets how
  // many basin records are written.
  empty.m.nbas = 0;
  write(empty, "bas");
  rec = records(test::read_file("out.sbf"));
  ASSERT_EQ(rec.size(), 4u);
  EXPECT_EQ(at<std::int32_t>(rec[2], 0), 0);
  EXPECT_EQ(at<std::int32_t>(rec[2], 4), 0);

  // A code beyond 16 bits: refused, and the file written before stays as it was.
  const std::string before = test::read_file("out.sbf");
  small_run wide;
  wide.m.gr[3].code = 40000;
  // rfind with position 0 is a prefix test, so the rest of the message stays free.
  EXPECT_EQ(test::end_text([&] { write(wide, "bas"); }).rfind(" ERROR: basin codes", 0), 0u);
  EXPECT_EQ(test::read_file("out.sbf"), before);
  // A folder that does not exist: the run ends with the file's name, nothing is left behind.
  EXPECT_EQ(test::end_text([&] { write(r, "rho", "missing/out.sbf"); }), " ERROR: cannot write the file missing/out.sbf\n");
  // The one entry is out.sbf from the earlier writes.
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.path()), std::filesystem::directory_iterator()), 1);
}

}  // namespace
}  // namespace quorvin
