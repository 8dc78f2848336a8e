#pragma once
// The end of a run stopped by SIGTERM, SIGINT or SIGHUP (a batch system's time limit, Ctrl-C, a
// closed terminal). The handlers remove every temporary file the output files are being written
// under (report/output_file.hpp), append the line " Run interrupted (SIGTERM)." to each open
// report (report/report_file.hpp) and to the error output, then end the process by the signal
// itself, so that its status says how it ended (128 + the signal number in a shell: 143 for
// SIGTERM, 130 for SIGINT, 129 for SIGHUP).
//
// A signal handler can only reach process-wide data, so the temporaries and the reports are
// kept in fixed tables of this file (the one mutable state of the process besides the run's
// records), filled and emptied with atomic operations by the writers. The handler itself only
// makes system calls that are safe in a handler (unlink, write, lseek, pread, sigaction, raise);
// a signal that lands on an OpenMP worker thread is sent on to the main thread, where the run's
// files are created and the report is written, so no file is created while the handler runs.

#include <string_view>

namespace quorvin {

// Installs the handlers of SIGTERM, SIGINT and SIGHUP (the program entries call it first).
void install_interruption_handlers();

// Enters the temporary file `name` in the table before it is created; returns its slot, or -1
// when the table is full or the name too long (the file is then written unguarded).
int register_temporary(std::string_view name);
// Removes the entry of slot `slot` (nothing for -1), once the file is renamed or removed.
void release_temporary(int slot);

// Enters the open report file descriptor `fd` (opened for reading and appending) that a handler
// marks; returns its slot or -1. release_report before closing the descriptor.
int register_report(int fd);
void release_report(int slot);

// The signal that interrupted the run, 0 while none has.
int interruption_signal();

}  // namespace quorvin
