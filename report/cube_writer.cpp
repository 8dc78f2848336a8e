// Gaussian cube writers: header through the layout module, value block through a
// dedicated 1pe13.5 formatter that fills large buffers in parallel.
#include "report/cube_writer.hpp"

#include <omp.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <limits>
#include <vector>

#include "numerics/formatted_io.hpp"
#include "numerics/text.hpp"
#include "numerics/parallel.hpp"
#include "report/output_file.hpp"
#include "report/report_file.hpp"
#include "state/errors.hpp"

namespace quorvin {

namespace {

constexpr int values_per_line = 6;
constexpr int value_width = 13;
// Six fields of 13 characters and the line end make 79 bytes. The file offsets in
// write_cube_values rest on this, so the width written by put_e13_5 must not change alone.
constexpr std::size_t line_bytes = values_per_line * value_width + 1;
// Lines formatted per block (about 320 kB of text): blocks are formatted and written in parallel.
constexpr std::int64_t lines_per_block = 4096;

// Writes `size` bytes at offset `at` of the file `fd`; false on a write error.
bool write_at(int fd, const char* data, std::size_t size, off_t at) {
  // pwrite may store only part of the data, so the loop continues with the rest at the advanced
  // offset.
  while (size > 0) {
    const ssize_t done = ::pwrite(fd, data, size, at);
    if (done < 0 && errno == EINTR) continue;
    // A result of zero also counts as failure, since retrying it could loop forever. It need not
    // set errno, which is why the caller falls back to EIO.
    if (done <= 0) return false;
    data += done;
    size -= static_cast<std::size_t>(done);
    at += done;
  }
  return true;
}

// Right-justifies `s` (at most 13 characters) in the 13 columns at `p`.
void put_right(char* p, const char* s, std::size_t len) {
  // len must not exceed 13: the subtraction is unsigned and would wrap to a huge fill length.
  std::memset(p, ' ', value_width - len);
  std::memcpy(p + (value_width - len), s, len);
}

// Threads for a node loop: the run's count, one when called inside a parallel region.
int loop_threads(const general_record& general) {
  // A cube written from inside a parallel loop stays on its calling thread instead of starting a
  // nested team.
  if (omp_in_parallel()) return 1;
  return std::max(1, general.nbproc);
}

enum class atom_column { atomic_number, charge };

// Lines 1 to 6 and the atom block of the shared cube layout.
std::string cube_header(const general_record& general, const mgrid_record& mgrid,
                        const std::string& title_line, atom_column column) {
  // The title goes in unchanged, so it must bring its own line end; otherwise "Grid" would run on
  // in the same line.
  std::string h = title_line;
  h += free_line("Grid");
  h += format("(i5,3f12.6)", {static_cast<long long>(general.natoms), general.xorigin,
                              general.yorigin, general.zorigin});
  h += format("(i5,3f12.6)", {static_cast<long long>(mgrid.npx), mgrid.sx[0], mgrid.sx[1], mgrid.sx[2]});
  h += format("(i5,3f12.6)", {static_cast<long long>(mgrid.npy), mgrid.sy[0], mgrid.sy[1], mgrid.sy[2]});
  h += format("(i5,3f12.6)", {static_cast<long long>(mgrid.npz), mgrid.sz[0], mgrid.sz[1], mgrid.sz[2]});
  // Bounds the loop by the atoms actually stored. The inner max comes before the cast, which would
  // turn a negative natoms into a huge count.
  const std::size_t nat = std::min<std::size_t>(static_cast<std::size_t>(std::max(general.natoms, 0)),
                                                general.atoms.size());
  for (std::size_t i = 0; i < nat; ++i) {
    const atom& a = general.atoms[i];
    // The second column is the only difference between the two atom blocks: the atomic number
    // again, or the atom's charge.
    const double second = column == atom_column::atomic_number ? static_cast<double>(a.z) : a.charge;
    h += format("(i5,4f12.5)", {static_cast<long long>(a.z), second, a.xat, a.yat, a.zat});
  }
  return h;
}

// Node count of the current grid (npx*npy*npz).
std::int64_t grid_nodes(const mgrid_record& mgrid) {
  // The first factor is widened before multiplying: a grid of 2000 nodes per side has
  // 8,000,000,000 nodes, beyond 32 bits. A negative count on any axis gives zero nodes.
  return static_cast<std::int64_t>(std::max(mgrid.npx, 0)) * std::max(mgrid.npy, 0) *
         std::max(mgrid.npz, 0);
}

// Writes header and values under a temporary name and gives the file its name when complete.
void write_cube_file(const std::string& namefile, const std::string& header, std::int64_t count,
                     const std::function<double(std::int64_t)>& value, int nthreads,
                     value_range* range = nullptr) {
  output_file out;
  // The header must be written before the values, because write_cube_values takes the current
  // stream position as the start of the value block. A failed value write goes to fail_write with
  // the errno it left, ahead of the commit.
  out.open(namefile, failure_texts("cube file"));
  out.write_or_fail(header);
  if (!write_cube_values(out.stream(), count, value, nthreads, range)) out.fail_write(errno);
  out.commit_or_fail();
}

// The basin code of node n, 0 for nodes without an entry.
inline std::int32_t node_code(const mgrid_record& mgrid, std::int64_t n) {
  return static_cast<std::size_t>(n) < mgrid.gr.size() ? mgrid.gr[static_cast<std::size_t>(n)].code : 0;
}

inline double node_field(const mgrid_record& mgrid, std::int64_t n) {
  return static_cast<std::size_t>(n) < mgrid.grf.size() ? mgrid.grf[static_cast<std::size_t>(n)] : 0.0;
}

// Synaptic order of the attractor of every basin code; codes without an attractor read 0.
struct synaptic_table {
  std::vector<int> order;
  int of(std::int32_t code) const {
    // Negative codes and codes past the table read 0, the same result as an attractor whose
    // synaptic order is 0.
    return code >= 0 && static_cast<std::size_t>(code) < order.size() ? order[static_cast<std::size_t>(code)] : 0;
  }
};

synaptic_table make_synaptic_table(const qct_record& qct) {
  synaptic_table t;
  t.order.reserve(qct.attractor.size());
  // The position in qct.attractor is the basin code, so the order must be kept and no entry
  // skipped.
  for (const auto& a : qct.attractor) t.order.push_back(a.synaptic);
  return t;
}

template <class T>
void write_field_cube_file(const general_record& general, const mgrid_record& mgrid, const std::string& namefile,
                           std::span<const T> f, value_range* range = nullptr) {
  // The length is checked before the file is opened, and it also makes the unchecked f[n] in the
  // value function valid for every node.
  const std::int64_t count = grid_nodes(mgrid);
  if (static_cast<std::int64_t>(f.size()) < count)
    fail(" ERROR: field of " + std::to_string(f.size()) + " values for a grid of " +
         std::to_string(count) + " nodes: cube file " + namefile + " not written\n");
  const std::string header =
      cube_header(general, mgrid, free_line(pad_field(namefile)), atom_column::atomic_number);
  write_cube_file(namefile, header, count,
                  [&](std::int64_t n) { return static_cast<double>(f[static_cast<std::size_t>(n)]); },
                  loop_threads(general), range);
}

template <class T>
void writecube_impl(const general_record& general, const mgrid_record& mgrid, report_file& report, console& screen,
                    const std::string& namefile, std::span<const T> f) {
  // Largest and smallest value, found while the values are written.
  value_range range;
  // The range is filled while the values are written, so it can be read only after this call.
  write_field_cube_file(general, mgrid, namefile, f, &range);
  const double fmax = range.max, fmin = range.min;
  const std::string written = free_line("Written cube file: " + pad_field(namefile));
  report.write(written);
  screen.say(written);
  report.write(format("(1x,'maxvalue: ',f35.5,1x,\"minvalue:\",f15.5)", {fmax, fmin}));
  append_print_results(format("('  3D- grid in the cube file: ',a)", {rtrim(namefile)}));
}

}  // namespace

void put_e13_5(char* p, double v) {
  // NaN and the infinities are handled first: to_chars would give them texts without an exponent,
  // and the search for 'e' below would return null.
  if (std::isnan(v)) return put_right(p, "NaN", 3);
  if (std::isinf(v)) return v > 0 ? put_right(p, "Infinity", 8) : put_right(p, "-Infinity", 9);
  char buf[32];
  // Five decimals normally give 11 characters, or 12 with a minus sign: -123456 becomes
  // "-1.23456E+05" behind one blank.
  auto res = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::scientific, 5);
  std::size_t len = static_cast<std::size_t>(res.ptr - buf);
  // buf holds [-]d.ddddde(+|-)dd[d]
  char* e = static_cast<char*>(std::memchr(buf, 'e', len));
  // Takes off the 'e' and the exponent's sign. "1.00000e+100" has length 12 with 'e' at index 7,
  // which leaves 12 - 7 - 2 = 3 digits.
  const std::size_t exp_digits = len - static_cast<std::size_t>(e - buf) - 2;
  if (exp_digits > 2) {
    // Three digits with a minus sign mean an exponent of -100 or lower. The value is printed as
    // zero, and a negative one loses its sign.
    if (e[1] == '-') return put_right(p, "0.00000E+00", 11);  // below 1e-99 in magnitude
    if (v < 0) {
      // With five decimals a negative value would fill all 13 columns and touch its neighbour.
      // Four decimals keep a blank in front, as in " -1.2346E+100"; a positive value has that
      // blank already.
      res = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::scientific, 4);
      len = static_cast<std::size_t>(res.ptr - buf);
      // The 'e' has moved with the shorter mantissa, so it is located again before it is replaced
      // by 'E'.
      e = static_cast<char*>(std::memchr(buf, 'e', len));
    }
  }
  *e = 'E';
  put_right(p, buf, len);
}

