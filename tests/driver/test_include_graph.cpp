// The subsystem folders include each other in one direction only: the folder-level include
// graph of the sources has no cycle.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "support/test_support.hpp"

namespace quorvin {
namespace {

TEST(IncludeGraph, FoldersIncludeEachOtherInOneDirection) {
  namespace fs = std::filesystem;
  const fs::path root = fs::path(QUORVIN_TEST_DATA).parent_path().parent_path();
  const std::vector<std::string> folders = {"state",   "driver", "numerics",    "wavefunction", "integrals", "grid",
                                            "fields",  "fieldgrid", "topology", "populations",  "report",    "iqa",
                                            "reactivity", "visual", "extras",   "celvox",       "animoir"};
  const std::set<std::string> known(folders.begin(), folders.end());
  std::map<std::string, std::set<std::string>> edges;
  for (const std::string& folder : folders) {
    ASSERT_TRUE(fs::is_directory(root / folder)) << folder;
    for (const auto& e : fs::directory_iterator(root / folder)) {
      std::ifstream in(e.path());
      for (std::string line; std::getline(in, line);) {
        // #include "<folder>/...": the folder named before the first slash.
        const std::string head = "#include \"";
        const std::size_t at = line.find(head);
        if (at == std::string::npos) continue;
        const std::size_t start = at + head.size(), slash = line.find('/', start);
        if (slash == std::string::npos) continue;
        const std::string target = line.substr(start, slash - start);
        if (target != folder && known.count(target) != 0) edges[folder].insert(target);
      }
    }
  }
  // Depth-first search: a folder met again on the current path closes a cycle.
  std::map<std::string, int> state;  // 0 new, 1 on the path, 2 done
  std::vector<std::string> path;
  std::function<void(const std::string&)> visit = [&](const std::string& f) {
    state[f] = 1;
    path.push_back(f);
    for (const std::string& t : edges[f]) {
      if (state[t] == 1) {
        std::string cycle;
        for (const std::string& p : path) cycle += p + " -> ";
        ADD_FAILURE() << "include cycle: " << cycle << t;
      } else if (state[t] == 0) {
        visit(t);
      }
    }
    path.pop_back();
    state[f] = 2;
  };
  for (const std::string& f : folders)
    if (state[f] == 0) visit(f);
  // The lower folders stay below: the integrals never include the wavefunction folder.
  EXPECT_EQ(edges["integrals"].count("wavefunction"), 0u);
  EXPECT_EQ(edges["numerics"].count("report"), 0u);
}

}  // namespace
}  // namespace quorvin
