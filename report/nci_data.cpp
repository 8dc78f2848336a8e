// The NCI scatter data file.
#include "report/nci_data.hpp"

#include "numerics/formatted_io.hpp"
#include "report/output_file.hpp"

namespace quorvin {

void write_nci_data(const std::string& name, std::int64_t count,
                    const std::function<bool(std::int64_t, double&, double&)>& point) {
  output_file file;
  file.open(name, failure_texts("NCI data file"));
  const layout line("(2f15.8)");
  std::string text;
  // The buffer is flushed once it passes 31 * 4096 characters, which leaves 4096 spare, so the
  // line that crosses the mark fits without a reallocation.
  text.reserve(32 * 4096);
  for (std::int64_t n = 0; n < count; ++n) {
    double x = 0.0, y = 0.0;
    if (!point(n, x, y)) continue;
    const fmt_value items[2] = {x, y};
    line.format_to(text, items, 2);
    if (text.size() > 31 * 4096) {
      file.write_or_fail(text);
      text.clear();
    }
  }
  // Writes the remainder, possibly empty, before the commit gives the file its final name.
  file.write_or_fail(text);
  file.commit_or_fail();
}

}  // namespace quorvin
