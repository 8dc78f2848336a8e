#pragma once
// Whole-file writes of the script writers (VMD state scripts, gnuplot scripts).

#include <string>
#include <string_view>

namespace quorvin {

// Writes `text` as the file `name`, replacing an existing file only once the new one is
// complete: the text goes to `name` + ".part" in the same folder, which is then renamed. A file
// that cannot be created or written ends the run (status 2) with
// " ERROR: cannot create the <what> <name>" or " ERROR: cannot write the <what> <name>"; the
// partial file is removed and an earlier file of that name is left as it was.
void write_script_file(const std::string& name, std::string_view text, std::string_view what);

}  // namespace quorvin
