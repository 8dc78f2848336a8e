// Formatted I/O: Fortran edit descriptors, layouts, list-directed output and
// input parsing. Every expected output text below was written by gfortran 12
// (write with the same layout and values, or print *), except the values too
// wide for their fields (gfortran writes asterisks; ours are derived by hand
// from the rule of numerics/formatted_io.hpp) and the texts of quantities
// without value; the expected input values are the ones gfortran reads, except
// where noted as our decision.
#include "numerics/formatted_io.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <limits>
#include <random>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

namespace quorvin {
namespace {

const double inf = std::numeric_limits<double>::infinity();
const double nan = std::numeric_limits<double>::quiet_NaN();

struct layout_case {
  const char* layout;
  std::vector<fmt_value> values;
  const char* expected;
};

// One table for every descriptor: widths, rounding edges (ties to even, 0.5
// and 9.99 carries into the next exponent), asterisks on overflow, negative
// zero, scale factors and their persistence, G boundaries, Infinity/NaN,
// reversion, repeat groups, slashes, colons, tabs and quoted texts.
TEST(FormattedOutput, LayoutsWriteWhatGfortranWrites) {
  const layout_case cases[] = {
    {"(a3)", {"abcdef"}, "abc\n"},
    {"(a8)", {"abc"}, "     abc\n"},
    {"(a,'|')", {"own length"}, "own length|\n"},
    {"(i5)", {-1234LL}, "-1234\n"},
    {"(i5.3)", {7LL}, "  007\n"},
    {"(i5.3)", {-7LL}, " -007\n"},
    {"(i5.0,'|')", {0LL}, "     |\n"},
    {"(i0)", {-77LL}, "-77\n"},
    {"(i20)", {std::numeric_limits<long long>::min()}, "-9223372036854775808\n"},
    {"(l3,l1)", {true, false}, "  TF\n"},
    {"(f15.5)", {6.0}, "        6.00000\n"},
    {"(f6.3)", {-0.0001}, "-0.000\n"},
    {"(f6.3)", {-0.0}, "-0.000\n"},
    {"(f5.3)", {-0.0001}, "-.000\n"},
    {"(f4.3)", {0.5}, ".500\n"},
    {"(f4.2)", {0.125}, "0.12\n"},
    {"(f4.2)", {0.375}, "0.38\n"},
    {"(f7.2)", {99.995}, " 100.00\n"},
    {"(f8.0)", {3.0}, "      3.\n"},
    {"(f2.0)", {0.0}, "0.\n"},
    {"(f3.0)", {-0.3}, "-0.\n"},
    {"(f0.3)", {-0.5}, "-.500\n"},
    {"(f0.3)", {12.5}, "12.500\n"},
    {"(f0.0)", {0.4}, "0.\n"},
    {"(f20.8)", {-76.40983625}, "        -76.40983625\n"},
    {"(1pf10.4)", {1.2345}, "   12.3450\n"},
    {"(-1pf10.4)", {1.2345}, "    0.1234\n"},
    {"(-2pf10.0)", {250.0}, "        2.\n"},
    {"(2pf10.1)", {0.0125}, "       1.3\n"},
    {"(e13.5)", {1.2345}, "  0.12345E+01\n"},
    {"(e13.5)", {0.0}, "  0.00000E+00\n"},
    {"(e13.5)", {-0.0}, " -0.00000E+00\n"},
    {"(e13.5)", {0.9999996}, "  0.10000E+01\n"},
    {"(e13.5)", {1.2345e100}, "  0.12345+101\n"},
    {"(e13.5)", {1.2345e-100}, "  0.12345E-99\n"},
    {"(e13.5)", {-1.2345e-300}, " -0.12345-299\n"},
    {"(e13.5)", {4.9406564584124654e-324}, "  0.49407-323\n"},
    {"(e10.4)", {1.0}, "0.1000E+01\n"},
    {"(e10.4)", {-1.0}, "-.1000E+01\n"},
    {"(e9.4)", {1.0}, ".1000E+01\n"},
    {"(e8.1)", {1.5}, " 0.2E+01\n"},
    {"(e8.1)", {2.5}, " 0.2E+01\n"},
    {"(e13.5e4)", {1.2345e-300}, "0.12345E-0299\n"},
    {"(e13.5e1)", {1.2345e5}, "   0.12345E+6\n"},
    {"(e12.4e0)", {5e-8}, "   0.5000E-7\n"},
    {"(1pe13.5)", {1.2345}, "  1.23450E+00\n"},
    {"(1pe13.5)", {-1.2345e-5}, " -1.23450E-05\n"},
    {"(1pe13.5)", {9.999996}, "  1.00000E+01\n"},
    {"(1pe13.5)", {0.0}, "  0.00000E+00\n"},
    {"(2pe13.5)", {1.2345}, "  12.3450E-01\n"},
    {"(2pe13.5)", {0.0}, "  00.0000E+00\n"},
    {"(-2pe13.5)", {1.2345}, "  0.00123E+03\n"},
    {"(6pe13.5)", {1.2345}, "  123450.E-05\n"},
    {"(1pe7.0)", {1.5}, " 2.E+00\n"},
    {"(d13.5)", {1.2345}, "  0.12345D+01\n"},
    {"(1pd13.5)", {1.2345e120}, "  1.23450+120\n"},
    {"(5D14.7)", {1.0, -2.0, 3e-12, 0.0, 1e300}, " 0.1000000D+01-0.2000000D+01 0.3000000D-11 0.0000000D+00 0.1000000+301\n"},
    {"(es13.5)", {9.99999}, "  9.99999E+00\n"},
    {"(es13.5)", {9.999995}, "  1.00000E+01\n"},
    {"(es13.5)", {-0.0}, " -0.00000E+00\n"},
    {"(es8.1)", {1.5}, " 1.5E+00\n"},
    {"(es7.0)", {1.5}, " 2.E+00\n"},
    {"(es12.4e3)", {-6.02214076e23}, "-6.0221E+023\n"},
    {"(g14.6)", {0.0}, "   0.00000    \n"},
    {"(g14.6)", {-0.0}, "  -0.00000    \n"},
    {"(g10.3)", {1.5}, "  1.50    \n"},
    {"(g10.3)", {-123.456}, " -123.    \n"},
    {"(g10.3)", {0.0995}, " 0.995E-01\n"},
    {"(g10.3)", {0.09996}, " 0.100    \n"},
    {"(g10.3)", {999.4}, "  999.    \n"},
    {"(g10.3)", {999.5}, " 0.100E+04\n"},
    {"(g10.1)", {0.95}, "    1.    \n"},
    {"(g10.1)", {8.5}, "    8.    \n"},
    {"(g10.3e3)", {1.5}, " 1.50     \n"},
    {"(g10.3e3)", {1.5e10}, "0.150E+011\n"},
    {"(g16.8)", {3.14159265358979}, "   3.1415927    \n"},
    {"(g15.6)", {-0.000123456}, "  -0.123456E-03\n"},
    {"(g14.6)", {1e100}, "  0.100000+101\n"},
    {"(1pg13.5)", {1.2345}, "   1.2345    \n"},
    {"(1pg13.5)", {1.2345e6}, "  1.23450E+06\n"},
    {"(2p,g12.4)", {5e-8}, "  50.000E-09\n"},
    {"(-1p,g12.4)", {5e-8}, "  0.0500E-06\n"},
    {"(g6.1)", {42LL}, "    42\n"},
    {"(g4.1)", {true}, "   T\n"},
    {"(g5.1)", {"ab"}, "   ab\n"},
    {"(3e12.4)", {inf, -inf, nan}, "    Infinity   -Infinity         NaN\n"},
    {"(3f8.2)", {inf, -inf, nan}, "Infinity    -Inf     NaN\n"},
    {"(3f4.2)", {inf, -inf, nan}, " Inf-Inf NaN\n"},
    {"(3g9.2)", {inf, -inf, nan}, " Infinity-Infinity      NaN\n"},
    {"(' Sum of Nuclear charges =',f15.5)", {10.0}, " Sum of Nuclear charges =       10.00000\n"},
    {"(f7.2,' % done')", {45.5}, "  45.50 % done\n"},
    {"(i3,1x,a2,1x,f15.5)", {1LL, "C ", 6.0, 2LL, "H", 1.0}, "  1 C          6.00000\n  2  H         1.00000\n"},
    {"(1x,6e13.5)", {1.0, 2.0, 3.0, 4.0, 5.0, 6.0, 7.0, 8.0}, "   0.10000E+01  0.20000E+01  0.30000E+01  0.40000E+01  0.50000E+01  0.60000E+01\n   0.70000E+01  0.80000E+01\n"},
    {"(6(1pe13.5))", {1.1, 2.2, 3.3, 4.4, 5.5, 6.6, -7.7, 8.8e-9}, "  1.10000E+00  2.20000E+00  3.30000E+00  4.40000E+00  5.50000E+00  6.60000E+00\n -7.70000E+00  8.80000E-09\n"},
    {"(1p,2e13.5)", {1.2345, 2.0, 3.0}, "  1.23450E+00  2.00000E+00\n  3.00000E+00\n"},
    {"(1pe13.5,f10.4,e13.5)", {1.2345, 1.2345, 1.2345}, "  1.23450E+00   12.3450  1.23450E+00\n"},
    {"(1pe13.5,0pf10.4,e13.5)", {1.2345, 1.2345, 1.2345}, "  1.23450E+00    1.2345  0.12345E+01\n"},
    {"(a,3(i2,1x),f5.1)", {"x", 1LL, 2LL, 3LL, 1.0, 4LL, 5LL, 6LL, 2.0}, "x 1  2  3   1.0\n 4  5  6   2.0\n"},
    {"(i2,2(i3,(a)))", {1LL, 2LL, "a", 3LL, "b", 4LL, "c", 5LL, "d"}, " 1  2a  3b\n  4c  5d\n"},
    {"(i3,2(1x,i2),/,(3i3))", {1LL, 2LL, 3LL, 4LL, 5LL, 6LL, 7LL, 8LL, 9LL, 10LL}, "  1  2  3\n  4  5  6\n  7  8  9\n 10\n"},
    {"(i3,1x,a16,1(2x,30f8.3))", {4LL, "C1", 0.25, -1.5}, "  4               C1     0.250  -1.500\n"},
    {"(a,1x,1000f10.3)", {"row", 1.0, 2.0}, "row      1.000     2.000\n"},
    {"(i3,/)", {1LL}, "  1\n\n"},
    {"(//,i3,//)", {1LL}, "\n\n  1\n\n\n"},
    {"(3/i3)", {1LL}, "\n\n\n  1\n"},
    {"(i3,:,' after')", {1LL}, "  1\n"},
    {"(i3,' after',i3,' more')", {1LL}, "  1 after\n"},
    {"(1x,i3,1x,i3)", {}, "\n"},
    {"(/,' Number of atoms: ',i9)", {}, "\n Number of atoms: \n"},
    {"(' it''s',a)", {"x"}, " it'sx\n"},
    {"(\" dq\"\"x\",a)", {"x"}, " dq\"xx\n"},
    {"(a,10x)", {"abc"}, "abc\n"},
    {"(i8,6x)", {5LL}, "       5\n"},
    {"(a,10x,a)", {"x", "y"}, "x          y\n"},
    {"(a,t20,a)", {"x", "y"}, "x                  y\n"},
    {"(t5,a,t2,a)", {"abc", "Z"}, " Z  abc\n"},
    {"(a,tl2,a)", {"abcdef", "Z"}, "abcdZf\n"},
    {"(a,tr2,a)", {"abc", "Z"}, "abc  Z\n"},
    {"(3x,t2,a)", {"Z"}, "   Z\n"},
    {"(a,t9,2f12.5,i6)", {"long label text", 1.0, 2.0, 3LL}, "long lab     1.00000     2.00000     3\n"},
    {"(//,t3,'basin',t25,'vol.',t35,'pop.',t45,'q.',t56,'Error',//)", {}, "\n\n  basin                 vol.      pop.      q.         Error\n\n\n"},
    {"(2x,a,i4,4x,'(CENTRE',i3,')',1x,3f18.8,'  CHARGE =',f5.1)", {"O", 1LL, 1LL, 0.0, 0.0, -0.2214, 8.0}, "  O   1    (CENTRE  1)         0.00000000        0.00000000       -0.22140000  CHARGE =  8.0\n"},
    {"(i2,1x,a,1x,i4,2x,i2,a1,i2.2,a1,i2.2,a1,i3.3,1x,a)", {5LL, "Jan", 2024LL, 3LL, ":", 7LL, ":", 5LL, ".", 42LL, "end"}, " 5 Jan 2024   3:07:05.042 end\n"},
    {"( i3 , 1 x , F 8 . 3 )", {7LL, 2.5}, "  7    2.500\n"},
    {"(A,I2,G12.4E2,L2)", {"u", 3LL, 1e-20, false}, "u 3  0.1000E-19 F\n"},
    {"(a,'µx.')", {"v"}, "vµx.\n"},
    {"(a6,'|')", {"µµ"}, "  µµ|\n"},
    // Values too wide for their fields (gfortran: asterisks). Reals: a blank, then the exponent
    // form in the field's width with as many digits as it holds, at most those the field shows
    // and at least four (or all the value has); otherwise, and for integers, Infinity and NaN,
    // the field widened by a blank and the value at its own width.
    {"(i4)", {-1234LL}, " -1234\n"},
    {"(i3)", {1000LL}, " 1000\n"},
    {"(i5)", {123456LL}, " 123456\n"},
    {"(i5.3)", {-123456LL}, " -123456\n"},
    {"(i3,i3)", {1000LL, 7LL}, " 1000  7\n"},
    {"(f4.3)", {-0.5}, " -.500\n"},
    {"(f7.2)", {9999.995}, " 10000.00\n"},
    {"(f10.3)", {1e10}, " 1.0000E10\n"},
    {"(f20.8)", {-1.23456789e10}, " -1.2345678900000E10\n"},
    {"(f8.3)", {12345.678}, " 1.235E4\n"},
    {"(i3,1x,a2,f8.3,f11.4)", {1LL, "O", 15810.4, 9.1905}, "  1  O 1.581E4     9.1905\n"},
    {"(f8.4)", {1178.497}, " 1.178E3\n"},
    {"(f8.4)", {-126.6}, " -126.6000\n"},
    {"(f5.1)", {1000.0}, " 1.E3\n"},
    {"(f5.1)", {1234.5}, " 1234.5\n"},
    {"(f1.0)", {0.0}, " 0.\n"},
    {"(f2.0)", {-0.3}, " -0.\n"},
    {"(i5,3f12.6)", {2LL, -1.0, -10000.0, 0.0}, "    2   -1.000000 -1.000000E4    0.000000\n"},
    {"(1pf8.2)", {12346.0}, " 1.235E5\n"},
    {"(e8.4)", {1.0}, " 1.000E0\n"},
    {"(e13.5e1)", {1.2345e15}, "    1.2345E15\n"},
    {"(1pe12.4e2)", {1.5e-150}, " 1.5000E-150\n"},
    {"(d7.2)", {-1.5}, " -1.5D0\n"},
    {"(g8.3)", {-123456.0}, " -1.23E5\n"},
    {"(g5.3)", {1.5}, " 1.50E0\n"},
    {"(3f3.1)", {inf, -inf, nan}, "Inf -InfNaN\n"},
    {"(3f2.0)", {inf, -inf, nan}, " Inf -Inf NaN\n"},
    // A quantity without value in numeric fields: "not defined", "undefined" where narrower,
    // the field widened where narrower still.
    {"('x',f20.8,e20.2,' kcal')", {not_defined, not_defined}, "x         not defined         not defined kcal\n"},
    {"(f11.4,'|',g10.3,'|',es9.2,'|',f8.4,'|',i0)", {not_defined, not_defined, not_defined, not_defined, not_defined},
     "not defined| undefined|undefined| undefined|undefined\n"},
  };
  for (const layout_case& c : cases) {
    SCOPED_TRACE(c.layout);
    EXPECT_EQ(format(c.layout, c.values), c.expected);
  }
}

// The single-descriptor functions give the same texts as gfortran.
TEST(FormattedOutput, SingleDescriptors) {
  const struct {
    std::string got;
    const char* expected;
  } cases[] = {
      {fmt_a("abcdef", 3), "abc"},
      {fmt_a("abc", 8), "     abc"},
      {fmt_a("own length"), "own length"},
      {fmt_i(-1234, 4), " -1234"},
      {fmt_i(-7, 5, 3), " -007"},
      {fmt_i(0, 5, 0), "     "},
      {fmt_i(-77, 0), "-77"},
      {fmt_f(-0.0001, 6, 3), "-0.000"},
      {fmt_f(0.5, 4, 3), ".500"},
      {fmt_f(0.125, 4, 2), "0.12"},
      {fmt_f(1.2345, 10, 4, 1), "   12.3450"},
      {fmt_f(250.0, 10, 0, -2), "        2."},
      {fmt_e(1.2345, 13, 5), "  0.12345E+01"},
      {fmt_e(1.2345, 13, 5, 1), "  1.23450E+00"},
      {fmt_e(9.999996, 13, 5, 1), "  1.00000E+01"},
      {fmt_e(1.2345e100, 13, 5), "  0.12345+101"},
      {fmt_e(1.2345e-300, 13, 5, 0, 4), "0.12345E-0299"},
      {fmt_e(1.2345e15, 13, 5, 0, 1), "    1.2345E15"},
      {fmt_d(1.2345, 13, 5), "  0.12345D+01"},
      {fmt_d(1.2345e120, 13, 5, 1), "  1.23450+120"},
      {fmt_es(9.999995, 13, 5), "  1.00000E+01"},
      {fmt_es(-6.02214076e23, 12, 4, 3), "-6.0221E+023"},
      {fmt_g(0.0, 14, 6), "   0.00000    "},
      {fmt_g(0.0995, 10, 3), " 0.995E-01"},
      {fmt_g(0.95, 10, 1), "    1.    "},
      {fmt_g(1.5, 10, 3, 0, 3), " 1.50     "},
      {fmt_g(1.2345e6, 13, 5, 1), "  1.23450E+06"},
      {fmt_g(1.5, 5, 3), " 1.50E0"},
      {fmt_f(-1.23456789e10, 20, 8), " -1.2345678900000E10"},
      {fmt_d(-1.5, 7, 2), " -1.5D0"},
      {fmt_undefined(20), "         not defined"},
      {fmt_undefined(11), "not defined"},
      {fmt_undefined(10), " undefined"},
      {fmt_undefined(9), "undefined"},
      {fmt_undefined(8), " undefined"},
      {fmt_undefined(0), "undefined"},
      {fmt_e(-inf, 12, 4), "   -Infinity"},
      {fmt_f(-inf, 4, 2), "-Inf"},
      {fmt_f(nan, 8, 2), "     NaN"},
      {fmt_l(true, 3), "  T"},
      {nx(3), "   "},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.expected);
    EXPECT_EQ(c.got, c.expected);
  }
}

// A value too wide for its F field reads back, as the readers of result files take it: split on
// blanks and converted by the C library (strtod, as Python and most cube readers do), by our own
// parser, and as a Fortran F field of the same columns (its decimal point keeps it unscaled).
// The exponent form stays in the field's width and keeps at least four significant digits (all
// of a value with fewer); where it cannot, the field is widened and keeps every decimal. Fields
// that hold their value keep the fixed form.
TEST(FormattedOutput, WideValuesReadBackInTheirColumns) {
  std::mt19937_64 rng(2027);
  std::uniform_real_distribution<double> mant(1.0, 10.0);
  std::uniform_int_distribution<int> expo(-3, 16), width(3, 25), decimals(0, 10), sign(0, 1);
  int exponent_forms = 0, widened = 0;
  for (int n = 0; n < 20000; ++n) {
    const double x = (sign(rng) ? -1.0 : 1.0) * mant(rng) * std::pow(10.0, expo(rng));
    const int w = width(rng), d = std::min(decimals(rng), w - 1);
    const std::string text = fmt_f(x, w, d);
    SCOPED_TRACE(std::to_string(x) + " in f" + std::to_string(w) + "." + std::to_string(d) + ": \"" + text + "\"");
    ASSERT_EQ(text.find('*'), std::string::npos);
    char* end = nullptr;
    const double c_value = std::strtod(text.c_str(), &end);
    ASSERT_EQ(*end, '\0');
    EXPECT_EQ(parse_real(text), c_value);
    const std::size_t mark = text.find('E');
    if (f_fits(x, w, d)) {
      EXPECT_EQ(text.size(), static_cast<std::size_t>(w));
      EXPECT_EQ(mark, std::string::npos);
      EXPECT_LE(std::fabs(c_value - x), 0.5000001 * std::pow(10.0, -d) + 1e-15 * std::fabs(x));
      continue;
    }
    ASSERT_EQ(text[0], ' ');
    if (text.size() == static_cast<std::size_t>(w)) {
      ++exponent_forms;
      ASSERT_NE(mark, std::string::npos);
      EXPECT_NE(text.find('.'), std::string::npos);
      EXPECT_EQ(read_fixed_real(text, d), c_value);
      // Significant digits shown: those between the sign and the exponent letter.
      const std::size_t first = text.find_first_of("0123456789");
      const int shown = static_cast<int>(mark - first) - 1;
      EXPECT_GE(shown, 1);
      const int exponent = std::stoi(text.substr(mark + 1));
      // Within half a unit of the last digit shown (and the spacing of doubles at 17 digits).
      EXPECT_LE(std::fabs(c_value - x), 0.5000001 * std::pow(10.0, exponent - shown + 1) + 4e-16 * std::fabs(x));
      // Fewer than four digits only where they are all the digits the field would show.
      if (shown < 4) {
        EXPECT_LE(std::fabs(c_value - x), 0.5000001 * std::pow(10.0, -d) + 1e-15 * std::fabs(x));
      }
    } else {
      ++widened;
      EXPECT_GT(text.size(), static_cast<std::size_t>(w));
      EXPECT_EQ(mark, std::string::npos);
      EXPECT_EQ(text.substr(1), fmt_f(x, 0, d));
    }
  }
  EXPECT_GT(exponent_forms, 1000);
  EXPECT_GT(widened, 100);
}

// Digits and rounding of E editing agree with the C library's correctly
// rounded %E conversion (the one gfortran calls) over many values, and 17
// significant digits read back to the same double.
TEST(FormattedOutput, ExponentDigitsAgreeWithPrintfAndRoundTrip) {
  std::mt19937_64 rng(12345);
  std::uniform_real_distribution<double> mant(-10.0, 10.0);
  std::uniform_int_distribution<int> expo(-300, 300);
  std::uniform_int_distribution<int> prec(0, 16);
  char buf[64];
  for (int n = 0; n < 20000; ++n) {
    const double x = mant(rng) * std::pow(10.0, expo(rng));
    const int d = prec(rng);
    std::snprintf(buf, sizeof buf, "%#.*E", d, x);
    // printf writes E+05 / E+105; the ES form writes E+05 / +105.
    std::string want(buf);
    const std::size_t e = want.find('E');
    std::string exp = want.substr(e + 2);
    if (exp.size() > 2) want = want.substr(0, e) + want[e + 1] + exp;
    const std::string got = fmt_es(x, static_cast<int>(want.size()), d);
    ASSERT_EQ(got, want) << "x = " << x << ", d = " << d;
    const auto back = parse_real(fmt_es(x, 30, 16));
    ASSERT_TRUE(back.has_value());
    ASSERT_EQ(*back, x);
  }
}

// A compiled layout reused over a column of reals, as a cube writer does;
// REAL(4) values write the digits of their own exact value.
TEST(FormattedOutput, CompiledLayoutOverReals) {
  const layout cube("(6(1pe13.5))");
  const double d[] = {1.1, 2.2, 3.3, 4.4, 5.5, 6.6, -7.7, 8.8e-9};
  std::string out;
  cube.format_reals_to(out, d, 8);
  EXPECT_EQ(out,
            "  1.10000E+00  2.20000E+00  3.30000E+00  4.40000E+00  5.50000E+00  6.60000E+00\n"
            " -7.70000E+00  8.80000E-09\n");
  const float f[] = {1.5f, -0.1f, 3e-9f, 1e20f, 0.0f, -2.5f, 7.75f};
  out.clear();
  cube.format_reals_to(out, f, 7);
  EXPECT_EQ(out,
            "  1.50000E+00 -1.00000E-01  3.00000E-09  1.00000E+20  0.00000E+00 -2.50000E+00\n"
            "  7.75000E+00\n");
  out.clear();
  layout("(3g14.6)").format_reals_to(out, f, 3);
  EXPECT_EQ(out, "   1.50000     -0.100000      0.300000E-08\n");
  // The layout keeps no state between calls.
  EXPECT_EQ(cube.format({1.0}), "  1.00000E+00\n");
  EXPECT_EQ(cube.format({1.0}), "  1.00000E+00\n");
}

TEST(FormattedOutput, MalformedLayoutsAndMismatchedItemsThrow) {
  const char* bad[] = {"",        "i3",        "(i3",      "i3)",       "(i3,,i4)",  "(,i3)",
                       "(i3,)",   "(i3 i4)",   "(f8)",     "(f8.)",     "(e13)",     "(q3)",
                       "(en12.3)", "('abc)",   "(0i3)",    "(-2i3)",    "(i3.5)",    "(i3)x",
                       "(3('a')", "(t0,a)",    "(a0)",     "(l0)",      "(g0.3)",    "(2h ab)",
                       "(sp,i3)", "((),i3)",   "(1000000(1000000(1x)),i3)"};
  for (const char* b : bad) {
    SCOPED_TRACE(b);
    EXPECT_THROW(layout{b}, std::invalid_argument);
  }
  EXPECT_THROW(format("(i3)", {1.0}), std::invalid_argument);
  EXPECT_THROW(format("(f8.3)", {5LL}), std::invalid_argument);
  EXPECT_THROW(format("(a)", {true}), std::invalid_argument);
  EXPECT_THROW(format("(a)", {not_defined}), std::invalid_argument);
  EXPECT_THROW(format("(l2)", {not_defined}), std::invalid_argument);
  EXPECT_THROW(format("('text only')", {1.0}), std::invalid_argument);
  EXPECT_THROW(format("(i3,(1x))", {1LL, 2LL}), std::invalid_argument);
  // Scale factors outside -d < k < d + 2 are refused for E editing.
  EXPECT_THROW(format("(e7.0)", {1.5}), std::invalid_argument);
  EXPECT_THROW(fmt_e(1.5, 13, 5, 7), std::invalid_argument);
  EXPECT_THROW(fmt_e(1.5, 13, 5, -5), std::invalid_argument);
  EXPECT_THROW(fmt_i(1, 3, 5), std::invalid_argument);
  // Items beyond the descriptors of a layout without them are fine when none
  // are left: texts alone.
  EXPECT_EQ(format("('text only')", {}), "text only\n");
}

// ---- list-directed output ---------------------------------------------------

TEST(ListOutput, ItemsAsPrintStarWritesThem) {
  const struct {
    std::string got;
    const char* expected;
  } cases[] = {
    {fmt_list(5), "           5"},
    {fmt_list(-2147483647 - 1), " -2147483648"},
    {fmt_list_int8(5), "                    5"},
    {fmt_list(5000000000LL), "           5000000000"},
    {fmt_list(1.0), "   1.0000000000000000     "},
    {fmt_list(-123.456), "  -123.45600000000000     "},
    {fmt_list(1e16), "   10000000000000000.     "},
    {fmt_list(1e17), "   1.0000000000000000E+017"},
    {fmt_list(0.1), "  0.10000000000000001     "},
    {fmt_list(0.01), "   1.0000000000000000E-002"},
    {fmt_list(0.0), "   0.0000000000000000     "},
    {fmt_list(-0.0), "  -0.0000000000000000     "},
    {fmt_list(1e-300), "   1.0000000000000000E-300"},
    {fmt_list(4.9406564584124654e-324), "   4.9406564584124654E-324"},
    {fmt_list(nan), "                       NaN"},
    {fmt_list(-inf), "                 -Infinity"},
    {fmt_list_float(1.0f), "   1.00000000    "},
    {fmt_list_float(1e8f), "   100000000.    "},
    {fmt_list_float(1e9f), "   1.00000000E+09"},
    {fmt_list_float(0.1f), "  0.100000001    "},
    {fmt_list_float(0.0f), "   0.00000000    "},
    {fmt_list_float(123456789.0f), "   123456792.    "},
    {fmt_list_float(-1e-5f), "  -9.99999975E-06"},
    {fmt_list(true), " T"},
    {fmt_list(false), " F"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.expected);
    EXPECT_EQ(c.got, c.expected);
  }
}

TEST(ListOutput, WholeLines) {
  const struct {
    std::string got;
    const char* expected;
  } cases[] = {
    {fmt_list_line({"Atom ", 3, " found outside the cell"}), " Atom            3  found outside the cell\n"},
    {fmt_list_line({"abc", 5, 1.0, 1.0f, true, "x", "y", 7}), " abc           5   1.0000000000000000        1.00000000     T xy           7\n"},
    {fmt_list_line({"ERROR: Bad Format for the wfn file:", "h2o.wfn"}), " ERROR: Bad Format for the wfn file:h2o.wfn\n"},
    {fmt_list_line({2.5, -7}), "   2.5000000000000000               -7\n"},
    {fmt_list_line({}), "\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.expected);
    EXPECT_EQ(c.got, c.expected);
  }
}

// ---- input ------------------------------------------------------------------

struct real_case {
  const char* text;
  int d;  // implied decimals (fixed fields only)
  std::optional<double> expected;
};

// Fixed fields as option values are read: 15 characters with four implied
// decimals, energies 12 with eight.
TEST(FixedInput, RealFieldsWithImpliedDecimals) {
  const real_case cases[] = {
      {"1", 4, 1e-4},          {"25", 4, 0.0025},      {"-764", 4, -0.0764},
      {"-764", 8, -7.64e-6},   {"-76.4", 8, -76.4},    {"1", 8, 1e-8},
      {"1.5", 4, 1.5},         {"1e2", 4, 0.01},       {"12345e2", 4, 123.45},
      {"12345E2", 8, 0.012345}, {"1.0-5", 4, 1e-5},    {"1-5", 4, 1e-9},
      {" 1 2 ", 4, 0.0012},    {"1E 2", 4, 0.01},      {"- 5", 4, -0.0005},
      {"1d3", 4, 0.1},         {"1.0D-02", 4, 0.01},   {"  -1.5  ", 4, -1.5},
      {"+1.5e-3", 4, 0.0015},  {"1.5q2", 4, 150.0},    {"1e-400", 4, 0.0},
      {"", 4, 0.0},            {"   ", 4, 0.0},         {"-", 4, 0.0},
      {".", 4, 0.0},           {"1.0e", 4, std::nullopt}, {"1.0e+", 4, std::nullopt},
      {"12e", 4, std::nullopt}, {"abc", 4, std::nullopt}, {"1,2", 4, std::nullopt},
      {"1.2.3", 4, std::nullopt}, {"1e2.5", 4, std::nullopt}, {"1.5\t", 4, std::nullopt},
      // Our decisions where gfortran reads Infinity, NaN or -0: refused.
      {"1e400", 4, std::nullopt}, {"Infinity", 4, std::nullopt}, {"NaN", 4, std::nullopt},
      {"--1", 4, std::nullopt},
  };
  for (const real_case& c : cases) {
    SCOPED_TRACE(std::string("[") + c.text + "] d=" + std::to_string(c.d));
    const auto v = read_fixed_real(c.text, c.d);
    ASSERT_EQ(v.has_value(), c.expected.has_value());
    if (v) {
      EXPECT_EQ(*v, *c.expected);
    }
  }
  // A field cut from a longer value: only its 15 characters count.
  EXPECT_EQ(read_fixed_real(column("12345678901234567890", 0, 15), 4), 12345678901.2345);
}

TEST(FreeInput, RealsAndIntegers) {
  const real_case reals[] = {
      {"1", 0, 1.0},
      {"-764", 0, -764.0},
      {" 2.5 ", 0, 2.5},
      {"\t2.5\r", 0, 2.5},
      {"+.5", 0, 0.5},
      {"5.", 0, 5.0},
      {"1.5D-3", 0, 0.0015},
      {"1.5d-3", 0, 0.0015},
      {"1.0-5", 0, 1e-5},
      {"1+5", 0, 1e5},
      {"0.379366433650-314", 0, 0.379366433650e-314},
      {"-0.12345+101", 0, -0.12345e101},
      {"12345678901234567890", 0, 1.2345678901234567e19},
      {"1.5Q2", 0, 150.0},
      // Correct rounding beyond the exact fast case: 2^53 + 1 and 1 + 2^-53 lie halfway and go
      // to the even neighbour; a digit more than halfway goes up.
      {"9007199254740993", 0, 9007199254740992.0},
      {"1.00000000000000011102230246251565404236316680908203125", 0, 1.0},
      {"1.000000000000000111022302462515654042363166809082031251", 0, 1.0000000000000002},
      {"0.000000000000000000000000000001", 0, 1e-30},
      {"1e-400", 0, 0.0},
      {"1e400", 0, std::nullopt},
      {"1e99999999999999999999", 0, std::nullopt},
      {"", 0, std::nullopt},
      {".", 0, std::nullopt},
      {"-", 0, std::nullopt},
      {"1.0e", 0, std::nullopt},
      {"1 2", 0, std::nullopt},
      {"1,2", 0, std::nullopt},
      {"abc", 0, std::nullopt},
      {"0x10", 0, std::nullopt},
      {"inf", 0, std::nullopt},
      {"nan", 0, std::nullopt},
  };
  for (const real_case& c : reals) {
    SCOPED_TRACE(std::string("[") + c.text + "]");
    const auto v = parse_real(c.text);
    ASSERT_EQ(v.has_value(), c.expected.has_value());
    if (v) {
      EXPECT_EQ(*v, *c.expected);
    }
  }
  EXPECT_TRUE(std::signbit(*parse_real("-1e-400")));
  // The token reader of large grids takes the same numbers (no blanks around them).
  for (const real_case& c : reals) {
    const std::string_view text = c.text;
    if (text.find_first_of(" \t\r") != std::string_view::npos) continue;
    SCOPED_TRACE(std::string("token [") + c.text + "]");
    double v = 0.0;
    ASSERT_EQ(parse_real_chars(text.data(), text.data() + text.size(), v), c.expected.has_value());
    if (c.expected) {
      EXPECT_EQ(v, *c.expected);
    }
  }

  const struct {
    const char* text;
    std::optional<long long> free, fixed;
  } ints[] = {
      {"42", 42, 42},
      {"+42", 42, 42},
      {" -7 ", -7, -7},
      {" 1 2", std::nullopt, 12},
      {"- 5", std::nullopt, -5},
      {"", std::nullopt, 0},
      {"-", std::nullopt, std::nullopt},
      {"1.0", std::nullopt, std::nullopt},
      {"1e2", std::nullopt, std::nullopt},
      {"12a", std::nullopt, std::nullopt},
      {"9223372036854775807", std::numeric_limits<long long>::max(), std::numeric_limits<long long>::max()},
      {"-9223372036854775808", std::numeric_limits<long long>::min(), std::numeric_limits<long long>::min()},
      {"9223372036854775808", std::nullopt, std::nullopt},
  };
  for (const auto& c : ints) {
    SCOPED_TRACE(std::string("[") + c.text + "]");
    EXPECT_EQ(parse_int(c.text), c.free);
    EXPECT_EQ(read_fixed_int(c.text), c.fixed);
  }
}

TEST(FixedInput, ColumnsPadShortLines) {
  EXPECT_EQ(column("abcdef", 2, 3), "cde");
  EXPECT_EQ(column("abc", 2, 3), "c  ");
  EXPECT_EQ(column("abc", 5, 2), "  ");
  EXPECT_EQ(column("", 0, 0), "");
  // A .wfn coefficient line read as 5d16.8.
  const std::string line = "  0.12345678D+01 -0.98765432D-02  1.00000000D+00";
  const double want[] = {1.2345678, -0.0098765432, 1.0, 0.0, 0.0};
  for (int k = 0; k < 5; ++k) EXPECT_EQ(read_fixed_real(column(line, 16 * k, 16), 8), want[k]);
}

// list_items splits one line as a list-directed read sees it.
TEST(ListInput, ItemsOfOneLine) {
  const struct {
    const char* line;
    std::vector<std::string> items;
  } cases[] = {
      {"  1.0  2.0,3.0\t4", {"1.0", "2.0", "3.0", "4"}},
      {"3*1.5 2*", {"1.5", "1.5", "1.5", "", ""}},
      {" 7 ,, 8", {"7", "", "8"}},
      {", 5", {"", "5"}},
      {"'a''b' \"c d\" e/f", {"a'b", "c d", "e"}},
      {"'1,4,7'", {"1,4,7"}},
      {"2*'x y'", {"x y", "x y"}},
      {"'unterminated text", {"unterminated text"}},
      {"(CENTRE  1)  x", {"(CENTRE", "1)", "x"}},
      {"999999999*1", {"999999999*1"}},
      {"0*5 *3", {"0*5", "*3"}},
      {"", {}},
      {"/ 1 2", {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.line);
    EXPECT_EQ(list_items(c.line), c.items);
  }
}

// list_reader reads across lines and skips the rest of the last line, as
// gfortran's read(u,*) does on the same file.
TEST(ListInput, ReaderContinuesAcrossLinesAndSkipsTheRest) {
  std::istringstream in(
      "3*1.5 2*\n"
      " 7 ,, 8\n"
      "1 2 / 3 4\n"
      "next\n"
      "'a''b' \"c d\" e/f\n"
      ", 5 6 7 8 9 10\n"
      "1\t2\r\n"
      "\n"
      "3 4 5 6\n"
      "1.0 abc 2.0\n"
      "7 1.5\n"
      "8\n");
  list_reader rd(in);
  std::vector<double> x(6, -1.0);
  ASSERT_TRUE(rd.read_reals(6, x));
  EXPECT_EQ(x, (std::vector<double>{1.5, 1.5, 1.5, -1.0, -1.0, 7.0}));
  EXPECT_EQ(rd.line_number(), 2);
  x.assign(4, -1.0);
  ASSERT_TRUE(rd.read_reals(4, x));  // the slash ends the read
  EXPECT_EQ(x, (std::vector<double>{1.0, 2.0, -1.0, -1.0}));
  std::vector<std::string> s;
  ASSERT_TRUE(rd.read_items(3, s));
  EXPECT_EQ(s, (std::vector<std::string>{"next", "a'b", "c d"}));
  x.assign(3, -1.0);
  ASSERT_TRUE(rd.read_reals(3, x));  // a leading comma is a null value
  EXPECT_EQ(x, (std::vector<double>{-1.0, 5.0, 6.0}));
  ASSERT_TRUE(rd.read_reals(3, x));  // tab, CR and an empty line
  EXPECT_EQ(x, (std::vector<double>{1.0, 2.0, 3.0}));
  EXPECT_EQ(rd.line_number(), 9);
  EXPECT_FALSE(rd.read_reals(3, x));
  EXPECT_FALSE(rd.at_end());
  EXPECT_EQ(rd.bad_item(), "abc");
  std::vector<long long> n;
  EXPECT_FALSE(rd.read_ints(2, n));
  EXPECT_EQ(rd.bad_item(), "1.5");
  ASSERT_TRUE(rd.read_ints(1, n));
  EXPECT_EQ(n, (std::vector<long long>{8}));
  EXPECT_TRUE(rd.bad_item().empty());
  EXPECT_FALSE(rd.read_ints(1, n));
  EXPECT_TRUE(rd.at_end());
}

TEST(ListInput, EndOfInputInsideARead) {
  std::istringstream in("1 2\n3\n");
  list_reader rd(in);
  std::vector<double> x;
  EXPECT_FALSE(rd.read_reals(4, x));
  EXPECT_TRUE(rd.at_end());
  std::istringstream in2("title line\n5\n");
  list_reader rd2(in2);
  std::vector<std::string> s;
  EXPECT_TRUE(rd2.read_items(0, s));  // skips one line
  std::vector<long long> n;
  ASSERT_TRUE(rd2.read_ints(1, n));
  EXPECT_EQ(n[0], 5);
}

// Garbage of any kind gives a status or std::invalid_argument, never a crash
// or a read outside the text.
TEST(FormattedIo, ArbitraryTextIsHandled) {
  std::mt19937 rng(7);
  const std::string alphabet = "0123456789+-.eEdDqQ ,/*'\"()ifgalxtpsIFG:\t\r";
  for (int n = 0; n < 5000; ++n) {
    std::string s(rng() % 24, ' ');
    for (char& c : s) c = alphabet[rng() % alphabet.size()];
    (void)parse_real(s);
    (void)parse_int(s);
    (void)read_fixed_real(s, 4);
    (void)read_fixed_int(s);
    (void)list_items(s);
    try {
      const layout l("(" + s + ")");
      (void)l.format({1LL, 2.5, "t", true});
    } catch (const std::invalid_argument&) {
    }
  }
}

}  // namespace
}  // namespace quorvin
