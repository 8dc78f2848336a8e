#pragma once
// Sequential binary records of the basin files: each payload framed by its 4-byte little-endian
// byte count before and after; integers little-endian two's complement, reals IEEE 754
// little-endian, texts blank-padded bytes. The record groups that the run's own basin file and the
// vantor layout share are built here once.

#include <cstdint>
#include <string_view>
#include <vector>

#include "state/general.hpp"
#include "state/mgrid.hpp"
#include "state/qct.hpp"

namespace quorvin::sbf {

using bytes = std::vector<unsigned char>;

// Largest payload of one record (the frame count is a signed 32-bit integer).
inline constexpr std::int64_t max_record = 2147483639;

void put_i32(bytes& b, std::int32_t v);
void put_f32(bytes& b, float v);
void put_f64(bytes& b, double v);
// `s` blank-padded (or cut) to `width` bytes.
void put_text(bytes& b, std::string_view s, std::size_t width);
// The integer and the real stored at p (the unpacking of put_i32 and put_f64).
std::int32_t get_i32(const unsigned char* p);
double get_f64(const unsigned char* p);
// Appends `payload` as one framed record.
void put_record(bytes& out, const bytes& payload);

// Records 1 and 2 of both layouts: npx, npy, npz (int32); xmin, xmax, ymin, ymax, zmin, zmax
// (float64) of `general`.
void put_grid_records(bytes& out, const general_record& general, const mgrid_record& mgrid);

// One record per basin b = 1..nbas: b (int32), name (16 bytes), vol, xbas, ybas, zbas (float64);
// a basin missing from qct.bas is written as a blank record of zeros.
void put_basin_records(bytes& out, const qct_record& qct, int nbas);

// The code record: the basin code of nodes 0..npxyz-1 as int16. False (out unchanged) when a code
// lies outside lo..hi or the record would exceed max_record; built on `threads` threads.
bool put_code_record(bytes& out, const mgrid_record& mgrid, std::int64_t npxyz, std::int32_t lo, std::int32_t hi,
                     int threads);

}  // namespace quorvin::sbf
