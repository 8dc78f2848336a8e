// Fortran-style edit descriptors, list-directed output and number parsing.
// Output reproduces gfortran 12 byte for byte: digits come from std::to_chars,
// which rounds the exact binary value to nearest with ties to even as the C
// library that gfortran calls does; the choice between fixed and exponent form
// of G editing repeats gfortran's floating-point boundary tests.
#include "numerics/formatted_io.hpp"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstring>
#include <limits>
#include <stdexcept>
#include <system_error>

#include "numerics/text.hpp"

namespace quorvin {

namespace {

// Bound on widths, counts and positions inside a layout, and on the number of
// descriptor executions one layout pass may expand to.
constexpr int max_count = 1000000;
constexpr long long max_expansion = 10000000;

[[noreturn]] void throw_arg(const std::string& what) { throw std::invalid_argument(what); }

// ---- digit generation -------------------------------------------------------

// The nsig correctly rounded significant digits of a finite a > 0 into buf (nsig + 16
// characters at least), without a point; returns the exponent E of d.ddd x 10^E.
[[gnu::always_inline]] inline int scientific_digits(double a, int nsig, char* buf, std::size_t cap) {
  auto r = std::to_chars(buf, buf + cap, a, std::chars_format::scientific, nsig - 1);
  // to_chars wrote D[.DDD]e+XX: close the gap of the point.
  const char* e = buf + (nsig == 1 ? 1 : nsig + 1);
  if (nsig > 1) std::memmove(buf + 1, buf + 2, static_cast<std::size_t>(nsig - 1));
  int sign = e[1] == '-' ? -1 : 1;
  int v = 0;
  for (const char* p = e + 2; p < r.ptr; ++p) v = v * 10 + (*p - '0');
  return sign * v;
}

// Correctly rounded significant digits of a finite a > 0: nsig digits and the
// exponent E of d.ddd x 10^E.
class sci_digits {
 public:
  sci_digits(double a, int nsig) {
    if (nsig <= 15 && a >= std::numeric_limits<double>::min() && from_shortest(a, nsig)) return;
    const std::size_t cap = static_cast<std::size_t>(nsig) + 16;
    char* buf = small_;
    if (cap > sizeof small_) {
      big_.resize(cap);
      buf = big_.data();
    }
    exp10_ = scientific_digits(a, nsig, buf, cap);
    digits_ = buf;
  }
  const char* digits() const { return digits_; }
  int exp10() const { return exp10_; }

 private:
  // Fast path: the shortest digits that read back as a (Ryu) rounded to nsig
  // digits. No rounding boundary of nsig digits can lie strictly between a
  // and its shortest form (it would be a shorter or closer candidate), so
  // this equals rounding the exact value, except when the shortest form ends
  // exactly on the boundary (digit nsig+1 is its last digit and a 5): then
  // false, and the exact conversion decides. A shorter form padded with
  // zeros is exact because half a unit of the 15th digit exceeds half the
  // spacing of normal doubles (hence nsig <= 15 and no subnormals).
  bool from_shortest(double a, int nsig) {
    char tmp[32];
    auto r = std::to_chars(tmp, tmp + sizeof tmp, a, std::chars_format::scientific);
    char* e = tmp + 1;
    int len = 1;
    if (*e == '.') {
      ++e;
      while (*e != 'e') ++e;
      len = static_cast<int>(e - tmp) - 1;
    }
    // Digits of the shortest form without its point.
    char dig[24];
    dig[0] = tmp[0];
    for (int j = 1; j < len; ++j) dig[j] = tmp[j + 1];
    int sign = e[1] == '-' ? -1 : 1;
    int v = 0;
    for (const char* p = e + 2; p < r.ptr; ++p) v = v * 10 + (*p - '0');
    int ex = sign * v;
    if (len > nsig) {
      if (len == nsig + 1 && dig[nsig] == '5') return false;
      if (dig[nsig] >= '5') {
        int j = nsig - 1;
        while (j >= 0 && dig[j] == '9') dig[j--] = '0';
        if (j < 0) {
          dig[0] = '1';
          ++ex;
        } else {
          ++dig[j];
        }
      }
    } else {
      for (int j = len; j < nsig; ++j) dig[j] = '0';
    }
    std::memcpy(small_, dig, static_cast<std::size_t>(nsig));
    digits_ = small_;
    exp10_ = ex;
    return true;
  }

