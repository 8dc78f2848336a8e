#pragma once
// What the fuzz tests of the text readers share: random mutations of a valid input (cut, bytes
// replaced, numbers replaced by hostile ones, lines lost, repeated or swapped, long runs of
// digits or line ends), the call of a reader that may only return or end the run with the
// system's own message, and the memory bound of a fuzz test (the peak resident memory of the
// test process, so that a runaway allocation fails the test in every build; the sanitizer build
// adds its own limits through the tests' environment).

#include <sys/resource.h>

#include <cctype>
#include <random>
#include <string>
#include <utility>

#include <gtest/gtest.h>

#include "state/errors.hpp"
#include "support/test_support.hpp"

namespace quorvin::test {

class text_mutator {
 public:
  explicit text_mutator(unsigned seed) : rng_(seed) {}

  std::size_t pick(std::size_t n) { return n == 0 ? 0 : std::uniform_int_distribution<std::size_t>(0, n - 1)(rng_); }

  std::string mutate(std::string t) {
    static const char* const numbers[] = {"999999999", "2147483647", "2147483648", "-1",  "0",     "1e300", "-1e300",
                                          "1e999",     "nan",        "inf",        "1.5", "1D+99", "",      "x",
                                          "4294967296", "99999999999999999999", "-2147483648", "0.5-314"};
    static const char alphabet[] = "0123456789.-+EeD \n\t,'\"/*ab<>:=";
    const std::size_t rounds = 1 + pick(3);
    for (std::size_t r = 0; r < rounds; ++r) {
      switch (pick(9)) {
        case 0:  // cut
          t.resize(pick(t.size() + 1));
          break;
        case 1:  // bytes replaced
          for (std::size_t k = 0, n = 1 + pick(6); k < n && !t.empty(); ++k)
            t[pick(t.size())] = alphabet[pick(sizeof alphabet - 1)];
          break;
        case 2:
        case 3: {  // a number replaced by a hostile one (counts and indices are what the checks guard)
          const std::size_t p = t.find_first_of("0123456789", pick(t.size() + 1));
          if (p == std::string::npos) break;
          std::size_t e = p;
          while (e < t.size() && (std::isdigit(static_cast<unsigned char>(t[e])) || t[e] == '.' || t[e] == 'E' ||
                                  t[e] == 'D' || t[e] == '+' || (t[e] == '-' && e > p)))
            ++e;
          t.replace(p, e - p, numbers[pick(std::size(numbers))]);
          break;
        }
        case 4: {  // a line lost
          const auto [b, e] = line_at(t);
          t.erase(b, e - b);
          break;
        }
        case 5: {  // a line repeated
          const auto [b, e] = line_at(t);
          t.insert(b, t.substr(b, e - b));
          break;
        }
        case 6: {  // two lines swapped
          const auto [b1, e1] = line_at(t);
          const std::string l1 = t.substr(b1, e1 - b1);
          t.erase(b1, e1 - b1);
          const auto [b2, e2] = line_at(t);
          (void)e2;
          t.insert(b2, l1);
          break;
        }
        case 7:  // a long run of line ends or digits (a count or a list far larger than the file)
          t.insert(pick(t.size() + 1), std::string(1 + pick(5000), pick(2) == 0 ? '\n' : '9'));
          break;
        default:  // a long line
          t.insert(pick(t.size() + 1), std::string(1 + pick(100000), "x 1,"[pick(4)]));
          break;
      }
    }
    return t;
  }

 private:
  std::mt19937 rng_;

  // [begin, end) of a random line, its line end included.
  std::pair<std::size_t, std::size_t> line_at(const std::string& t) {
    if (t.empty()) return {0, 0};
    const std::size_t p = pick(t.size());
    const std::size_t b = p == 0 ? std::string::npos : t.rfind('\n', p - 1);
    const std::size_t begin = b == std::string::npos ? 0 : b + 1;
    const std::size_t e = t.find('\n', begin);
    return {begin, e == std::string::npos ? t.size() : e + 1};
  }
};

// Runs f: returning, or ending the run with the system's own end (run_stop, a status other than
// a crash), is all a reader may do with any input. True when f returned.
template <class F>
bool reader_survives(F&& f, const std::string& input) {
  try {
    f();
    return true;
  } catch (const run_stop& e) {
    EXPECT_NE(e.status(), exit_ok) << "a refused input must not end as a success:\n" << input.substr(0, 2000);
  } catch (const std::exception& e) {
    ADD_FAILURE() << "unexpected exception " << e.what() << " for input:\n" << input.substr(0, 2000);
  }
  return false;
}

// Writes `count` mutations of `seed` (random stream `rng_seed`) in turn as the file `name` and
// hands each to `read` (a reader that may only return or end the run with the system's end);
// the number of inputs read without an end of the run.
template <class F>
int fuzz_file_reader(const std::string& seed, unsigned rng_seed, int count, const std::string& name, F&& read) {
  text_mutator m(rng_seed);
  int read_whole = 0;
  for (int i = 0; i < count; ++i) {
    const std::string text = m.mutate(seed);
    write_file(name, text);
    read_whole += reader_survives(read, text) ? 1 : 0;
  }
  return read_whole;
}

// Peak resident memory of this process so far (megabytes).
inline double peak_rss_mb() {
  rusage u{};
  ::getrusage(RUSAGE_SELF, &u);
  return static_cast<double>(u.ru_maxrss) / 1024.0;
}

// The memory a fuzz test of a reader may reach: the inputs are a few kilobytes, so anything near
// this bound is an allocation sized by an unchecked count. The sanitizer build keeps freed memory
// in quarantine and maps its shadow, hence its larger bound.
inline double fuzz_memory_bound_mb() {
#if defined(__SANITIZE_ADDRESS__)
  return 1536.0;
#else
  return 256.0;
#endif
}

}  // namespace quorvin::test