// `value` is called from several threads at once and in no fixed node order, so it must not change
// shared state. Node 0 is evaluated twice, once to seed the range.
bool write_cube_values(std::FILE* out, std::int64_t count,
                       const std::function<double(std::int64_t)>& value, int nthreads, value_range* range) {
  // Resets the caller's range first, so a grid without nodes or a failed write leaves the default
  // and not an older result.
  if (range) *range = {};
  if (count <= 0) return true;
  // The values go straight to their places in the file, after what the stream holds so far.
  if (std::fflush(out) != 0) return false;
  const int fd = ::fileno(out);
  // pwrite bypasses the stream's buffer, so the position is taken after the flush, when the header
  // is already in the file. A stream that cannot seek, such as a pipe, gives -1 and is refused.
  const off_t base = ::ftello(out);
  if (fd < 0 || base < 0) return false;
  // Both divisions round up, so a partial line or block counts as one. Eight values need 2 lines
  // and 1 block.
  const std::int64_t nlines = (count + values_per_line - 1) / values_per_line;
  const std::int64_t nblocks = (nlines + lines_per_block - 1) / lines_per_block;
  // Thirteen bytes per value plus one line end per line: 8 values take 8 * 13 + 2 = 106 bytes, a
  // full line of 79 and a short one of 27.
  const std::size_t total = static_cast<std::size_t>(count) * value_width + static_cast<std::size_t>(nlines);
  // The range of each block starts from the first value, as one pass from the first value would;
  // the blocks are then taken in order, so ties keep the earliest value.
  const double first = value(0);
  // Seeding with the first value also settles NaN: comparisons with NaN are false, so a NaN in
  // node 0 stays as both limits, while a later NaN is passed over.
  std::vector<value_range> block_range(static_cast<std::size_t>(nblocks), value_range{first, first});
  std::atomic<bool> written{true};
  std::atomic<int> write_error{0};  // errno of the first failed write of a block
  parallel_failure failure;
#pragma omp parallel num_threads(std::max(1, nthreads))
  {
    // Declared inside the parallel region but outside the loop, so each thread has its own buffer
    // and reuses it for all its blocks.
    std::vector<char> buffer;
#pragma omp for schedule(dynamic)
    // Blocks may finish in any order, since each one computes its own file offset and has its own
    // slot in block_range.
    for (std::int64_t b = 0; b < nblocks; ++b) {
      // An exception must not leave an OpenMP region, so the block's work runs through `failure`
      // and is followed by the rethrow after the region.
      failure.run([&] {
        // An OpenMP loop cannot be left early; after a failed write the remaining blocks are
        // passed over instead. A relaxed load is enough, as a late view of the flag only costs an
        // extra block.
        if (!written.load(std::memory_order_relaxed)) return;
        const std::int64_t first_line = b * lines_per_block;
        const std::int64_t last_line = std::min(nlines, first_line + lines_per_block);
        buffer.resize(static_cast<std::size_t>(lines_per_block) * line_bytes);
        value_range r{first, first};
        // Every full line is 79 bytes, so each line has a fixed place in the buffer and the file.
        char* p = buffer.data();
        for (std::int64_t line = first_line; line < last_line; ++line) {
          const std::int64_t v0 = line * values_per_line;
          // Only the last line of the file can be short; being last, it shifts no other line.
          const std::int64_t v1 = std::min(count, v0 + values_per_line);
          for (std::int64_t n = v0; n < v1; ++n, p += value_width) {
            const double v = value(n);
            if (v > r.max) r.max = v;
            if (v < r.min) r.min = v;
            put_e13_5(p, v);
          }
          *p++ = '\n';
        }
        block_range[static_cast<std::size_t>(b)] = r;
        // Every line before this block is full, so block 2 starts at 2 * 4096 * 79 = 647168 bytes
        // after base.
        const off_t at = base + static_cast<off_t>(first_line) * static_cast<off_t>(line_bytes);
        if (!write_at(fd, buffer.data(), static_cast<std::size_t>(p - buffer.data()), at)) {
          // The exchange succeeds only while the stored error is still 0, so the first failure is
          // kept. `none` is local because a failed exchange overwrites it.
          int none = 0;
          write_error.compare_exchange_strong(none, errno != 0 ? errno : EIO);
          written.store(false, std::memory_order_relaxed);
        }
      });
    }
  }
  // Comes before the write test, so an exception from a block takes precedence over a write error.
  failure.rethrow();
  if (!written.load()) {
    // errno belongs to each thread, so the value saved by a worker is copied to the calling
    // thread, where write_cube_file reads it.
    errno = write_error.load();
    return false;
  }
  // pwrite does not move the file position. Without this seek, anything written to the stream next
  // would start at base and overwrite the values.
  if (::fseeko(out, base + static_cast<off_t>(total), SEEK_SET) != 0) return false;
  if (range) {
    *range = {first, first};
    for (const value_range& r : block_range) {
      if (r.max > range->max) range->max = r.max;
      if (r.min < range->min) range->min = r.min;
    }
  }
  return true;
}

