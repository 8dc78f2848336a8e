#pragma once
// Helpers shared by the test programs of every folder: a scratch working directory, whole-file
// reading and writing, the screen output and the end text of a call, the paths of tests/data,
// silent loading of the wavefunctions there, and runs of the built programs with their
// standard output captured.

#include <grp.h>
#include <linux/capability.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <initializer_list>
#include <iostream>
#include <set>
#include <sstream>
#include <stdexcept>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

#include "driver/parser.hpp"
#include "grid/memory_log.hpp"
#include "numerics/formatted_io.hpp"
#include "report/console.hpp"
#include "state/errors.hpp"
#include "state/run_state.hpp"
#include "wavefunction/load.hpp"

namespace quorvin::test {

// Path of a file of tests/data, `rel` relative to that folder.
inline std::string data_path(const std::string& rel) { return std::string(QUORVIN_TEST_DATA) + "/" + rel; }

// A fresh empty directory, the working directory for the lifetime of the object; removed with
// everything in it at the end.
class scratch_dir {
 public:
  scratch_dir() {
    std::string templ = (std::filesystem::temp_directory_path() / "quorvin_test_XXXXXX").string();
    if (!::mkdtemp(templ.data())) throw std::runtime_error("mkdtemp");
    path_ = templ;
    old_ = std::filesystem::current_path();
    std::filesystem::current_path(path_);
  }
  ~scratch_dir() {
    std::error_code ec;
    std::filesystem::current_path(old_, ec);
    std::filesystem::remove_all(path_, ec);
  }
  scratch_dir(const scratch_dir&) = delete;
  scratch_dir& operator=(const scratch_dir&) = delete;
  const std::filesystem::path& path() const { return path_; }