  char small_[64];
  std::string big_;
  const char* digits_ = nullptr;
  int exp10_ = 0;
};

// Decimal digits of round(a * 10^p) for finite a >= 0 (ties to even on the
// exact value), without leading zeros (empty for 0).
void fixed_digits(double a, int p, std::string& out) {
  out.clear();
  if (a == 0) return;
  if (p >= 0) {
    const std::size_t cap = 330 + static_cast<std::size_t>(p);
    out.resize(cap);
    auto r = std::to_chars(out.data(), out.data() + cap, a, std::chars_format::fixed, p);
    out.resize(static_cast<std::size_t>(r.ptr - out.data()));
    out.erase(std::remove(out.begin(), out.end(), '.'), out.end());
  } else {
    // Rounding left of the units: take the exact expansion (every double has
    // at most 1074 fraction digits) and round it by hand.
    std::string ex(1500, '\0');
    auto r = std::to_chars(ex.data(), ex.data() + ex.size(), a, std::chars_format::fixed, 1080);
    ex.resize(static_cast<std::size_t>(r.ptr - ex.data()));
    const std::size_t point = ex.find('.');
    std::string ip = ex.substr(0, point);
    const std::string frac = ex.substr(point + 1);
    const std::size_t q = static_cast<std::size_t>(-p);
    if (ip.size() < q + 1) ip.insert(0, q + 1 - ip.size(), '0');
    const std::size_t keep = ip.size() - q;
    const char first = ip[keep];
    bool rest_nonzero = frac.find_first_not_of('0') != std::string::npos;
    for (std::size_t j = keep + 1; j < ip.size() && !rest_nonzero; ++j) rest_nonzero = ip[j] != '0';
    out = ip.substr(0, keep);
    const bool odd = ((out.back() - '0') & 1) != 0;
    const bool up = first > '5' || (first == '5' && (rest_nonzero || odd));
    if (up) {
      std::size_t j = out.size();
      while (j > 0 && out[j - 1] == '9') out[--j] = '0';
      if (j == 0) out.insert(out.begin(), '1');
      else ++out[j - 1];
    }
  }
  const std::size_t nz = out.find_first_not_of('0');
  out.erase(0, nz == std::string::npos ? out.size() : nz);
}

// ---- numbers wider than their fields ----------------------------------------
//
// Where a value does not fit its field, Fortran fills the field with asterisks and the value is
// lost. It is written in full instead: a blank (which keeps it apart from the column before),
// then the exponent form d.ddd...E<exponent> (D for D editing; the exponent without plus sign or
// leading zeros; always with its decimal point, without which a Fortran F field would scale the
// digits) in the same width, with as many significant digits as the width holds, at most those
// the field would have shown and never fewer than four (or than the value has). Only where even
// that does not fit is the field widened: a blank, then the value as its descriptor writes it at
// its own width.

constexpr int overflow_least_digits = 4;
constexpr int overflow_most_digits = 17;  // a double holds no more

// Characters of the decimal exponent e, its sign included.
int exponent_length(int e) {
  int n = e < 0 ? 2 : 1;
  for (int a = e < 0 ? -e : e; a >= 10; a /= 10) ++n;
  return n;
}

// x * 10^shift in exponent form after a blank, right-aligned in w columns (w = 0: at its own
// width with `digits` significant digits); false, with nothing written, when w columns cannot hold
// it with the digits it needs.
[[gnu::cold]] bool put_exponent_form(std::string& out, double x, int w, int digits, int shift, char letter) {
  const bool neg = std::signbit(x);
  const double a = std::fabs(x);
  const int most = a == 0 ? 1 : std::clamp(digits, 1, overflow_most_digits);
  char dig[overflow_most_digits + 16];
  int least = most, e = 0;
  if (w > 0 && a != 0) {
    e = scientific_digits(a, most, dig, sizeof dig);
    int own = most;
    while (own > 1 && dig[own - 1] == '0') --own;
    least = std::min(own, overflow_least_digits);
  }
  for (int n = most; n >= least; --n) {
    if (a != 0) {
      e = scientific_digits(a, n, dig, sizeof dig) + shift;
    } else {
      dig[0] = '0';
    }
    const int len = 1 + (neg ? 1 : 0) + n + 2 + exponent_length(e);
    if (w > 0 && len > w) continue;
    out.append(static_cast<std::size_t>(w > 0 ? w - len + 1 : 1), ' ');
    if (neg) out.push_back('-');
    out.push_back(dig[0]);
    out.push_back('.');
    out.append(dig + 1, static_cast<std::size_t>(n - 1));
    out.push_back(letter);
    char buf[16];
    out.append(buf, static_cast<std::size_t>(std::to_chars(buf, buf + sizeof buf, e).ptr - buf));
    return true;
  }
  return false;
}

// A real of an E, ES, D or G field (w columns, `digits` significant digits) that the field
// cannot hold.
[[gnu::cold]] void put_real_overflow(std::string& out, double x, int w, int digits, char letter) {
  if (!put_exponent_form(out, x, w, digits, 0, letter)) put_exponent_form(out, x, 0, digits, 0, letter);
}

// ---- field writers (append to out) ------------------------------------------

// Infinity and NaN as gfortran writes them in a real field of width w (0:
// minimal width); a field too narrow for the word is widened.
void put_infnan(std::string& out, double x, int w) {
  const bool nan = std::isnan(x);
  const bool neg = !nan && std::signbit(x);
  int nb = w;
  if (nb == 0) nb = nan ? 3 : (neg ? 4 : 3);
  if (nb < 3 || (neg && nb == 3)) {
    out += nan ? " NaN" : (neg ? " -Inf" : " Inf");
    return;
  }
  std::string_view word = nan ? "NaN" : (nb > (neg ? 8 : 7) ? "Infinity" : "Inf");
  const int len = static_cast<int>(word.size()) + (neg ? 1 : 0);
  out.append(static_cast<std::size_t>(nb - len), ' ');
  if (neg) out.push_back('-');
  out.append(word);
}

// An integer that outgrows its field is written after a blank at its own width.
void put_i(std::string& out, long long n, int w, int m) {
  if (w < 0) throw_arg("integer field width below 0");
  if (m > w && w > 0) throw_arg("minimum digits exceed the integer field width");
  const unsigned long long u =
      n < 0 ? 0ULL - static_cast<unsigned long long>(n) : static_cast<unsigned long long>(n);
  char digs[24];
  int nd = 0;
  if (!(u == 0 && m == 0)) nd = static_cast<int>(std::to_chars(digs, digs + 24, u).ptr - digs);
  const int ndig = std::max(nd, m);
  const int len = (n < 0 ? 1 : 0) + ndig;
  if (w > 0 && len > w) out.push_back(' ');
  else if (w > 0) out.append(static_cast<std::size_t>(w - len), ' ');
  if (n < 0) out.push_back('-');
  out.append(static_cast<std::size_t>(ndig - nd), '0');
  out.append(digs, static_cast<std::size_t>(nd));
}

// fw.d with scale factor k; w = 0: minimal width. False, with nothing written, when the field
// cannot hold the value (`digits` is then the count of digits it would have shown).
bool put_f_in_field(std::string& out, double x, int w, int d, int k, int& digits) {
  if (w < 0 || d < 0) throw_arg("bad width or decimals for f editing");
  if (!std::isfinite(x)) {
    put_infnan(out, x, w);
    return true;
  }
  const bool neg = std::signbit(x);
  std::string dg;
  char small[96];
  const double a = std::fabs(x);
  const char* digs;
  int n;
  const int p = d + k;
  if (a == 0) {
    digs = "";
    n = 0;
  } else if (p >= 0 && p <= 40 && a < 1e40) {
    auto r = std::to_chars(small, small + sizeof small, a, std::chars_format::fixed, p);
    char* q = small;
    for (char* s = small; s < r.ptr; ++s)
      if (*s != '.') *q++ = *s;
    char* s = small;
    while (s < q && *s == '0') ++s;
    digs = s;
    n = static_cast<int>(q - s);
  } else {
    fixed_digits(a, p, dg);
    digs = dg.data();
    n = static_cast<int>(dg.size());
  }
  // digs = round(|x| 10^(d+k)); the field shows digs x 10^-d.
  const int ni = std::max(0, n - d);
  const bool zero_int = ni == 0;
  int len = (neg ? 1 : 0) + ni + 1 + d;
  bool zero = zero_int && d == 0;  // "0." needs its zero
  if (zero) ++len;
  if (w > 0) {
    if (len > w) {
      digits = std::max(n, 1);
      return false;
    }
    if (zero_int && !zero && len < w) {
      zero = true;
      ++len;
    }
    out.append(static_cast<std::size_t>(w - len), ' ');
  }
  if (neg) out.push_back('-');
  if (zero) out.push_back('0');
  out.append(digs, static_cast<std::size_t>(ni));
  out.push_back('.');
  const int fz = d - (n - ni);  // zeros between the point and the digits
  out.append(static_cast<std::size_t>(fz), '0');
  out.append(digs + ni, static_cast<std::size_t>(n - ni));
  return true;
}

// fw.d with scale factor k; w = 0: minimal width. A value too wide for the field is written in
// exponent form, or the field widened (see above).
void put_f(std::string& out, double x, int w, int d, int k) {
  int digits = 0;
  if (put_f_in_field(out, x, w, d, k, digits)) return;
  if (put_exponent_form(out, x, w, digits, k, 'E')) return;
  out.push_back(' ');
  put_f_in_field(out, x, 0, d, k, digits);
}

// ew.d[ee] / dw.d with scale factor k (es: k = 1). edig: 0 default exponent,
// -1 minimal digits (e0), > 0 that many digits.
void put_e(std::string& out, double x, int w, int d, int k, int edig, char letter) {
  if (w <= 0 || d < 0) throw_arg("bad width or digits for e editing");
  if (!(k > -d && k < d + 2)) throw_arg("scale factor out of range for e editing");
  if (!std::isfinite(x)) {
    put_infnan(out, x, w);
    return;
  }
  const bool neg = std::signbit(x);
  const double a = std::fabs(x);
  const int nsig = k <= 0 ? d + k : d + 1;
  std::optional<sci_digits> sd;
  int pexp = 0;
  if (a != 0) {
    sd.emplace(a, nsig);
    pexp = sd->exp10() + 1 - k;
  }
  char ebuf[24];
  int elen = 0;
  const int ae = std::abs(pexp);
  if (edig == 0) {
    if (ae <= 99) {
      ebuf[elen++] = letter;
      ebuf[elen++] = pexp < 0 ? '-' : '+';
      ebuf[elen++] = static_cast<char>('0' + ae / 10);
      ebuf[elen++] = static_cast<char>('0' + ae % 10);
    } else if (ae <= 999) {
      ebuf[elen++] = pexp < 0 ? '-' : '+';
      ebuf[elen++] = static_cast<char>('0' + ae / 100);
      ebuf[elen++] = static_cast<char>('0' + ae / 10 % 10);
      ebuf[elen++] = static_cast<char>('0' + ae % 10);
    } else {
      put_real_overflow(out, x, w, nsig, letter);
      return;
    }
  } else {
    char digs[16];
    const int nd = static_cast<int>(std::to_chars(digs, digs + 16, ae).ptr - digs);
    const int want = edig > 0 ? edig : nd;
    if (want > 20) throw_arg("too many exponent digits");
    if (nd > want) {
      put_real_overflow(out, x, w, nsig, letter);
      return;
    }
    ebuf[elen++] = letter;
    ebuf[elen++] = pexp < 0 ? '-' : '+';
    for (int j = nd; j < want; ++j) ebuf[elen++] = '0';
    for (int j = 0; j < nd; ++j) ebuf[elen++] = digs[j];
  }
  // Mantissa: k <= 0: [0].(−k zeros)digits; k > 0: k digits . rest.
  const int mlen = k <= 0 ? 1 - k + nsig : nsig + 1;
  int len = (neg ? 1 : 0) + mlen + elen;
  if (len > w) {
    put_real_overflow(out, x, w, nsig, letter);
    return;
  }
  bool zero = false;
  if (k <= 0 && len < w) {
    zero = true;
    ++len;
  }
  out.append(static_cast<std::size_t>(w - len), ' ');
  if (neg) out.push_back('-');
  auto put_digits = [&](int from, int count) {
    if (count <= 0) return;
    if (sd) out.append(sd->digits() + from, static_cast<std::size_t>(count));
    else out.append(static_cast<std::size_t>(count), '0');
  };
  if (k <= 0) {
    if (zero) out.push_back('0');
    out.push_back('.');
    out.append(static_cast<std::size_t>(-k), '0');
    put_digits(0, nsig);
  } else {
    put_digits(0, k);
    out.push_back('.');
    put_digits(k, nsig - k);
  }
  out.append(ebuf, static_cast<std::size_t>(elen));
}

// 10^d computed as gfortran does (repeated products in the value's precision).
template <class T>
T power10(int d) {
  T r = 1;
  for (int i = 0; i < (d >= 0 ? d : -d); ++i) r *= 10;
  return d >= 0 ? r : T(1) / r;
}

// gw.d[ee] with scale factor k, in the precision T of the value (gfortran
// decides between fixed and exponent form with T arithmetic). comp_d = 1 for
// list-directed output, whose exponent form has one digit less.
template <class T>
void put_g(std::string& out, T xs, int w, int d, int k, int edig, int comp_d) {
  if (w <= 0 || d < 0) throw_arg("bad width or digits for g editing");
  if (!std::isfinite(xs)) {
    put_infnan(out, static_cast<double>(xs), w);
    return;
  }
  const T m = std::fabs(xs);
  const T exp_d = power10<T>(d);
  const T r = 0.5;
  const T r_sc = 1 - r / exp_d;
  volatile T temp = static_cast<T>(0.1 * r_sc);
  if ((m > 0 && (m < temp || r >= exp_d - m)) || d == 0) {
    put_e(out, static_cast<double>(xs), w, d - comp_d, k, edig, 'E');
    return;
  }
  // Smallest mid with m < 10^(mid-1) (1 - r 10^-d): the value has mid-1
  // digits before the point once rounded to d significant digits.
  int mid = 0, low = 0, high = d + 1, lbound = 0, ubound = d + 1;
  while (low <= high) {
    mid = (low + high) / 2;
    temp = power10<T>(mid - 1) * r_sc;
    if (m < temp) {
      ubound = mid;
      if (ubound == lbound + 1) break;
      high = mid - 1;
    } else if (m > temp) {
      lbound = mid;
      if (ubound == lbound + 1) {
        ++mid;
        break;
      }
      low = mid + 1;
    } else {
      ++mid;
      break;
    }
  }
  int npad = edig > 0 ? edig + 2 : 4;
  if (npad >= w) npad = w - 1;
  const int fd = m == 0 ? d - 1 : d + 1 - mid;
  if (fd < 0) {
    put_e(out, static_cast<double>(xs), w, d - comp_d, k, edig, 'E');
    return;
  }
  int digits = 0;
  if (put_f_in_field(out, static_cast<double>(xs), w - npad, fd, 0, digits)) {
    out.append(static_cast<std::size_t>(npad), ' ');
  } else {
    put_real_overflow(out, static_cast<double>(xs), w, d, 'E');
  }
}

void put_a(std::string& out, std::string_view s, int w) {
  if (w < 0) {
    out.append(s);
  } else if (static_cast<std::size_t>(w) <= s.size()) {
    out.append(s.substr(0, static_cast<std::size_t>(w)));
  } else {
    out.append(static_cast<std::size_t>(w) - s.size(), ' ');
    out.append(s);
  }
}

void put_l(std::string& out, bool v, int w) {
  if (w <= 0) throw_arg("logical field width below 1");
  out.append(static_cast<std::size_t>(w - 1), ' ');
  out.push_back(v ? 'T' : 'F');
}

// The text of a quantity that has no value, in a numeric field of width w (0: minimal width).
void put_undefined(std::string& out, int w) {
  constexpr std::string_view full = "not defined", brief = "undefined";
  const std::string_view t = w >= static_cast<int>(full.size()) ? full : brief;
  const int len = static_cast<int>(t.size());
  if (w > len) out.append(static_cast<std::size_t>(w - len), ' ');
  else if (w > 0 && w < len) out.push_back(' ');
  out.append(t);
}

// List-directed items without their separator.
void put_list_int(std::string& out, long long n) {
  const bool small = n >= std::numeric_limits<int>::min() && n <= std::numeric_limits<int>::max();
  put_i(out, n, small ? 11 : 20, -1);
}
void put_list_real8(std::string& out, double x) { put_g<double>(out, x, 25, 17, 1, 3, 1); }
void put_list_real4(std::string& out, float x) { put_g<float>(out, x, 16, 9, 1, 2, 1); }

}  // namespace

// ---- single descriptors -----------------------------------------------------

std::string fmt_a(std::string_view s, int w) {
  std::string out;
  put_a(out, s, w);
  return out;
}
std::string fmt_i(long long n, int w, int m) {
  std::string out;
  put_i(out, n, w, m);
  return out;
}
std::string fmt_f(double x, int w, int d, int scale) {
  std::string out;
  put_f(out, x, w, d, scale);
  return out;
}
bool f_fits(double x, int w, int d) {
  std::string out;
  int digits = 0;
  return put_f_in_field(out, x, w, d, 0, digits);
}
std::string fmt_e(double x, int w, int d, int scale, int e) {
  std::string out;
  put_e(out, x, w, d, scale, e, 'E');
  return out;
}
std::string fmt_d(double x, int w, int d, int scale) {
  std::string out;
  put_e(out, x, w, d, scale, 0, 'D');
  return out;
}
std::string fmt_es(double x, int w, int d, int e) {
  std::string out;
  put_e(out, x, w, d, 1, e, 'E');
  return out;
}
std::string fmt_g(double x, int w, int d, int scale, int e) {
  std::string out;
  put_g<double>(out, x, w, d, scale, e, 0);
  return out;
}
std::string fmt_l(bool v, int w) {
  std::string out;
  put_l(out, v, w);
  return out;
}
std::string fmt_undefined(int w) {
  if (w < 0) throw_arg("field width below 0");
  std::string out;
  put_undefined(out, w);
  return out;
}
std::string nx(int n) { return std::string(static_cast<std::size_t>(std::max(n, 0)), ' '); }

std::string count_text(double v) { return std::fabs(v) < 1e9 ? fmt_f(v, 0, 4) : std::string(trim(fmt_es(v, 12, 4))); }

// ---- list-directed output ---------------------------------------------------

std::string fmt_list(int n) { return fmt_list(static_cast<long long>(n)); }
std::string fmt_list(long long n) {
  std::string out(1, ' ');
  put_list_int(out, n);
  return out;
}
std::string fmt_list_int8(long long n) {
  std::string out(1, ' ');
  put_i(out, n, 20, -1);
  return out;
}
std::string fmt_list(double x) {
  std::string out(1, ' ');
  put_list_real8(out, x);
  return out;
}
std::string fmt_list_float(float x) {
  std::string out(1, ' ');
  put_list_real4(out, x);
  return out;
}
std::string fmt_list(bool v) { return v ? " T" : " F"; }

std::string fmt_list_line(std::initializer_list<list_value> items) {
  std::string out;
  bool prev_text = false;
  bool first = true;
  for (const list_value& v : items) {
    const bool text = std::holds_alternative<std::string_view>(v);
    if (first || !(text && prev_text)) out.push_back(' ');
    std::visit(
        [&out](const auto& x) {
          using T = std::decay_t<decltype(x)>;
          if constexpr (std::is_same_v<T, std::string_view>) out.append(x);
          else if constexpr (std::is_same_v<T, int> || std::is_same_v<T, long long>) put_list_int(out, x);
          else if constexpr (std::is_same_v<T, float>) put_list_real4(out, x);
          else if constexpr (std::is_same_v<T, double>) put_list_real8(out, x);
          else out.push_back(x ? 'T' : 'F');
        },
        v);
    prev_text = text;
    first = false;
  }
  out.push_back('\n');
  return out;
}

// ---- layouts: compilation ---------------------------------------------------

namespace {

using node = layout::node;

class layout_parser {
 public:
  layout_parser(std::string_view text, std::vector<node>& nodes, std::string& pool)
      : s_(text), nodes_(nodes), pool_(pool) {}