void write_field_cube(const general_record& general, const mgrid_record& mgrid, const std::string& namefile,
                      std::span<const float> f) {
  // Passes no range and writes nothing to the report or the screen, unlike the writecube
  // overloads.
  write_field_cube_file(general, mgrid, namefile, f);
}

void writecube(const general_record& general, const mgrid_record& mgrid, report_file& report, console& screen,
               const std::string& namefile, std::span<const double> f) {
  writecube_impl(general, mgrid, report, screen, namefile, f);
}

void writecube(const general_record& general, const mgrid_record& mgrid, report_file& report, console& screen,
               const std::string& namefile, std::span<const float> f) {
  writecube_impl(general, mgrid, report, screen, namefile, f);
}

void writecube_bas(const general_record& general, const mgrid_record& mgrid,
                   const std::string& namefile) {
  const std::string header =
      cube_header(general, mgrid, format("(a20)", {std::string_view("Molecule")}), atom_column::charge);
  // A node beyond the stored grid is written as code 0, so a short mgrid.gr does not stop the
  // file.
  write_cube_file(namefile, header, grid_nodes(mgrid),
                  [&](std::int64_t n) { return static_cast<double>(node_code(mgrid, n)); },
                  loop_threads(general));
}

void writecube_syn(const general_record& general, const mgrid_record& mgrid, const qct_record& qct,
                   report_file& report, const std::string& namefile) {
  // Built once before the parallel write; the value function then only reads it, so the threads
  // can share it.
  const synaptic_table syn = make_synaptic_table(qct);
  const std::int64_t count = grid_nodes(mgrid);
  const bool sign_classes = general.okmo || general.okdd;
  const std::string header =
      cube_header(general, mgrid, format("(a20)", {std::string_view("Molecule")}), atom_column::charge);
  write_cube_file(namefile, header, count,
                  [&](std::int64_t n) -> double {
                    // In these runs the class comes from the sign of the field, not from the
                    // basin: -0.3 and 0 give 1, and 0.2 gives 2. A node without a field value
                    // reads 0 and so falls in class 1.
                    if (sign_classes) return node_field(mgrid, n) <= 0.0 ? 1.0 : 2.0;
                    return syn.of(node_code(mgrid, n));
                  },
                  loop_threads(general));

  // Range of the attractors' synaptic orders over all nodes.
  int smax = std::numeric_limits<int>::min(), smin = std::numeric_limits<int>::max();
  const int nthreads = loop_threads(general);
#pragma omp parallel for num_threads(nthreads) schedule(static) reduction(max : smax) reduction(min : smin)
  for (std::int64_t n = 0; n < count; ++n) {
    const int s = syn.of(node_code(mgrid, n));
    smax = std::max(smax, s);
    smin = std::min(smin, s);
  }
  // Without nodes the starting values would still stand and would be printed as the range.
  if (count == 0) smax = smin = 0;
  report.write(format("(1x,'maxvalue: ',f35.5,1x,\"minvalue:\",f15.5)",
                      {static_cast<double>(smax), static_cast<double>(smin)}));
}