 private:
  std::filesystem::path path_, old_;
};

inline void write_file(const std::filesystem::path& p, const std::string& text) {
  std::ofstream(p, std::ios::binary) << text;
}

// The whole file as bytes (empty when it cannot be read).
inline std::string read_file(const std::filesystem::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

// The names in a folder (the working directory by default).
inline std::set<std::string> file_names(const std::filesystem::path& folder = ".") {
  std::set<std::string> names;
  for (const auto& e : std::filesystem::directory_iterator(folder)) names.insert(e.path().filename().string());
  return names;
}

// The lines of a text, without their line ends.
inline std::vector<std::string> lines_of(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

// The screen and memory log of one call of a phase: a console on std::cout that is quiet exactly
// when the run settings are (screen_of captures it), and a memory log of its own.
class call_io {
 public:
  explicit call_io(const general_record& g) : screen_(std::cout, !g.noquiet) {}
  // Usable on a temporary: test::call_io(g).screen() lives to the end of the full expression.
  console& screen() { return screen_; }
  memory_log& memory() { return memory_; }

 private:
  console screen_;
  memory_log memory_;
};

// Screen output of f (std::cout redirected while it runs, also when it throws).
inline std::string screen_of(const std::function<void()>& f) {
  std::ostringstream out;
  auto* old = std::cout.rdbuf(out.rdbuf());
  try {
    f();
  } catch (...) {
    std::cout.rdbuf(old);
    throw;
  }
  std::cout.rdbuf(old);
  return out.str();
}

// Screen text that f(console&) writes through a console of its own (a quiet run when `quiet`).
template <class F>
std::string console_of(F&& f, bool quiet = false) {
  std::ostringstream out;
  console screen(out, quiet);
  f(screen);
  return out.str();
}

// Text with which f ends the run ("<no end>" when it returns); the screen is swallowed.
inline std::string end_text(const std::function<void()>& f) {
  std::string text = "<no end>";
  try {
    screen_of(f);
  } catch (const run_stop& e) {
    text = e.text();
  }
  return text;
}

// Parses command-line words into the settings records and the driver settings, as the run driver
// does (its notices on std::cout unless the words ask for a quiet run).
inline void parse_words(run_state& rs, driver_settings& ds, std::initializer_list<std::string_view> words) {
  console screen(std::cout);
  for (std::string_view w : words) {
    read_arg(w, rs.general, rs.wfn, rs.mgrid, rs.supermolecule, ds, screen);
    screen.set_quiet(!rs.general.noquiet);
  }
}

// Loads the wavefunction file `path` without the property block, its screen output swallowed;
// read as .wfx when the name ends in ".wfx". Open-shell .wfx files need the unrestricted level.
inline void load_wavefunction_file(run_state& s, const std::string& path, bool unrestricted = false) {
  s.wfn.filewfn = path;
  if (unrestricted) {
    s.wfn.okrhf = false;
    s.wfn.okuhf = true;
  }
  s.general.okwfx = path.size() > 4 && path.substr(path.size() - 4) == ".wfx";
  s.general.okwfn = true;
  console screen(std::cout, !s.general.noquiet);
  screen_of([&] { read_wfn(s.general, s.wfn, s.supermolecule, screen, false); });
}

// The same for the file tests/data/<rel>.
inline void load_wavefunction(run_state& s, const std::string& rel, bool unrestricted = false) {
  load_wavefunction_file(s, data_path(rel), unrestricted);
}

// Two core-density s functions on the first centre (exponents 4 and 20, coefficients 0.8 and
// 2.5): a core density and the core-region ELF term on a loaded wavefunction.
inline void add_core_functions(run_state& s) {
  s.general.ncore = 2;
  s.wfn.ngto_edf = 2;
  s.wfn.gto_edf.resize(2);
  s.wfn.gto_edf[0] = {4.0, 0, 1, 1, 0, 0.0};
  s.wfn.gto_edf[1] = {20.0, 0, 1, 1, 0, 0.0};
  s.wfn.mo_edf.creim = {{0.8, 0.0}, {2.5, 0.0}};
}

// Loads tests/data/<name>/<name>.wfn (or .wfx) as a quiet run (`noquiet` off).
inline void load_molecule(run_state& s, const std::string& name, bool wfx = false, bool unrestricted = false) {
  s.general.noquiet = false;
  load_wavefunction(s, name + "/" + name + (wfx ? ".wfx" : ".wfn"), unrestricted);
}

struct run_result {
  std::string out;
  int status = -1;
};

// A resource limit set in a child before it starts its program (resource -1: none).
struct child_limit {
  int resource = -1;
  rlim_t bytes = 0;
  // The program meets the permission bits of files as any user does, also when the tests run as
  // root: the capabilities that let root read, write and search whatever the bits say
  // (CAP_DAC_OVERRIDE, CAP_DAC_READ_SEARCH) are dropped from the child's bounding set before it
  // starts its program, which then runs without them.
  bool obey_permissions = false;
  // A standard descriptor (0, 1 or 2) closed in the child before it starts its program, as a
  // shell's "<&-", ">&-" or "2>&-" does (-1: none; with 1 closed nothing is captured).
  int closed_descriptor = -1;
  // An ordinary user (and group) the child becomes before it starts its program when the tests
  // run as root (0: the tests' own), so that the limits that spare root (RLIMIT_NPROC) apply. The
  // program then needs the permissions of that user on its files and folder.
  uid_t user = 0;
};

// Starts `exe` with `args` in the current directory (arguments passed as separate words, no
// shell), its standard output on a pipe and `limit` set; the child's pid and the pipe's read end,
// or pid -1 when it cannot be started.
struct captured_child {
  pid_t pid = -1;
  int out = -1;
};
inline captured_child spawn_captured(const std::string& exe, const std::vector<std::string>& args,
                                     child_limit limit = {}) {
  std::vector<char*> argv;
  argv.push_back(const_cast<char*>(exe.c_str()));
  for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  int pipefd[2];
  if (::pipe(pipefd) != 0) return {};
  const pid_t pid = ::fork();
  if (pid < 0) {
    ::close(pipefd[0]);
    ::close(pipefd[1]);
    return {};
  }
  if (pid == 0) {
    ::dup2(pipefd[1], 1);
    ::close(pipefd[0]);
    ::close(pipefd[1]);
    if (limit.resource >= 0) {
      const rlimit r{limit.bytes, limit.bytes};
      if (::setrlimit(limit.resource, &r) != 0) ::_exit(126);
    }
    if (limit.obey_permissions && ::geteuid() == 0 &&
        (::prctl(PR_CAPBSET_DROP, CAP_DAC_OVERRIDE, 0, 0, 0) != 0 ||
         ::prctl(PR_CAPBSET_DROP, CAP_DAC_READ_SEARCH, 0, 0, 0) != 0))
      ::_exit(126);
    if (limit.user != 0 && ::geteuid() == 0 &&
        (::setgroups(0, nullptr) != 0 || ::setresgid(limit.user, limit.user, limit.user) != 0 ||
         ::setresuid(limit.user, limit.user, limit.user) != 0))
      ::_exit(126);
    if (limit.closed_descriptor >= 0) ::close(limit.closed_descriptor);
    ::execv(exe.c_str(), argv.data());
    ::_exit(127);
  }
  ::close(pipefd[1]);
  return {pid, pipefd[0]};
}

// Exit status of a wait status: the program's status, 128 + signal number when it was killed.
inline int exit_status_of(int wstatus) { return WIFEXITED(wstatus) ? WEXITSTATUS(wstatus) : 128 + WTERMSIG(wstatus); }

// Runs `exe` with `args` as spawn_captured does and waits for it, capturing standard output.
inline run_result run_program(const std::string& exe, const std::vector<std::string>& args, child_limit limit = {}) {
  const captured_child child = spawn_captured(exe, args, limit);
  if (child.pid < 0) return {};
  run_result r;
  std::array<char, 4096> buf{};
  ssize_t n;
  while ((n = ::read(child.out, buf.data(), buf.size())) > 0) r.out.append(buf.data(), static_cast<std::size_t>(n));
  ::close(child.out);
  int wstatus = 0;
  ::waitpid(child.pid, &wstatus, 0);
  r.status = exit_status_of(wstatus);
  return r;
}

// The number after the last ':' (or the n-th blank-separated item after `head`) of the first
// report line that starts with `head`; NaN when there is none.
inline double value_after(const std::string& report, const std::string& head, int item = -1) {
  for (const std::string& line : lines_of(report)) {
    if (line.rfind(head, 0) != 0) continue;
    const std::vector<std::string> items = list_items(line.substr(head.size()));
    if (items.empty()) return NAN;
    const std::string& s = item < 0 ? items.back() : items.at(static_cast<std::size_t>(item));
    return parse_real(s).value_or(NAN);
  }
  return NAN;
}

// The values of the atom lines ("  1 O    value") that follow the report line `title`
// (" Mulliken charges.", " Mulliken Spin Densities (alfa-beta).").
inline std::vector<double> mulliken_block(const std::string& report, const std::string& title, int natoms) {
  std::vector<double> q;
  bool inside = false;
  for (const std::string& line : lines_of(report)) {
    if (static_cast<int>(q.size()) == natoms) break;
    if (line == title) {
      inside = true;
      continue;
    }
    if (inside && line.size() > 7) q.push_back(parse_real(line.substr(7)).value_or(NAN));
  }
  return q;
}

// Result of running a written gnuplot script through Debian's gnuplot.
struct gnuplot_run {
  bool skipped = false;  // gnuplot is not installed
  int status = -1;       // gnuplot's exit status
  std::string err;       // its error output (where `print` also writes)
  std::string plot;      // the plot drawn on the dumb terminal
};

// Runs the gnuplot script `script` (in the current directory, where its data files are) on a
// dumb text terminal, its pause lines left out.
inline gnuplot_run run_gnuplot_dumb(const std::string& script) {
  gnuplot_run r;
  if (std::system("command -v gnuplot > /dev/null 2>&1") != 0) {
    r.skipped = true;
    return r;
  }
  std::string text = "set terminal dumb size 100,30\nset output 'gnuplot_plot.txt'\n";
  for (const std::string& line : lines_of(read_file(script)))
    if (line.rfind("pause", 0) != 0) text += line + "\n";
  write_file("gnuplot_run.gp", text);
  const int rc = std::system("gnuplot gnuplot_run.gp > /dev/null 2> gnuplot_run.err");
  r.status = WIFEXITED(rc) ? WEXITSTATUS(rc) : -1;
  r.err = read_file("gnuplot_run.err");
  r.plot = read_file("gnuplot_plot.txt");
  return r;
}

// Text without ANSI colour sequences (ESC '[' ... 'm').
inline std::string strip_ansi(const std::string& s) {
  std::string o;
  for (std::size_t i = 0; i < s.size(); ++i) {
    if (s[i] == '\033' && i + 1 < s.size() && s[i + 1] == '[') {
      std::size_t j = i + 2;
      while (j < s.size() && s[j] != 'm') ++j;
      i = j;
      continue;
    }
    o += s[i];
  }
  return o;
}

}  // namespace quorvin::test