  void parse() {
    skip();
    if (!take('(')) fail("it does not begin with '('");
    parse_list(1);
    skip();
    if (i_ != s_.size()) fail("text after the closing parenthesis");
  }

 private:
  [[noreturn]] void fail(const std::string& why) const {
    throw_arg("malformed layout \"" + std::string(s_) + "\": " + why);
  }
  void skip() {
    while (i_ < s_.size() && (s_[i_] == ' ' || s_[i_] == '\t')) ++i_;
  }
  char peek() {
    skip();
    return i_ < s_.size() ? s_[i_] : '\0';
  }
  char upeek() {
    const char c = peek();
    return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c;
  }
  bool take(char c) {
    if (peek() == c) {
      ++i_;
      return true;
    }
    return false;
  }
  static bool is_digit(char c) { return c >= '0' && c <= '9'; }
  // Unsigned number; blanks inside are insignificant as in Fortran.
  int number() {
    if (!is_digit(peek())) fail("a number is missing");
    long long v = 0;
    while (is_digit(peek())) {
      v = v * 10 + (s_[i_++] - '0');
      if (v > max_count) fail("number too large");
    }
    return static_cast<int>(v);
  }

  enum class last { none, comma, item, scale, slash_colon };

  void parse_list(int depth) {
    if (depth > 64) fail("groups nested too deeply");
    last prev = last::none;
    for (;;) {
      const char c = peek();
      if (c == '\0') fail("missing ')'");
      if (c == ')') {
        ++i_;
        if (prev == last::comma) fail("',' before ')'");
        if (prev == last::none && depth > 1) fail("empty group");
        return;
      }
      if (c == ',') {
        if (prev == last::none || prev == last::comma) fail("misplaced ','");
        ++i_;
        prev = last::comma;
        continue;
      }
      const bool slash_colon = c == '/' || c == ':';
      if (prev == last::item && !slash_colon) fail("missing ','");
      prev = parse_item(depth);
    }
  }

