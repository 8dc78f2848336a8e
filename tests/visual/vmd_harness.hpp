#pragma once
// Runs a VMD state script in tclsh (Debian package tcl) with the VMD commands it uses replaced by
// small Tcl procedures. Each stub checks its arguments the way VMD reads them (files to load must
// exist, representations refer to loaded data sets and existing representations, materials exist,
// numbers are numbers, the view is four 4x4 matrices) and records what the script asked for; the
// harness then prints one summary line per fact:
//   molecule <id> <name>                  after "mol rename" (the name as Tcl passed it)
//   file <id> <type> <volumes so far> <name>
//   rep <id> <index> <style>|<colour>|<material>|<scale range>|<clip planes>
//   shown <id> on|off                     the last "mol on"/"mol off" of the molecule, if any
//   colour Molecule <item> <colour>       the molecule colour entries the script applies
//   top <id>  views <n>  macros <n>  materials <n>  changes <n>  projection <p>  scale <method>
//   textsize <size>
//   error <text>                          for every check that failed
// and ends with status 0 when nothing failed, 1 otherwise.

#include <filesystem>
#include <string>
#include <vector>

#include "support/test_support.hpp"

namespace quorvin::test {

inline constexpr const char* vmd_stub_tcl = R"TCL(
set ::errors {}
proc bad {msg} { lappend ::errors $msg }
proc isnum {x} { string is double -strict $x }
proc isint {x} { string is integer -strict $x }

# ---- materials, macros, display
set ::mlist {Opaque Transparent}
set ::changes 0
proc material {sub args} {
  switch -- $sub {
    list { return $::mlist }
    add { if {[lindex $args 0] in $::mlist} { bad "material added twice: $args" }; lappend ::mlist [lindex $args 0] }
    change {
      if {[llength $args] != 3} { bad "material change: $args"; return }
      lassign $args prop mat val
      if {$prop ni {ambient diffuse specular shininess mirror opacity outline outlinewidth transmode}} { bad "material property $prop" }
      if {$mat ni $::mlist} { bad "material change of unknown $mat" }
      if {![isnum $val]} { bad "material value $val" }
      incr ::changes
    }
    default { bad "material $sub" }
  }
}
set ::macros {}
proc atomselect {sub args} {
  if {$sub ne "macro" || [llength $args] != 2} { bad "atomselect $sub $args"; return }
  lappend ::macros [lindex $args 0]
}
set ::projection ""
proc display {setting args} {
  if {[llength $args] < 1} { bad "display $setting" }
  if {$setting eq "projection"} { set ::projection [lindex $args 0] }
}

# ---- molecules
set ::nmol 0
set ::top -1
set ::rep_style ""
set ::rep_colour ""
set ::rep_material ""
proc vmd_load {new argv} {
  set file [lindex $argv 0]
  set opts [lrange $argv 1 end]
  set type [lindex $opts 1]
  if {[lreplace $opts 1 1 T] ne {type T first 0 last -1 step 1 filebonds 1 autobonds 1 waitfor all}} { bad "load options: $opts" }
  if {$type ni {cube xyz}} { bad "file type $type" }
  set found [file isfile $file]
  if {!$found} { bad "file not found: $file" }
  if {$new} {
    set ::top $::nmol
    incr ::nmol
    set ::volumes($::top) 0
    set ::nreps($::top) 1
    set ::name($::top) $file
  } elseif {$::top < 0} { bad "mol addfile before mol new"; return }
  if {!$found} return
  if {$type eq "cube"} { incr ::volumes($::top) }
  lappend ::files($::top) [list $type $::volumes($::top) $file]
}
proc check_rep {r} {
  if {![isint $r] || $r < 0 || $r >= $::nreps($::top)} { bad "representation $r of molecule $::top not added" }
}
proc mol {sub args} {
  switch -- $sub {
    new { vmd_load 1 $args }
    addfile { vmd_load 0 $args }
    delrep { if {$args ne {0 top}} { bad "delrep $args" } else { set ::nreps($::top) 0 } }
    representation {
      set ::rep_style $args
      if {[lindex $args 0] eq "Isosurface"} {
        lassign $args _ iso set
        if {![isnum $iso]} { bad "isovalue $iso" }
        if {![isint $set] || $set >= $::volumes($::top)} { bad "isosurface of data set $set, molecule $::top has $::volumes($::top)" }
      }
    }
    color {
      set ::rep_colour $args
      lassign $args method n
      if {$method eq "Volume" && (![isint $n] || $n >= $::volumes($::top))} { bad "colour by data set $n, molecule $::top has $::volumes($::top)" }
      if {$method eq "ColorID" && (![isint $n] || $n < 0 || $n > 1056)} { bad "colour id $n" }
    }
    selection { if {$args ne {all}} { bad "selection $args" } }
    material {
      if {[lindex $args 0] ni $::mlist} { bad "representation material $args" }
      set ::rep_material [lindex $args 0]
    }
    addrep {
      if {$args ne {top} || $::top < 0} { bad "addrep $args"; return }
      set r $::nreps($::top)
      incr ::nreps($::top)
      set ::rep($::top,$r) [list [join $::rep_style] [join $::rep_colour] $::rep_material "" 0]
    }
    selupdate - colupdate {
      lassign $args r top v
      check_rep $r
      if {$top ne "top" || ![isint $v]} { bad "mol $sub $args" }
    }
    smoothrep - drawframes {
      lassign $args top r v
      check_rep $r
      if {$top ne "top" || $v ni {0 now}} { bad "mol $sub $args" }
    }
    scaleminmax {
      lassign $args top r lo hi
      check_rep $r
      if {![isnum $lo] || ![isnum $hi] || $lo > $hi} { bad "scale $args" }
      if {[info exists ::rep($::top,$r)]} { lset ::rep($::top,$r) 3 "$lo $hi" }
    }
    clipplane {
      lassign $args what p r top v
      check_rep $r
      if {$what ni {center color normal status} || ![isint $p] || $p < 0 || $p > 5} { bad "clipplane $args" }
      if {$what eq "status" && [info exists ::rep($::top,$r)]} { lset ::rep($::top,$r) 4 [expr {[lindex $::rep($::top,$r) 4] + 1}] }
    }
    rename {
      if {[llength $args] != 2 || [lindex $args 0] ne "top"} { bad "rename $args"; return }
      set ::name($::top) [lindex $args 1]
    }
    on - off {
      set id [lindex $args 0]
      if {[llength $args] != 1 || ![isint $id] || $id < 0 || $id >= $::nmol} { bad "mol $sub $args" } else { set ::shown($id) $sub }
    }
    top {
      set id [lindex $args 0]
      if {![isint $id] || $id < 0 || $id >= $::nmol} { bad "mol top $id" } else { set ::top $id }
    }
    default { bad "mol $sub" }
  }
}
set ::views 0
proc molinfo {id args} {
  if {$id eq "top" && $args eq ""} { return $::top }
  if {![isint $id] || $id >= $::nmol} { bad "molinfo of molecule $id" ; return }
  lassign $args set keys value
  if {$set ne "set"} { bad "molinfo $id $args"; return }
  if {$keys eq "fixed"} return
  if {$keys ne {center_matrix rotate_matrix scale_matrix global_matrix} || [llength $value] != 4} { bad "view $keys"; return }
  foreach m $value {
    if {[llength $m] != 4} { bad "matrix $m" }
    foreach row $m { if {[llength $row] != 4} { bad "matrix row $row" }; foreach x $row { if {![isnum $x]} { bad "matrix entry $x" } } }
  }
  incr ::views
}

# ---- colours and labels
set ::colours {}
set ::scale_method ""
proc color {category args} {
  switch -- $category {
    scale {
      lassign $args what name
      if {$what eq "method"} { set ::scale_method $name; return }
      if {$what ne "colors" || [llength $args] != 5} { bad "color scale $args"; return }
      foreach c [lrange $args 2 end] { if {[llength $c] != 3} { bad "scale colour $c" } }
    }
    change {
      lassign $args rgb id r g b
      if {$rgb ne "rgb" || ![isint $id] || $id < 0 || $id > 32} { bad "color change $args"; return }
      foreach x [list $r $g $b] { if {![isnum $x] || $x < 0 || $x > 1} { bad "colour component $x" } }
    }
    default {
      if {[llength $args] != 2} { bad "color $category $args"; return }
      if {$category eq "Molecule"} { lappend ::colours [list {*}$args] }
    }
  }
}
set ::textsize ""
proc label {what size} {
  if {$what ne "textsize" || ![isnum $size]} { bad "label $what $size" }
  set ::textsize $size
}

if {[catch {source [lindex $argv 0]} message]} { bad "script stopped: $message" }
for {set id 0} {$id < $::nmol} {incr id} {
  puts "molecule $id $::name($id)"
  foreach f $::files($id) { puts "file $id [lindex $f 0] [lindex $f 1] [lindex $f 2]" }
  for {set r 0} {$r < $::nreps($id)} {incr r} {
    if {[info exists ::rep($id,$r)]} { puts "rep $id $r [join $::rep($id,$r) |]" }
  }
  if {[info exists ::shown($id)]} { puts "shown $id $::shown($id)" }
}
foreach c $::colours { puts "colour Molecule [lindex $c 0] [lindex $c 1]" }
puts "top $::top"
puts "views $::views"
puts "macros [llength $::macros]"
puts "materials [llength $::mlist]"
puts "changes $::changes"
puts "projection $::projection"
puts "scale $::scale_method"
puts "textsize $::textsize"
foreach e $::errors { puts "error $e" }
exit [expr {[llength $::errors] > 0}]
)TCL";

inline constexpr const char* tclsh_path = "/usr/bin/tclsh";

inline bool have_tclsh() { return std::filesystem::exists(tclsh_path); }

// Runs `script` (a path, relative to the current directory or absolute) through the stubs, which
// are written as ".vmd_stubs.tcl" in the current directory (a test's scratch directory); the
// summary lines in `out`.
inline run_result run_vmd_script(const std::string& script) {
  const std::filesystem::path stubs = ".vmd_stubs.tcl";
  write_file(stubs, vmd_stub_tcl);
  return run_program(tclsh_path, {stubs.string(), script});
}

// The summary lines that begin with `head`.
inline std::vector<std::string> summary_lines(const run_result& r, const std::string& head) {
  std::vector<std::string> out;
  for (const std::string& l : lines_of(r.out))
    if (l.compare(0, head.size(), head) == 0) out.push_back(l);
  return out;
}

}  // namespace quorvin::test
