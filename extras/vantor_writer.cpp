// The vantor basin-file writer.
#include "extras/vantor_writer.hpp"

#include <algorithm>

#include "numerics/formatted_io.hpp"
#include "report/output_file.hpp"
#include "report/sbf_records.hpp"
#include "state/errors.hpp"

namespace quorvin {

// The whole file is built in memory and handed over in one call at the end, so a refusal on the
// way leaves nothing written.
void write_vantor_sbf(const general_record& general, const mgrid_record& mgrid, const qct_record& qct,
                      const std::string& namefile, std::string_view file_type, console& screen) {
  // Casting the first factor makes the whole product 64-bit: 2000 x 2000 x 2000 nodes give
  // 8,000,000,000, which a 32-bit int cannot hold.
  const std::int64_t n = static_cast<std::int64_t>(mgrid.npx) * mgrid.npy * mgrid.npz;
  const bool values = file_type == "rho" || file_type == "elf";
  const bool basins = file_type == "bas";
  auto refuse = [&](const std::string& why) {
    fail(" ERROR: " + why + ": vantor file " + namefile + " not written\n");
  };
  sbf::bytes out;
  sbf::put_grid_records(out, general, mgrid);
  if (values) {
    if (static_cast<std::int64_t>(mgrid.grf.size()) < n) refuse("field values missing");
    // The values form a single record of 4 bytes per node, so the record limit bounds the grid
    // size.
    if (4 * n > sbf::max_record) refuse("grid too large");
    sbf::bytes r;
    r.reserve(static_cast<std::size_t>(4 * n));
    for (std::int64_t k = 0; k < n; ++k) sbf::put_f32(r, mgrid.grf[static_cast<std::size_t>(k)]);
    sbf::put_record(out, r);
  } else if (basins) {
    // The count written in record 3 must equal the number of nucleus records that follow, so it is
    // clamped to the atoms really held and a negative value becomes 0.
    const int natoms = std::min(std::max(general.natoms, 0), static_cast<int>(general.atoms.size()));
    const int nbas = std::max(mgrid.nbas, 0);
    sbf::bytes r;
    sbf::put_i32(r, natoms);
    sbf::put_i32(r, nbas);
    sbf::put_record(out, r);
    for (int i = 0; i < natoms; ++i) {
      const atom& a = general.atoms[static_cast<std::size_t>(i)];
      r.clear();
      sbf::put_i32(r, a.z);
      // The symbol is cut to 2 characters before it goes into its 4-byte field, which keeps every
      // nucleus record at 4 + 4 + 24 = 32 bytes.
      sbf::put_text(r, std::string_view(a.name).substr(0, std::min<std::size_t>(a.name.size(), 2)), 4);
      for (double v : {a.xat, a.yat, a.zat}) sbf::put_f64(r, v);
      sbf::put_record(out, r);
    }
    sbf::put_basin_records(out, qct, nbas);
    // The bounds are those of int16, the type of the stored codes.
    if (!sbf::put_code_record(out, mgrid, n, -32768, 32767, std::max(1, general.nbproc)))
      refuse("basin codes missing, outside -32768..32767 or too many");
  }
  write_output_file(namefile, std::string_view(reinterpret_cast<const char*>(out.data()), out.size()),
                    export_failure_texts());
  if (values) screen.always(fmt_list_line({static_cast<long long>(n), " Values Written."}));
  if (basins) screen.always(fmt_list_line({static_cast<long long>(n), " bas values written."}));
}

}  // namespace quorvin