  node& add(node::kind_t k, int rep = 1) {
    nodes_.push_back(node{});
    nodes_.back().kind = k;
    nodes_.back().rep = rep;
    return nodes_.back();
  }

  last parse_item(int depth) {
    char c = peek();
    if (c == '\'' || c == '"') {
      parse_string(c);
      return last::item;
    }
    if (c == '/') {
      ++i_;
      add(node::slash);
      return last::slash_colon;
    }
    if (c == ':') {
      ++i_;
      add(node::colon);
      return last::slash_colon;
    }
    if (c == '(') {
      ++i_;
      parse_group(1, depth);
      return last::item;
    }
    int rep = 1;
    bool counted = false;
    if (c == '+' || c == '-' || is_digit(c)) {
      int sign = 1;
      if (c == '+' || c == '-') {
        sign = c == '-' ? -1 : 1;
        ++i_;
      }
      const int n = number();
      const char u = upeek();
      if (u == 'P') {
        ++i_;
        add(node::scale).w = sign * n;
        return last::scale;
      }
      if (sign < 0 || c == '+') fail("a sign is allowed only before P");
      if (n == 0) fail("repeat count 0");
      if (u == '(') {
        ++i_;
        parse_group(n, depth);
        return last::item;
      }
      if (u == '/') {
        ++i_;
        add(node::slash, n);
        return last::slash_colon;
      }
      if (u == 'X') {
        ++i_;
        add(node::x).w = n;
        return last::item;
      }
      rep = n;
      counted = true;
    }
    const char u = upeek();
    if (u < 'A' || u > 'Z') fail(std::string("unexpected character '") + peek() + "'");
    ++i_;
    switch (u) {
      case 'X':
        add(node::x).w = 1;
        return last::item;
      case 'T': {
        if (counted) fail("repeat count before T");
        node::kind_t k = node::t;
        if (upeek() == 'L') {
          ++i_;
          k = node::tl;
        } else if (upeek() == 'R') {
          ++i_;
          k = node::tr;
        }
        const int n = number();
        if (n < 1) fail("tab position below 1");
        add(k).w = n;
        return last::item;
      }
      case 'A': {
        node& nd = add(node::a, rep);
        nd.w = is_digit(peek()) ? number() : -1;
        if (nd.w == 0) fail("a0");
        return last::item;
      }
      case 'I': {
        const int w = number();
        int m = -1;
        if (take('.')) m = number();
        if (w > 0 && m > w) fail("iw.m with m > w");
        node& nd = add(node::i, rep);
        nd.w = w;
        nd.m = m;
        return last::item;
      }
      case 'F':
      case 'D': {
        const int w = number();
        if (!take('.')) fail("decimals missing");
        const int d = number();
        if (u == 'D' && w == 0) fail("d0");
        node& nd = add(u == 'F' ? node::f : node::d, rep);
        nd.w = w;
        nd.dd = d;
        return last::item;
      }
      case 'E':
      case 'G': {
        node::kind_t k = u == 'E' ? node::e : node::g;
        if (u == 'E' && upeek() == 'S') {
          ++i_;
          k = node::es;
        } else if (u == 'E' && (upeek() == 'N' || upeek() == 'X')) {
          fail("EN/EX editing is not supported");
        }
        const int w = number();
        if (w == 0) fail("zero width for E/ES/G");
        if (!take('.')) fail("digits missing");
        const int d = number();
        int e = 0;
        if (upeek() == 'E') {
          ++i_;
          e = number();
          if (e == 0) e = -1;
        }
        node& nd = add(k, rep);
        nd.w = w;
        nd.dd = d;
        nd.m = e;
        return last::item;
      }
      case 'L': {
        const int w = number();
        if (w == 0) fail("l0");
        add(node::l, rep).w = w;
        return last::item;
      }
      default:
        fail(std::string("unsupported descriptor '") + u + "'");
    }
  }

