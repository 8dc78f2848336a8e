// Deletion of the fixed-name side files.
#include "driver/file_services.hpp"

#include <filesystem>
#include <system_error>

namespace quorvin {

namespace {

void remove_quietly(const char* name) {
  std::error_code ec;
  std::filesystem::remove(name, ec);
}

}  // namespace

void del_file() { remove_quietly(print_results_file); }
void del_file4() { remove_quietly(data_sum_file); }

}  // namespace quorvin
