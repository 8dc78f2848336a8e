// Writer and readers of the binary basin file.
#include "report/basin_file.hpp"

#include <omp.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <functional>
#include <limits>
#include <vector>

#include "numerics/file_check.hpp"
#include "numerics/formatted_io.hpp"
#include "numerics/text.hpp"
#include "report/output_file.hpp"
#include "report/sbf_records.hpp"
#include "state/errors.hpp"

namespace quorvin {

namespace {

using sbf::max_record;
constexpr std::int64_t max_code = 32767;          // largest code of a 16-bit record
constexpr std::size_t name_bytes = 16;
// Payload of one basin record: 4 bytes of number, 16 of name and four 8-byte reals, 52 in all.
// With its two 4-byte length marks it takes the 60 bytes per basin counted in sbf_file_size.
constexpr std::size_t basin_record = 4 + name_bytes + 4 * 8;

using sbf::get_f64;
using sbf::get_i32;

std::string bad_format_text(const std::string& namefile) {
  return free_line("ERROR BAD FORMAT FILE:" + std::string(rtrim(namefile))) +
         free_line("IF RELEVANT, REMOVE KEYWORD bas:n");
}

[[noreturn]] void bad_format(const std::string& namefile) {
  fail_input(bad_format_text(namefile), namefile);
}

// Sequential reader of framed records over the bytes of a whole file. A record that is not
// there or not framed as asked ends the run with the bad-format message, or calls `refuse`
// when one is given (and then returns null).
class record_reader {
 public:
  // The reader keeps references to the bytes and the name, so both must outlive it; a temporary
  // must not be passed for either.
  record_reader(const std::vector<unsigned char>& bytes, const std::string& name,
                std::function<void()> refuse = {})
      : bytes_(bytes), name_(name), refuse_(std::move(refuse)) {}
  // The payload of the next record, which must hold exactly `size` bytes.
  const unsigned char* next(std::int64_t size) {
    const std::int64_t left = static_cast<std::int64_t>(bytes_.size()) - pos_;
    const unsigned char* p = bytes_.data() + pos_;
    // A record is its length, the payload and the length again. The remaining size is tested
    // first, since the two marks can be read only if all 8 + size bytes are there.
    if (left < 8 + size || get_i32(p) != size || get_i32(p + 4 + size) != size) {
      if (!refuse_) bad_format(name_);
      // With a handler the position stays where it was and the caller gets null, so it must check
      // its own flag before using the pointer.
      refuse_();
      return nullptr;
    }
    pos_ += 8 + size;
    return p + 4;
  }
  bool at_end() const { return pos_ == static_cast<std::int64_t>(bytes_.size()); }