  void parse_group(int rep, int depth) {
    const std::size_t open = nodes_.size();
    add(node::open, rep);
    parse_list(depth + 1);
    const std::size_t close = nodes_.size();
    add(node::close);
    nodes_[open].ref = close;
    nodes_[close].ref = open;
  }

  void parse_string(char q) {
    ++i_;
    const std::size_t from = pool_.size();
    for (;;) {
      if (i_ >= s_.size()) fail("unterminated quoted text");
      const char c = s_[i_++];
      if (c == q) {
        if (i_ < s_.size() && s_[i_] == q) {
          pool_.push_back(q);
          ++i_;
          continue;
        }
        break;
      }
      pool_.push_back(c);
    }
    node& nd = add(node::text);
    nd.ref = from;
    nd.len = pool_.size() - from;
  }

  std::string_view s_;
  std::size_t i_ = 0;
  std::vector<node>& nodes_;
  std::string& pool_;
};

bool is_data(node::kind_t k) {
  switch (k) {
    case node::a:
    case node::i:
    case node::f:
    case node::e:
    case node::d:
    case node::es:
    case node::g:
    case node::l:
      return true;
    default:
      return false;
  }
}

const char* kind_name(node::kind_t k) {
  switch (k) {
    case node::a: return "a";
    case node::i: return "i";
    case node::f: return "f";
    case node::e: return "e";
    case node::d: return "d";
    case node::es: return "es";
    case node::g: return "g";
    case node::l: return "l";
    default: return "?";
  }
}

[[noreturn]] void mismatch(const node& nd, const char* item) {
  throw_arg(std::string("a ") + item + " item cannot be written with the descriptor " +
            kind_name(nd.kind));
}

// One real item through a real descriptor.
template <class T>
void put_real_item(std::string& out, const node& nd, int scale, T x) {
  switch (nd.kind) {
    case node::f: put_f(out, static_cast<double>(x), nd.w, nd.dd, scale); break;
    case node::e: put_e(out, static_cast<double>(x), nd.w, nd.dd, scale, nd.m, 'E'); break;
    case node::d: put_e(out, static_cast<double>(x), nd.w, nd.dd, scale, 0, 'D'); break;
    case node::es: put_e(out, static_cast<double>(x), nd.w, nd.dd, 1, nd.m, 'E'); break;
    case node::g: put_g<T>(out, x, nd.w, nd.dd, scale, nd.m, 0); break;
    default: mismatch(nd, "real");
  }
}

struct value_source {
  const fmt_value* v;
  std::size_t n;
  std::size_t i = 0;
  bool more() const { return i < n; }
  void put(std::string& out, const node& nd, int scale) {
    const fmt_value& item = v[i++];
    if (const double* x = std::get_if<double>(&item)) {
      put_real_item<double>(out, nd, scale, *x);
    } else if (const long long* k = std::get_if<long long>(&item)) {
      if (nd.kind == node::i) put_i(out, *k, nd.w, nd.m);
      else if (nd.kind == node::g) put_i(out, *k, nd.w, -1);
      else mismatch(nd, "integer");
    } else if (const std::string_view* s = std::get_if<std::string_view>(&item)) {
      if (nd.kind == node::a || nd.kind == node::g) put_a(out, *s, nd.w);
      else mismatch(nd, "text");
    } else if (std::holds_alternative<not_defined_t>(item)) {
      if (nd.kind == node::a || nd.kind == node::l) mismatch(nd, "undefined");
      put_undefined(out, nd.w);
    } else {
      const bool b = std::get<bool>(item);
      if (nd.kind == node::l || nd.kind == node::g) put_l(out, b, nd.w);
      else mismatch(nd, "logical");
    }
  }
};

template <class T>
struct real_source {
  const T* v;
  std::size_t n;
  std::size_t i = 0;
  bool more() const { return i < n; }
  void put(std::string& out, const node& nd, int scale) { put_real_item<T>(out, nd, scale, v[i++]); }
};

}  // namespace

layout::layout(std::string_view text) : text_(text) {
  layout_parser(text, nodes_, pool_).parse();
  // Reversion restarts at the last top-level group, or at the beginning.
  int depth = 0;
  long long expansion = 0;
  std::vector<long long> mult{1};
  for (std::size_t j = 0; j < nodes_.size(); ++j) {
    const node& nd = nodes_[j];
    if (nd.kind == node::open) {
      if (depth == 0) reversion_ = j;
      ++depth;
      mult.push_back(std::min<long long>(mult.back() * nd.rep, max_expansion + 1));
    } else if (nd.kind == node::close) {
      --depth;
      mult.pop_back();
    } else {
      expansion += mult.back() * nd.rep;
      if (expansion > max_expansion) throw_arg("layout \"" + text_ + "\" expands to too many items");
    }
    if (is_data(nd.kind)) has_data_ = true;
  }
  for (std::size_t j = reversion_; j < nodes_.size(); ++j)
    if (is_data(nodes_[j].kind)) reversion_has_data_ = true;
}

// ---- layouts: execution -----------------------------------------------------

// Writes records through a compiled layout. Positioning (X, T, TL, TR)
// follows gfortran: moves are kept pending and carried out only before the
// next text or data item, so trailing moves write nothing.
struct layout_engine {
  template <class Source>
  static void run(const layout& L, std::string& out, Source& src) {
    std::size_t start = out.size();  // record start in out
    int cur = 0, max_pos = 0, skips = 0, pending = 0, scale = 0;
    const auto rec_len = [&] { return static_cast<int>(out.size() - start); };
    // Write bytes at the current position (overwriting after a left tab).
    const auto put_bytes = [&](const char* p, std::size_t n) {
      const std::size_t at = start + static_cast<std::size_t>(cur);
      const std::size_t over = std::min(n, out.size() - at);
      std::memcpy(out.data() + at, p, over);
      out.append(p + over, n - over);
      cur += static_cast<int>(n);
    };
    const auto discharge = [&] {
      if (skips == 0) return;
      if (skips > 0) {
        // skips bytes from cur; the last `pending` are blanks, the others keep
        // what the record holds (blanks past its end).
        for (int j = 0; j < skips; ++j) {
          const int pos = cur + j;
          const bool blank = pending > 0 && skips - pending >= 0 && j >= skips - pending;
          if (pos >= rec_len()) out.push_back(' ');
          else if (blank) out[start + static_cast<std::size_t>(pos)] = ' ';
        }
        cur += skips;
        max_pos = std::max(max_pos, cur);
      } else {
        // A move left of the record start is not made (gfortran's seek
        // fails there and the position stays).
        if (cur + skips >= 0) cur += skips;
      }
      skips = pending = 0;
    };
    const auto end_record = [&] {
      out.push_back('\n');
      start = out.size();
      cur = max_pos = skips = pending = 0;
    };
    std::string tmp;
    const auto write_item = [&](const node& nd) {
      discharge();
      if (cur == rec_len()) {
        src.put(out, nd, scale);
        cur = rec_len();
      } else {
        tmp.clear();
        src.put(tmp, nd, scale);
        put_bytes(tmp.data(), tmp.size());
      }
      max_pos = std::max(max_pos, cur);
    };

    struct frame {
      std::size_t open;
      int left;
    };
    frame stack[66];
    int top = 0;
    const std::vector<node>& nodes = L.nodes_;
    std::size_t j = 0;
    for (;;) {
      if (j == nodes.size()) {
        if (!src.more()) break;
        if (!L.reversion_has_data_)
          throw_arg("layout \"" + L.text_ + "\" has no data descriptor for the remaining items");
        end_record();
        j = L.reversion_;
        top = 0;
        continue;
      }
      const node& nd = nodes[j];
      switch (nd.kind) {
        case node::text:
          discharge();
          put_bytes(L.pool_.data() + nd.ref, nd.len);
          max_pos = std::max(max_pos, cur);
          break;
        case node::x:
        case node::tr: {
          skips += nd.w;
          const int pos = cur + skips - 1;
          pending = pos - max_pos + 1;
          break;
        }
        case node::t:
        case node::tl: {
          int pos;
          if (nd.kind == node::tl) {
            if (cur == 0) {
              pending -= nd.w;
              skips = std::max(skips - nd.w, 0);
            }
            pos = cur - nd.w;
          } else {
            pos = nd.w - pending - 1;
          }
          pos = std::max(pos, 0);
          skips += pos - cur;
          pending = std::max(pending + pos - max_pos, 0);
          break;
        }
        case node::slash:
          for (int r = 0; r < nd.rep; ++r) end_record();
          break;
        case node::colon:
          if (!src.more()) goto done;
          break;
        case node::scale:
          scale = nd.w;
          break;
        case node::open:
          stack[top++] = frame{j, nd.rep};
          break;
        case node::close:
          if (--stack[top - 1].left > 0) {
            j = stack[top - 1].open;
          } else {
            --top;
          }
          break;
        default:  // data descriptors
          for (int r = 0; r < nd.rep; ++r) {
            if (!src.more()) goto done;
            write_item(nd);
          }
          break;
      }
      ++j;
    }
  done:
    out.push_back('\n');
  }
};

std::string layout::format(std::initializer_list<fmt_value> values) const {
  std::string out;
  format_to(out, values.begin(), values.size());
  return out;
}
std::string layout::format(const std::vector<fmt_value>& values) const {
  std::string out;
  format_to(out, values.data(), values.size());
  return out;
}
void layout::format_to(std::string& out, const fmt_value* values, std::size_t n) const {
  value_source src{values, n};
  layout_engine::run(*this, out, src);
}
void layout::format_reals_to(std::string& out, const double* values, std::size_t n) const {
  real_source<double> src{values, n};
  layout_engine::run(*this, out, src);
}
void layout::format_reals_to(std::string& out, const float* values, std::size_t n) const {
  real_source<float> src{values, n};
  layout_engine::run(*this, out, src);
}

std::string format(std::string_view layout_text, std::initializer_list<fmt_value> values) {
  return layout(layout_text).format(values);
}
std::string format(std::string_view layout_text, const std::vector<fmt_value>& values) {
  return layout(layout_text).format(values);
}

// ---- input: numbers ---------------------------------------------------------

namespace {


bool is_space(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

// A real in Fortran form, split into its parts.
struct real_parts {
  bool neg = false;
  std::string_view mant;   // digits with at most one '.'
  int ndigits = 0;         // digits in mant
  bool point = false;
  bool has_exp = false;
  long long exp = 0;       // saturated at +-10^9
};

// Scans [sign] digits[.digits] [exponent] where the exponent is a letter E, D
// or Q (either case) with an optional sign and digits, or a sign and digits.
bool scan_real(std::string_view s, real_parts& r) {
  std::size_t i = 0;
  const std::size_t n = s.size();
  if (i < n && (s[i] == '+' || s[i] == '-')) r.neg = s[i++] == '-';
  const std::size_t m0 = i;
  for (; i < n; ++i) {
    if (s[i] >= '0' && s[i] <= '9') ++r.ndigits;
    else if (s[i] == '.' && !r.point) r.point = true;
    else break;
  }
  r.mant = s.substr(m0, i - m0);
  if (i == n) return true;
  const char c = s[i];
  if (c == 'e' || c == 'E' || c == 'd' || c == 'D' || c == 'q' || c == 'Q') ++i;
  else if (c != '+' && c != '-') return false;
  r.has_exp = true;
  bool eneg = false;
  if (i < n && (s[i] == '+' || s[i] == '-')) eneg = s[i++] == '-';
  if (i == n) return false;
  long long e = 0;
  for (; i < n; ++i) {
    if (s[i] < '0' || s[i] > '9') return false;
    e = std::min<long long>(e * 10 + (s[i] - '0'), 1000000000LL);
  }
  r.exp = eneg ? -e : e;
  return true;
}

// Value of mant x 10^exp10 with sign, correctly rounded; nullopt beyond the
// double range, signed 0 below it.
std::optional<double> make_real(const real_parts& r, long long exp10) {
  char small[128];
  std::string big;
  const std::size_t need = r.mant.size() + 32;
  char* buf = small;
  if (need > sizeof small) {
    big.resize(need);
    buf = big.data();
  }
  char* p = buf;
  if (r.neg) *p++ = '-';
  std::memcpy(p, r.mant.data(), r.mant.size());
  p += r.mant.size();
  *p++ = 'e';
  p = std::to_chars(p, buf + need, exp10).ptr;
  double v = 0;
  const auto res = std::from_chars(buf, p, v, std::chars_format::general);
  if (res.ptr != p) return std::nullopt;
  if (res.ec == std::errc::result_out_of_range) {
    // Decimal magnitude of the first non-zero digit decides under/overflow.
    long long mag = 0;
    bool seen_point = false, found = false;
    long long before = 0, lead = 0;
    for (char c : r.mant) {
      if (c == '.') {
        seen_point = true;
        continue;
      }
      if (!found && c == '0') {
        if (seen_point) ++lead;
        continue;
      }
      found = true;
      if (!seen_point) ++before;
    }
    mag = (before > 0 ? before - 1 : -lead - 1) + exp10;
    if (mag < 0) return r.neg ? -0.0 : 0.0;
    return std::nullopt;
  }
  if (res.ec != std::errc()) return std::nullopt;
  if (!std::isfinite(v)) return std::nullopt;
  return v;
}

std::optional<long long> int_value(std::string_view s) {
  if (s.empty()) return std::nullopt;
  bool neg = false;
  if (s[0] == '+' || s[0] == '-') {
    neg = s[0] == '-';
    s.remove_prefix(1);
  }
  if (s.empty()) return std::nullopt;
  for (char c : s)
    if (c < '0' || c > '9') return std::nullopt;
  unsigned long long u = 0;
  const auto res = std::from_chars(s.data(), s.data() + s.size(), u);
  if (res.ec != std::errc() || res.ptr != s.data() + s.size()) return std::nullopt;
  const unsigned long long lim = static_cast<unsigned long long>(std::numeric_limits<long long>::max());
  if (neg) {
    if (u > lim + 1) return std::nullopt;
    return u == lim + 1 ? std::numeric_limits<long long>::min() : -static_cast<long long>(u);
  }
  if (u > lim) return std::nullopt;
  return static_cast<long long>(u);
}

// Copies s without blanks into buf (stack or heap).
std::string_view squeeze(std::string_view s, char* small, std::size_t cap, std::string& big) {
  char* buf = small;
  if (s.size() > cap) {
    big.resize(s.size());
    buf = big.data();
  }
  std::size_t n = 0;
  for (char c : s)
    if (c != ' ') buf[n++] = c;
  return std::string_view(buf, n);
}

constexpr double pow10_table[23] = {1e0,  1e1,  1e2,  1e3,  1e4,  1e5,  1e6,  1e7,  1e8,  1e9,  1e10, 1e11,
                                    1e12, 1e13, 1e14, 1e15, 1e16, 1e17, 1e18, 1e19, 1e20, 1e21, 1e22};

inline bool is_digit(char c) { return c >= '0' && c <= '9'; }

// The common case of a number in [first, last): at most 19 significant digits and a decimal
// exponent within +-22, where one correctly rounded multiplication or division of two exact
// operands gives the value. False when the text is of another kind (the general path decides).
bool fast_real(const char* p, const char* last, double& value) {
  bool negative = false;
  if (p != last && (*p == '+' || *p == '-')) {
    negative = *p == '-';
    ++p;
  }
  std::uint64_t mant = 0;
  int nd = 0;      // significant digits held in mant
  long exp10 = 0;  // decimal exponent of mant
  bool digits = false;
  for (; p != last && is_digit(*p); ++p) {
    digits = true;
    if (mant != 0 || *p != '0') {
      if (++nd > 19) return false;
      mant = mant * 10 + static_cast<std::uint64_t>(*p - '0');
    }
  }
  if (p != last && *p == '.') {
    for (++p; p != last && is_digit(*p); ++p) {
      digits = true;
      if (mant != 0 || *p != '0') {
        if (++nd > 19) return false;
        mant = mant * 10 + static_cast<std::uint64_t>(*p - '0');
      }
      --exp10;
    }
  }
  if (!digits) return false;
  if (p != last) {
    // Exponent: a letter with an optional sign, or a bare sign (Fortran, three digits).
    const char c = *p;
    if (c == 'E' || c == 'e' || c == 'D' || c == 'd' || c == 'Q' || c == 'q') {
      ++p;
    } else if (c != '+' && c != '-') {
      return false;
    }
    bool eneg = false;
    if (p != last && (*p == '+' || *p == '-')) {
      eneg = *p == '-';
      ++p;
    }
    if (p == last || !is_digit(*p)) return false;
    long e = 0;
    for (; p != last && is_digit(*p); ++p) {
      if (e < 100000) e = e * 10 + (*p - '0');
    }
    if (p != last) return false;
    exp10 += eneg ? -e : e;
  }
  if (mant == 0) {
    value = negative ? -0.0 : 0.0;
    return true;
  }
  if (mant > (std::uint64_t{1} << 53) || exp10 < -22 || exp10 > 22) return false;
  double v = static_cast<double>(mant);
  v = exp10 >= 0 ? v * pow10_table[exp10] : v / pow10_table[-exp10];
  value = negative ? -v : v;
  return true;
}

}  // namespace

bool parse_real_chars(const char* first, const char* last, double& value) {
  if (first == last) return false;
  if (fast_real(first, last, value)) return true;
  real_parts r;
  if (!scan_real(std::string_view(first, static_cast<std::size_t>(last - first)), r) || r.ndigits == 0) return false;
  const std::optional<double> v = make_real(r, r.exp);
  if (!v) return false;
  value = *v;
  return true;
}

std::optional<double> parse_real(std::string_view s) {
  s = trim_space(s);
  double v = 0.0;
  if (!parse_real_chars(s.data(), s.data() + s.size(), v)) return std::nullopt;
  return v;
}

std::optional<long long> parse_int(std::string_view s) { return int_value(trim_space(s)); }

std::optional<double> read_fixed_real(std::string_view field, int d) {
  char small[96];
  std::string big;
  const std::string_view s = squeeze(field, small, sizeof small, big);
  if (s.empty()) return 0.0;
  real_parts r;
  if (!scan_real(s, r)) return std::nullopt;
  if (r.ndigits == 0) {
    if (r.has_exp) return std::nullopt;
    return 0.0;  // only a sign and/or a point, as gfortran reads it
  }
  return make_real(r, r.exp - (r.point ? 0 : std::max(d, 0)));
}

std::optional<long long> read_fixed_int(std::string_view field) {
  char small[96];
  std::string big;
  const std::string_view s = squeeze(field, small, sizeof small, big);
  if (s.empty()) return 0LL;
  return int_value(s);
}

std::string column(std::string_view line, std::size_t start, std::size_t width) {
  std::string out(width, ' ');
  if (start < line.size()) {
    const std::size_t n = std::min(width, line.size() - start);
    std::memcpy(out.data(), line.data() + start, n);
  }
  return out;
}

// ---- input: list-directed items ---------------------------------------------

namespace {

struct list_token {
  std::string_view text;   // the value (quotes removed)
  std::string_view raw;    // as written (for an unexpanded repeat)
  unsigned long long rep = 1;
  bool null = false;
  bool quoted = false;
};

// Scans one line of list-directed input. `after_comma` carries across the
// lines of one read: a comma seen since the last value makes the next comma
// a null value.
class list_scanner {
 public:
  enum class step { token, end, slash };
  explicit list_scanner(std::string_view line) : s_(line) {}