void writecube_bas_vmd(const general_record& general, const mgrid_record& mgrid,
                       const qct_record& qct, const std::string& namefile, int codesyn) {
  const synaptic_table syn = make_synaptic_table(qct);
  const bool sign_classes = general.okmo || general.okdd;
  const std::string header =
      cube_header(general, mgrid, format("(a20)", {std::string_view("Molecule")}), atom_column::charge);
  write_cube_file(namefile, header, grid_nodes(mgrid),
                  [&](std::int64_t n) -> double {
                    const double v = node_field(mgrid, n);
                    if (sign_classes) {
                      // codesyn selects a sign here: 1 keeps the negative values, 2 the positive
                      // ones, and any other number the whole field. For -0.3 the results are -0.3,
                      // 0 and -0.3.
                      if (codesyn == 1) return v < 0.0 ? v : 0.0;
                      if (codesyn == 2) return v > 0.0 ? v : 0.0;
                      return v;
                    }
                    // The field is kept where the node's synaptic order equals codesyn and is 0
                    // elsewhere. With codesyn 0 this also keeps nodes whose code has no attractor,
                    // because those read as order 0.
                    return syn.of(node_code(mgrid, n)) == codesyn ? v : 0.0;
                  },
                  loop_threads(general));
}

void writecube_field(const general_record& general, const mgrid_record& mgrid, const std::string& namefile,
                     const std::string& title_line) {
  const std::int64_t count = grid_nodes(mgrid);
  // A short field is refused before the file is opened, where node_field would have filled the gap
  // with zeros. The value function below relies on this test and indexes grf directly.
  if (static_cast<std::int64_t>(mgrid.grf.size()) < count)
    fail(" ERROR: the field grid is missing: cube file " + namefile + " not written\n");
  const std::string header = cube_header(general, mgrid, title_line, atom_column::charge);
  write_cube_file(namefile, header, count,
                  [&](std::int64_t n) { return static_cast<double>(mgrid.grf[static_cast<std::size_t>(n)]); },
                  loop_threads(general));
}

}  // namespace quorvin