 private:
  const std::vector<unsigned char>& bytes_;
  const std::string& name_;
  std::function<void()> refuse_;
  std::int64_t pos_ = 0;
};

// Everything a basin file holds, read and checked against the run.
struct sbf_contents {
  int natoms = 0, nbas = 0;
  std::vector<basin> basins;         // entries 1..nbas (index 0 unused)
  std::vector<std::int16_t> codes;   // one per node
};

std::vector<unsigned char> read_all(const std::string& namefile) {
  std::string text;
  switch (read_input_file(namefile, text)) {
    case read_status::ok: break;
    case read_status::not_regular: fail_input(not_regular_file_text(namefile), namefile);
    case read_status::missing: fail_input(error_file_exist_text(namefile), namefile);
    // The remaining failures, such as a file that cannot be read, share the bad-format message.
    default: bad_format(namefile);
  }
  return std::vector<unsigned char>(text.begin(), text.end());
}

// Follows the record order that writesbf_bas produces and checks each count before using it for a
// size or a loop. The caller's records are not touched, so nothing of a refused file reaches them.
sbf_contents read_sbf(const std::string& namefile, const general_record& general,
                      const mgrid_record& mgrid) {
  const std::vector<unsigned char> bytes = read_all(namefile);
  if (bytes.empty())
    fail_input(free_line("ERROR BAD UNFORMATTED FILE:" + std::string(rtrim(namefile))) +
                   free_line("IF RELEVANT, REMOVE KEYWORD bas:n"),
               namefile);
  record_reader rec(bytes, namefile);
  const unsigned char* p = rec.next(12);
  // The codes are stored by node position alone, so a file made for other grid dimensions cannot
  // be used even if its total number of nodes agrees.
  if (get_i32(p) != mgrid.npx || get_i32(p + 4) != mgrid.npy || get_i32(p + 8) != mgrid.npz)
    bad_format(namefile);
  // Only the framing of this 48-byte record is checked; its content is not compared with the grid
  // of the run.
  rec.next(48);
  p = rec.next(8);
  sbf_contents c;
  c.natoms = get_i32(p);
  c.nbas = get_i32(p + 4);
  if (c.natoms != general.natoms || c.nbas < 0 || c.nbas > max_code) bad_format(namefile);
  // The writer puts one empty record per atom, two length marks of zero, and these have to be
  // stepped over to reach the basins.
  for (int i = 0; i < c.natoms; ++i) rec.next(0);
  c.basins.resize(static_cast<std::size_t>(c.nbas) + 1);
  for (int i = 1; i <= c.nbas; ++i) {
    p = rec.next(static_cast<std::int64_t>(basin_record));
    // Basins must be numbered 1 to nbas in file order, because the node codes refer to them by
    // that number.
    if (get_i32(p) != i) bad_format(namefile);
    basin& b = c.basins[static_cast<std::size_t>(i)];
    b.name = std::string(rtrim(std::string_view(reinterpret_cast<const char*>(p + 4), name_bytes)));
    // The reals follow the number and the name: volume at byte 20 of the payload, then x, y and z
    // at 28, 36 and 44.
    const unsigned char* q = p + 4 + name_bytes;
    b.vol = get_f64(q);
    b.xbas = get_f64(q + 8);
    b.ybas = get_f64(q + 16);
    b.zbas = get_f64(q + 24);
  }
  const std::int64_t npxyz = static_cast<std::int64_t>(mgrid.npx) * mgrid.npy * mgrid.npz;
  if (2 * npxyz > max_record) bad_format(namefile);
  p = rec.next(2 * npxyz);
  // Bytes left after the code record mean that the file does not have the expected layout, even
  // though every record so far was well framed.
  if (!rec.at_end()) bad_format(namefile);
  c.codes.resize(static_cast<std::size_t>(npxyz));
  bool in_range = true;
  for (std::int64_t n = 0; n < npxyz; ++n) {
    // The low byte comes first: bytes 0x34 0x12 give 0x1234 = 4660. A stored value above 32767
    // turns negative here and fails the range test below.
    const auto code = static_cast<std::int16_t>(static_cast<std::uint16_t>(p[2 * n] | (p[2 * n + 1] << 8)));
    // Code 0 is accepted although the basins start at 1. The result is gathered over all nodes and
    // judged once after the loop.
    in_range = in_range && code >= 0 && code <= c.nbas;
    c.codes[static_cast<std::size_t>(n)] = code;
  }
  if (!in_range) bad_format(namefile);
  return c;
}

}  // namespace

// Looks only at the first record, so the grid size can be learned without loading the whole file.
// Every failure returns false and leaves counts as it was.
bool read_sbf_grid(const std::string& namefile, std::array<std::int32_t, 3>& counts) {
  const std::string name(rtrim(namefile));
  input_file file(name);
  if (!file.is_open()) return false;
  std::FILE* in = file.release_stream();
  if (!in) return false;
  // 20 bytes are the 12 of the three counts plus the two length marks.
  std::vector<unsigned char> head(20);
  const bool complete = std::fread(head.data(), 1, head.size(), in) == head.size();
  // release_stream hands the stream over to this function, which therefore closes it, before the
  // result of the read is judged.
  std::fclose(in);
  if (!complete) return false;
  bool framed = true;
  // The handler replaces the message that would end the run, so a file of another kind just gives
  // false.
  record_reader rec(head, name, [&framed] { framed = false; });
  const unsigned char* p = rec.next(12);
  if (!framed) return false;
  counts = {get_i32(p), get_i32(p + 4), get_i32(p + 8)};
  return true;
}

namespace {

// Reads the basin file `namefile`, which must exist.
sbf_contents open_sbf(const std::string& namefile, const general_record& general, const mgrid_record& mgrid) {
  return read_sbf(std::string(rtrim(namefile)), general, mgrid);
}

// Name, volume and position of the file's basins 1..nbas into `table` (nbas + 1 entries at least;
// the other members are kept), and the node codes into member `field` of the grid's nodes.
void store_sbf(const sbf_contents& c, std::vector<basin>& table, mgrid_record& mgrid,
               std::int32_t grid_point::*field) {
  for (int i = 1; i <= c.nbas; ++i) {
    basin& b = table[static_cast<std::size_t>(i)];
    const basin& f = c.basins[static_cast<std::size_t>(i)];
    b.name = f.name;
    b.vol = f.vol;
    b.xbas = f.xbas;
    b.ybas = f.ybas;
    b.zbas = f.zbas;
  }
  const std::size_t npxyz = c.codes.size();
  // The node array is only enlarged, so a grid that is already larger keeps its extra nodes, and
  // the other members of each node stay as they are.
  if (mgrid.gr.size() < npxyz) mgrid.gr.resize(npxyz);
  for (std::size_t n = 0; n < npxyz; ++n) mgrid.gr[n].*field = c.codes[n];
}

void report_read(report_file& report, console& screen, std::string_view layout, const std::string& namefile) {
  const std::string line = format(layout, {std::string_view(pad_field(namefile))});
  report.write(line);
  screen.say(line);
  report.write("\n");
}

}  // namespace

std::int64_t sbf_file_size(std::int64_t natoms, std::int64_t nbas, std::int64_t npxyz) {
  // 100 is the fixed part: framed records of 12, 48 and 8 bytes take 20 + 56 + 16 = 92, and the
  // marks of the code record add 8. Each atom adds its empty record of 8 bytes, each node 2 bytes.
  return 100 + 8 * natoms + 60 * nbas + 2 * npxyz;
}

// Builds the whole file in memory and writes it in one step at the end. The sizes and codes are
// checked before that, so a partition that does not fit ends the run without a file being written.
void writesbf_bas(const general_record& general, mgrid_record& mgrid, const qct_record& qct,
                  const std::string& namefile) {
  mgrid.npxyz = static_cast<std::int64_t>(mgrid.npx) * mgrid.npy * mgrid.npz;
  const std::int64_t npxyz = mgrid.npxyz;
  const std::string name(rtrim(namefile));
  if (mgrid.nbas < 0 || mgrid.nbas > max_code || 2 * npxyz > max_record)
    fail(" ERROR: the basin partition (" + std::to_string(mgrid.nbas) + " basins, " +
         std::to_string(npxyz) + " nodes) does not fit the basin file " + name + "\n");
  if (static_cast<std::int64_t>(mgrid.gr.size()) < npxyz)
    fail(" ERROR: basin codes missing: basin file " + name + " not written\n");

  std::vector<unsigned char> out;
  out.reserve(static_cast<std::size_t>(sbf_file_size(general.natoms, mgrid.nbas, npxyz)));
  sbf::put_grid_records(out, general, mgrid);
  std::vector<unsigned char> r;
  sbf::put_i32(r, general.natoms);
  sbf::put_i32(r, mgrid.nbas);
  sbf::put_record(out, r);
  for (int i = 0; i < general.natoms; ++i) sbf::put_record(out, {});
  sbf::put_basin_records(out, qct, mgrid.nbas);
  // Code record: every node's code as 16 bits (checked to fit).
  const int nthreads = omp_in_parallel() ? 1 : std::max(1, general.nbproc);
  if (!sbf::put_code_record(out, mgrid, npxyz, 0, max_code, nthreads))
    fail(" ERROR: basin codes outside 0..32767: basin file " + name + " not written\n");

  write_output_file(name, std::string_view(reinterpret_cast<const char*>(out.data()), out.size()), "basin file");
  append_print_results(format("(\"  Basin volumes in the unformatted file: \",a)", {std::string_view(name)}));
}

void readsbf_ebas(general_record& general, mgrid_record& mgrid, qct_record& qct, report_file& report,
                  console& screen, const std::string& namefile) {
  // The file is read and checked completely before general, mgrid and qct are changed.
  const sbf_contents c = open_sbf(namefile, general, mgrid);
  general.natoms = c.natoms;
  mgrid.nbas = c.nbas;
  // One entry more than the basins, because they are stored from index 1. The same holds for the
  // atomic table in readsbf_bas.
  qct.bas.resize(static_cast<std::size_t>(c.nbas) + 1);
  store_sbf(c, qct.bas, mgrid, &grid_point::code);
  report_read(report, screen, "(\" Read unformatted file: \",1x,a40)", namefile);
}

void readsbf_bas(const general_record& general, mgrid_record& mgrid, qct_record& qct,
                 report_file& report, console& screen, const std::string& namefile) {
  const sbf_contents c = open_sbf(namefile, general, mgrid);
  // The atomic codes index tables with one column per atom: one basin per atom only.
  if (c.nbas != general.natoms) bad_format(std::string(rtrim(namefile)));
  qct.bas_at.resize(static_cast<std::size_t>(std::max(general.natoms, 0)) + 1);
  // Atomic codes go into coder and leave code alone, so the nodes can carry both partitions at
  // once.
  store_sbf(c, qct.bas_at, mgrid, &grid_point::coder);
  report_read(report, screen, "(\"Read unformatted file: \",1x,a40)", namefile);
}

// Returns true when the name is blank, after printing the message; the run goes on, and the caller
// decides what follows. It does not test whether a named file exists.
bool error_file_void(const std::string& namefile, console& screen) {
  if (!rtrim(namefile).empty()) return false;
  screen.always(format("(\"ERROR: file\",1x,a20,\" missing.\")", {std::string_view(pad_field(namefile))}));
  return true;
}

}  // namespace quorvin