  step next(list_token& t, bool& after_comma) {
    for (;;) {
      while (i_ < s_.size() && is_space(s_[i_])) ++i_;
      if (i_ == s_.size()) return step::end;
      const char c = s_[i_];
      if (c == ',') {
        ++i_;
        if (after_comma) {
          t = list_token{};
          t.null = true;
          return step::token;
        }
        after_comma = true;
        continue;
      }
      if (c == '/') return step::slash;
      break;
    }
    t = list_token{};
    after_comma = false;
    const std::size_t from = i_;
    // r*c repeat count.
    std::size_t j = i_;
    while (j < s_.size() && s_[j] >= '0' && s_[j] <= '9') ++j;
    if (j > i_ && j < s_.size() && s_[j] == '*') {
      unsigned long long r = 0;
      for (std::size_t k = i_; k < j; ++k) r = std::min<unsigned long long>(r * 10 + (s_[k] - '0'), 1ULL << 60);
      if (r > 0) {
        t.rep = r;
        i_ = j + 1;
        if (i_ == s_.size() || is_space(s_[i_]) || s_[i_] == ',' || s_[i_] == '/') {
          t.null = true;
          t.raw = s_.substr(from, i_ - from);
          return step::token;
        }
      }
    }
    if (s_[i_] == '\'' || s_[i_] == '"') {
      const char q = s_[i_++];
      const std::size_t b = i_;
      bool doubled = false;
      for (;;) {
        if (i_ >= s_.size()) break;  // unterminated: up to the line end
        if (s_[i_] == q) {
          if (i_ + 1 < s_.size() && s_[i_ + 1] == q) {
            doubled = true;
            i_ += 2;
            continue;
          }
          break;
        }
        ++i_;
      }
      const std::string_view body = s_.substr(b, i_ - b);
      if (i_ < s_.size()) ++i_;  // closing quote
      if (doubled) {
        scratch_.clear();
        for (std::size_t k = 0; k < body.size(); ++k) {
          scratch_.push_back(body[k]);
          if (body[k] == q) ++k;
        }
        t.text = scratch_;
      } else {
        t.text = body;
      }
      t.quoted = true;
    } else {
      const std::size_t b = i_;
      while (i_ < s_.size() && !is_space(s_[i_]) && s_[i_] != ',' && s_[i_] != '/') ++i_;
      t.text = s_.substr(b, i_ - b);
    }
    t.raw = s_.substr(from, i_ - from);
    return step::token;
  }

