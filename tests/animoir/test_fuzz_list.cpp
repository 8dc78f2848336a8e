// Fuzzing of animoir's input file: keywords, isovalues and the file list mutated at random. The
// reading either succeeds or ends with the program's own message, and holds no more memory than
// the small file calls for.
#include <gtest/gtest.h>

#include <sstream>
#include <string>

#include "animoir/input.hpp"
#include "support/fuzz_support.hpp"
#include "support/test_support.hpp"

namespace quorvin {
namespace {

const char* const list_seed =
    "QUORVIN_COMMAND_LINE:\nproc:2 sizegrid:low\nTITLE:\nmovie\nQUORVIN_TYPE:\nwfn\nREPRESENTATION:\nCPK\n"
    "RUN:\nn\nCORE:\n0.85\nNON_BONDING:\n0.80\nBONDING:\n0.75\nBONDING_PROTONATED:\n5\n"
    "BEGIN_FILES_LIST\nirc_001.wfn\nirc_002.wfn\n\nirc_004.wfn\nEND_FILES_LIST\n";

TEST(MovieFuzz, InputFiles) {
  test::scratch_dir dir;
  const int read = test::fuzz_file_reader(list_seed, 424242u, 1500, "movie.in", [] {
    movie_record movie;
    std::ostringstream out;
    console screen(out, true);
    const movie_settings settings = check_arguments({"animoir", "input:movie.in"}, movie, screen);
    read_file_list(settings.lines, movie);
  });
  EXPECT_GT(read, 100);
  EXPECT_LT(read, 1400);
  EXPECT_LT(test::peak_rss_mb(), test::fuzz_memory_bound_mb());
}

}  // namespace
}  // namespace quorvin
