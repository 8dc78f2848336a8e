// animoir's command line, the keywords of its input file and its file list.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cmath>
#include <filesystem>
#include <sstream>

#include "animoir/animoir.hpp"
#include "animoir/input.hpp"
#include "support/test_support.hpp"

namespace quorvin {
namespace {

namespace fs = std::filesystem;
using test::scratch_dir;
using test::write_file;

struct animoir_run {
  std::string out;
  int status = -1;
  int launches = 0;
};

// animoir with the command-line words `args`; runs are counted, never started.
animoir_run animoir(const std::vector<std::string>& args) {
  std::vector<std::string> words = {"animoir"};
  words.insert(words.end(), args.begin(), args.end());
  std::ostringstream out;
  animoir_run r;
  r.status = animoir_main(words, out, [&](const std::vector<std::string>&) {
    ++r.launches;
    return run_outcome{run_outcome::end_kind::exited, 0};
  });
  r.out = out.str();
  return r;
}

struct read_input {
  movie_record movie;
  movie_settings settings;
  std::string screen;
  std::string end = "<no end>";  // text of a failed check
};

// check_arguments on an input file holding `text`.
read_input read(const std::string& text) {
  write_file("movie.in", text);
  read_input r;
  try {
    r.screen = test::console_of([&](console& screen) {
      r.settings = check_arguments({"animoir", "input:movie.in"}, r.movie, screen);
    });
  } catch (const run_stop& e) {
    r.end = e.text();
  }
  return r;
}

TEST(MovieInput, CommandLine) {
  scratch_dir dir;
  fs::create_directory("folder.in");
  ASSERT_EQ(::mkfifo("pipe.in", 0600), 0);
  // A file of only line ends (each one a structure of the list would be) beyond the size limit.
  write_file("huge.in", std::string((std::size_t{4} << 20) + 1, '\n'));
  write_file("long.in", "RUN:\nn\nBEGIN_FILES_LIST\n" + std::string(100001, '\n') + "END_FILES_LIST\n");
  write_file("a.in", "TITLE:\nfrom_a\nRUN:\nn\nBEGIN_FILES_LIST\nEND_FILES_LIST\n");
  write_file("b.in", "TITLE:\nfrom_b\nRUN:\nn\nBEGIN_FILES_LIST\nm.wfn\nEND_FILES_LIST\n");
  struct {
    std::vector<std::string> args;
    std::string out;  // the whole screen text, or its end when `tail`
    int status;
    bool tail;
  } cases[] = {
      {{}, " ERROR: missing arguments.\n animoir input:inputfile.in \n", 1, false},
      {{"help"}, " animoir input:inputfile.in \n", 0, false},
      {{"h"}, " animoir input:inputfile.in \n", 0, false},
      {{"foo"}, " Argument:foo does not exist\n", 1, false},
      {{"INPUT:a.in"}, " Argument:INPUT:a.in does not exist\n", 1, false},
      {{"input:nothere.in"}, " Input File:nothere.in not found.\n", 2, false},
      // Only regular files are read: a FIFO would block the program for ever.
      {{"input:folder.in"}, " ERROR: folder.in is not a regular file\n", 2, false},
      {{"input:pipe.in"}, " ERROR: pipe.in is not a regular file\n", 2, false},
      {{"input:huge.in"}, " ERROR: the input file huge.in holds more than 4194304 bytes\n", 2, false},
      {{"input:long.in"}, " ERROR: the file list of long.in holds 100001 structures; a movie has at most 100000\n", 2, true},
      // The later input: word wins; other words after the first are ignored.
      {{"input:a.in", "junk", "input:b.in"}, " VMD visualization state script written in file: from_b.vmd\n", 0, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.args.empty() ? std::string("no word") : c.args.front());
    const animoir_run r = animoir(c.args);
    EXPECT_EQ(r.status, c.status);
    if (c.tail)
      EXPECT_TRUE(r.out.ends_with(c.out)) << r.out;
    else
      EXPECT_EQ(r.out, c.out);
    EXPECT_EQ(r.launches, 0);
  }
  EXPECT_FALSE(fs::exists("from_a.vmd"));
}

TEST(MovieInput, Keywords) {
  scratch_dir dir;
  const read_input r = read(
      "TITLE:\nfirst\nTITLE:\n second  \n"          // the last value wins, leading blanks kept
      "QUORVIN_TYPE:\n wfx \n"                       // the type word is trimmed
      "QUORVIN_COMMAND_LINE:\nsizegrid:vlow proc:2\n"
      "REPRESENTATION:\nCPK\r\n"                     // CR LF line end
      "LOCATION:\n /opt/q/quorvin2 \n"
      "RUN:\nn\nRUN:\ny\n"                           // once off, the runs stay off
      "NON_BONDING:\n0.25\nNON_BONDING:\nabc\n"      // a value that is no number changes nothing
      "BEGIN_FILES_LIST\nCORE:\n0.5\nEND_FILES_LIST\n"  // keywords are found inside the list too
      "BONDING:\n");                                 // keyword on the last line: no value
  ASSERT_EQ(r.end, "<no end>");
  EXPECT_EQ(r.movie.titrefichier, " second");
  EXPECT_EQ(r.settings.swfn, "wfx");
  EXPECT_EQ(r.settings.quorvinfile, "sizegrid:vlow proc:2");
  EXPECT_EQ(r.movie.representation, "CPK");
  EXPECT_EQ(r.settings.path, "/opt/q/quorvin2");
  EXPECT_FALSE(r.movie.ok_quorvin);
  EXPECT_EQ(r.movie.isosurface[0], 0.5f);
  EXPECT_EQ(r.movie.isosurface[1], 0.25f);
  EXPECT_EQ(r.movie.isosurface[3], 0.8f);
  EXPECT_EQ(r.screen,
            " Isosurface Core: 0.500\n Isosurface Bonding: 0.800\n Isosurface Bonding Protonated: 0.800\n"
            " Isosurface Non-Bonding: 0.250\n");

  // Without keywords: the defaults. A value line is never read as a keyword line.
  const read_input d = read("TITLE:\nTITLE:\nRUN:\n n\n");
  EXPECT_EQ(d.movie.titrefichier, "TITLE:");
  EXPECT_EQ(d.movie.representation, "Licorice");
  EXPECT_TRUE(d.movie.ok_quorvin);  // " n" is not n
  EXPECT_TRUE(d.settings.path.empty());
  for (const float v : d.movie.isosurface) EXPECT_EQ(v, 0.8f);
}

TEST(MovieInput, Isovalues) {
  scratch_dir dir;
  struct {
    std::string value;
    double expected;   // CORE: slot when accepted
    std::string end;   // else the text that ends the run
  } cases[] = {
      {"0.5", 0.5, ""},
      {"5", 5e-8, ""},               // 8 implied decimals
      {"", 0.0, ""},                 // blank field
      {"1", 1e-8, ""},
      {"1.0", 1.0, ""},
      {"0.12345678901234567890123", 0.1234567890123456789, ""},  // first 20 columns only
      {"1.5", 0, " Bad value for isosurface:    1.50000000    \n"},
      {"-0.1", 0, " Bad value for isosurface:  -0.100000001    \n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.value);
    const read_input r = read("CORE:\n" + c.value + "\n");
    if (c.end.empty()) {
      ASSERT_EQ(r.end, "<no end>");
      EXPECT_NEAR(r.movie.isosurface[0], c.expected, 2e-7 * c.expected);
    } else {
      EXPECT_EQ(r.end, c.end);
    }
  }
}

TEST(MovieInput, FileList) {
  scratch_dir dir;
  movie_record movie;
  read_file_list({"TITLE:", "t", "BEGIN_FILES_LIST", "mol_a.wfn  ", "", "dir/b.wfx", "ab", "END_FILES_LIST", "x.wfn"},
                 movie);
  ASSERT_EQ(movie.synfile.size(), 4u);
  EXPECT_EQ(movie.synfile[0].base, "mol_a");
  EXPECT_EQ(movie.synfile[1].base, "");
  EXPECT_EQ(movie.synfile[2].base, "dir/b");
  EXPECT_EQ(movie.synfile[3].base, "");  // four characters or fewer: no name
  const std::array<std::string, 5> cubes = {"mol_a_elf_ebas_1.cube", "mol_a_elf_ebas_2.cube", "mol_a_elf_ebas_3.cube",
                                            "mol_a_elf_ebas_4.cube", "mol_a_elf_ebas_5.cube"};
  EXPECT_EQ(movie.synfile[0].cubes, cubes);
  EXPECT_EQ(movie.synfile[1].cubes[0], "_elf_ebas_1.cube");
  EXPECT_EQ(movie.synfile[2].cubes[4], "dir/b_elf_ebas_5.cube");

  read_file_list({"BEGIN_FILES_LIST", "END_FILES_LIST"}, movie);
  EXPECT_TRUE(movie.synfile.empty());

  movie.inputfile = "m.in";
  EXPECT_EQ(test::end_text([&] { read_file_list({"a.wfn", "END_FILES_LIST"}, movie); }),
            " ERROR: no line BEGIN_FILES_LIST in the input file m.in\n");
  EXPECT_EQ(test::end_text([&] { read_file_list({"BEGIN_FILES_LIST", "a.wfn"}, movie); }),
            " ERROR: no line END_FILES_LIST after BEGIN_FILES_LIST in the input file m.in\n");
}

// The whole screen of a run without runs, and the ends of an empty or undelimited list.
TEST(MovieInput, ScriptOnlyRunAndEmptyList) {
  scratch_dir dir;
  write_file("m.in", "TITLE:\nscan\nRUN:\nN\nLOCATION:\n/nowhere/quorvin2\nBEGIN_FILES_LIST\na.wfn\n\nc.wfn\nEND_FILES_LIST\n");
  animoir_run r = animoir({"input:m.in"});
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.launches, 0);  // and the LOCATION: value is never looked at
  EXPECT_EQ(r.out,
            " Isosurface Core: 0.800\n Isosurface Bonding: 0.800\n Isosurface Bonding Protonated: 0.800\n"
            " Isosurface Non-Bonding: 0.800\n ==============================\n Number Of Files:       3\n"
            " VMD visualization state script written in file: scan.vmd\n");
  EXPECT_EQ(test::lines_of(test::read_file("scan.vmd")).size(), 538u + 3 * 218u);

  write_file("e.in", "TITLE:\nempty\nRUN:\nn\nBEGIN_FILES_LIST\nEND_FILES_LIST\n");
  r = animoir({"input:e.in"});
  EXPECT_EQ(r.status, 1);
  EXPECT_TRUE(r.out.ends_with(" Number Of Files:       0\n ERROR: no structure to show: the VMD script empty.vmd is not "
                              "written.\n"))
      << r.out;
  EXPECT_FALSE(fs::exists("empty.vmd"));

  write_file("u.in", "RUN:\nn\nBEGIN_FILES_LIST\na.wfn\n");
  r = animoir({"input:u.in"});
  EXPECT_EQ(r.status, 2);
  EXPECT_TRUE(r.out.ends_with("after BEGIN_FILES_LIST in the input file u.in\n")) << r.out;
}

}  // namespace
}  // namespace quorvin