 private:
  std::string_view s_;
  std::size_t i_ = 0;
  std::string scratch_;
};

}  // namespace

template <class Sink>
bool list_reader::read_list(std::size_t n, Sink&& sink) {
  bad_item_.clear();
  at_end_ = false;
  if (n == 0) {
    if (!std::getline(in_, buf_)) {
      at_end_ = true;
      return false;
    }
    ++line_;
    return true;
  }
  std::size_t got = 0;
  bool after_comma = true;  // a comma first in the read is a null value
  while (got < n) {
    if (!std::getline(in_, buf_)) {
      at_end_ = true;
      return false;
    }
    ++line_;
    if (!buf_.empty() && buf_.back() == '\r') buf_.pop_back();
    list_scanner sc(buf_);
    list_token t;
    for (;;) {
      const auto st = sc.next(t, after_comma);
      if (st == list_scanner::step::end) break;
      if (st == list_scanner::step::slash) return true;
      const std::size_t k = static_cast<std::size_t>(std::min<unsigned long long>(t.rep, n - got));
      for (std::size_t r = 0; r < k; ++r, ++got)
        if (!t.null && !sink(got, t)) return false;
      if (got == n) return true;
    }
  }
  return true;
}

bool list_reader::read_items(std::size_t n, std::vector<std::string>& items) {
  items.resize(n);
  return read_list(n, [&items](std::size_t k, const list_token& t) {
    items[k].assign(t.text);
    return true;
  });
}

bool list_reader::read_reals(std::size_t n, std::vector<double>& out) {
  out.resize(n);
  return read_list(n, [this, &out](std::size_t k, const list_token& t) {
    const auto v = t.quoted ? std::nullopt : parse_real(t.text);
    if (!v) {
      bad_item_.assign(t.text);
      return false;
    }
    out[k] = *v;
    return true;
  });
}

bool list_reader::read_ints(std::size_t n, std::vector<long long>& out) {
  out.resize(n);
  return read_list(n, [this, &out](std::size_t k, const list_token& t) {
    const auto v = t.quoted ? std::nullopt : parse_int(t.text);
    if (!v) {
      bad_item_.assign(t.text);
      return false;
    }
    out[k] = *v;
    return true;
  });
}

std::vector<std::string> list_items(std::string_view line) {
  std::vector<std::string> items;
  list_scanner sc(line);
  list_token t;
  bool after_comma = true;
  for (;;) {
    const auto st = sc.next(t, after_comma);
    if (st != list_scanner::step::token) break;
    if (t.rep > 100000) {
      items.emplace_back(t.raw);
      continue;
    }
    for (unsigned long long r = 0; r < t.rep; ++r) items.emplace_back(t.null ? std::string_view{} : t.text);
  }
  return items;
}

}  // namespace quorvin
