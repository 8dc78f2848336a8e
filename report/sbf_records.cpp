// Record builders of the basin files.
#include "report/sbf_records.hpp"

#include <bit>

namespace quorvin::sbf {

// Appends integers, reals and texts byte by byte to a growing vector, so the layout does not
// depend on the byte order of the machine. The builders of grid, basin and code records collect
// their fields in a payload first and hand it to put_record, which frames it with its length. The
// readers reverse the integer and double packing from a raw pointer.
void put_i32(bytes& b, std::int32_t v) {
  const auto u = static_cast<std::uint32_t>(v);
  for (int k = 0; k < 4; ++k) b.push_back(static_cast<unsigned char>(u >> (8 * k)));
}

void put_f32(bytes& b, float v) { put_i32(b, std::bit_cast<std::int32_t>(v)); }

void put_f64(bytes& b, double v) {
  const auto u = std::bit_cast<std::uint64_t>(v);
  for (int k = 0; k < 8; ++k) b.push_back(static_cast<unsigned char>(u >> (8 * k)));
}

// Four bytes must be readable at p. They are joined in an unsigned value, so that a high byte of
// 0x80 or more is not shifted into a sign bit.
std::int32_t get_i32(const unsigned char* p) {
  std::uint32_t u = 0;
  for (int k = 0; k < 4; ++k) u |= static_cast<std::uint32_t>(p[k]) << (8 * k);
  return static_cast<std::int32_t>(u);
}

double get_f64(const unsigned char* p) {
  std::uint64_t u = 0;
  for (int k = 0; k < 8; ++k) u |= static_cast<std::uint64_t>(p[k]) << (8 * k);
  return std::bit_cast<double>(u);
}

void put_text(bytes& b, std::string_view s, std::size_t width) {
  for (std::size_t k = 0; k < width; ++k) b.push_back(static_cast<unsigned char>(k < s.size() ? s[k] : ' '));
}

// A payload of 12 bytes grows `out` by 20. The size is cast to 32 bits unchecked, so the caller
// keeps it within max_record.
void put_record(bytes& out, const bytes& payload) {
  put_i32(out, static_cast<std::int32_t>(payload.size()));
  out.insert(out.end(), payload.begin(), payload.end());
  put_i32(out, static_cast<std::int32_t>(payload.size()));
}

void put_grid_records(bytes& out, const general_record& general, const mgrid_record& mgrid) {
  bytes r;
  put_i32(r, mgrid.npx);
  put_i32(r, mgrid.npy);
  put_i32(r, mgrid.npz);
  put_record(out, r);
  r.clear();
  for (double v : {general.xmin, general.xmax, general.ymin, general.ymax, general.zmin, general.zmax}) put_f64(r, v);
  put_record(out, r);
}

void put_basin_records(bytes& out, const qct_record& qct, int nbas) {
  bytes r;
  for (int i = 1; i <= nbas; ++i) {
    // qct.bas is used from index 1.
    const basin b = static_cast<std::size_t>(i) < qct.bas.size() ? qct.bas[static_cast<std::size_t>(i)] : basin{};
    r.clear();
    put_i32(r, i);
    put_text(r, b.name, 16);
    for (double v : {b.vol, b.xbas, b.ybas, b.zbas}) put_f64(r, v);
    put_record(out, r);
  }
}

bool put_code_record(bytes& out, const mgrid_record& mgrid, std::int64_t npxyz, std::int32_t lo, std::int32_t hi,
                     int threads) {
  if (npxyz < 0 || 2 * npxyz > max_record || static_cast<std::int64_t>(mgrid.gr.size()) < npxyz) return false;
  bytes payload(static_cast<std::size_t>(2 * npxyz));
  bool fits = true;
#pragma omp parallel for num_threads(threads) schedule(static) reduction(&& : fits)
  // Each n writes its own two bytes, so the threads share nothing but the reduced flag.
  for (std::int64_t n = 0; n < npxyz; ++n) {
    const std::int32_t code = mgrid.gr[static_cast<std::size_t>(n)].code;
    fits = fits && code >= lo && code <= hi;
    // Code -1 becomes 0xffff, stored as ff ff.
    const auto u = static_cast<std::uint16_t>(code);
    payload[static_cast<std::size_t>(2 * n)] = static_cast<unsigned char>(u & 0xff);
    payload[static_cast<std::size_t>(2 * n + 1)] = static_cast<unsigned char>(u >> 8);
  }
  if (!fits) return false;
  put_record(out, payload);
  return true;
}

}  // namespace quorvin::sbf
