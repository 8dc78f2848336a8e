// The movie script of animoir on the VMD skeleton of the visual scripts.
#include "animoir/vmdmovies.hpp"

#include <string_view>

#include "numerics/formatted_io.hpp"
#include "numerics/text.hpp"
#include "report/output_file.hpp"
#include "report/output_names.hpp"
#include "state/errors.hpp"
#include "visual/vmd_scripts.hpp"
#include "visual/vmd_skeleton.hpp"

namespace quorvin {

namespace {

// Style line of the atoms for the REPRESENTATION: value (compared without trailing blanks).
std::string atom_style(std::string_view representation) {
  // The comparison is case-sensitive: "lines" or "cpk" falls through to Licorice, as does an empty
  // value.
  const std::string_view value = rtrim(representation);
  if (value == "Lines") return std::string(value) + " 1.000000";
  if (value == "CPK") return "CPK 0.300000 0.300000 16.000000 18.000000";
  return "Licorice 0.100000 12.000000 12.000000";
}

// The data set number picks one of the molecule's loaded cubes, counted from 0. Two decimals are
// kept, so an accepted isovalue of 0.004 is written as 0.00.
vmd_representation isosurface(float value, int data_set, int colour_id, std::string_view scale = "0.000000 0.000000") {
  return {"Isosurface " + fmt_f(value, 8, 2) + " " + fmt_i(data_set, 0) + " 0 0 1 1", "ColorID " + fmt_i(colour_id, 0),
          "Opaque", 0, scale};
}

// Molecule `position` (1-based among the shown structures) of the movie.
vmd_molecule movie_molecule(const movie_record& movie, const movie_structure& s, long long position) {
  const auto& iso = movie.isosurface;
  vmd_molecule m;
  // The order of loading fixes the data set numbers: cubes[2] becomes data set 2, which the
  // isosurfaces below refer to by number. Reordering the cubes would show basins under the wrong
  // colour and isovalue.
  for (const std::string& cube : s.cubes) m.files.push_back({cube, "cube"});
  // The isovalue slot and the data set are separate numberings: bonding takes slot 3 but data set
  // 2, protonated bonding slot 4 but data set 1.
  m.representations = {
      {atom_style(movie.representation), "Element"},
      isosurface(iso[slot_non_bonding], 0, 1, "-0.001000 0.001000"),
      isosurface(iso[slot_bonding], 2, 7),
      isosurface(iso[slot_bonding_protonated], 1, 21),
      isosurface(iso[slot_core], 4, 11),
      isosurface(iso[slot_unnamed], 3, 8),
  };
  m.name = s.base;
  m.viewpoint = elf_types_viewpoint();
  m.number = fmt_i(position, 6);
  // Ids start at 0 while positions start at 1, so position 3 is switched off as molecule 2.
  m.closing = {position == 1 ? "mol on " + fmt_i(0, 6) : "mol off " + fmt_i(position - 1, 6)};
  return m;
}

}  // namespace

std::string movie_script_text(const movie_record& movie) {
  vmd_variant variant = vmd_variant_of(vmd_kind::elf_types);
  variant.topmol_every_molecule = true;
  vmd_scene scene;
  // The position is taken from the molecules gathered so far, not from the list index. If the
  // second of three structures is left out, the third gets position 2 and id 1, with no gap in the
  // ids.
  for (const movie_structure& s : movie.synfile)
    if (s.shown)
      scene.molecules.push_back(movie_molecule(movie, s, static_cast<long long>(scene.molecules.size()) + 1));
  // front() needs at least one molecule, so a scene with none gets no colour entry.
  if (!scene.molecules.empty())
    scene.molecule_colours.push_back("    {color Molecule " + tcl_word(scene.molecules.front().name) + "  blue}");
  return vmd_script_text(variant, scene);
}

// Both the early length check and the writing take the name from here, so they agree on it. Only
// trailing blanks go: "film  " gives "film.vmd".
std::string movie_script_name(std::string_view title) { return std::string(rtrim(title)) + ".vmd"; }

void check_movie_script_name(std::string_view title) {
  const std::string fault = name_length_fault(movie_script_name(title), "VMD script");
  if (!fault.empty()) fail(fault + " Choose a shorter TITLE:.\n", exit_input);
}

// In animoir_run filemvmd is the titrefichier of the same movie, so the assignment below changes
// that record despite the const reference. It turns the title into the finished name, and a second
// call on that record would add ".vmd" again.
void vmdmovies(std::string& filemvmd, const movie_record& movie, console& screen) {
  const std::string script = movie_script_name(filemvmd);
  bool any = false;
  for (const movie_structure& s : movie.synfile) any = any || s.shown;
  if (!any) fail(" ERROR: no structure to show: the VMD script " + script + " is not written.\n");
  write_output_file(script, movie_script_text(movie), "VMD script");
  filemvmd = script;
  screen.always(" VMD visualization state script written in file: " + script + "\n");
}

}  // namespace quorvin
