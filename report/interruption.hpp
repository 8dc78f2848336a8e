#pragma once
// The end of a run stopped by a signal: a batch system's time limit (SIGTERM, SIGXCPU, SIGUSR1
// ...), Ctrl-C or Ctrl-\ (SIGINT, SIGQUIT), a closed terminal (SIGHUP), a closed pipe on the
// screen output (SIGPIPE), an abort or a fault of the program itself. The handlers remove every
// temporary file the output files are being written under (report/output_file.hpp), stop and wait
// for the program a run has started (animoir's quorvin2), append the line
// " Run interrupted (SIGTERM)." (the signal's name) to each open report (report/report_file.hpp)
// and to the error output, then end the process by the signal itself, so that its status says
// how it ended (128 + the signal number in a shell: 143 for SIGTERM, 130 for SIGINT, 131 for
// SIGQUIT ...).
//
// Handled: every signal that a program can catch and whose default action ends the process:
// SIGHUP, SIGINT, SIGQUIT, SIGILL, SIGTRAP, SIGABRT, SIGBUS, SIGFPE, SIGUSR1, SIGSEGV, SIGUSR2,
// SIGPIPE, SIGALRM, SIGTERM, SIGSTKFLT, SIGXCPU, SIGVTALRM, SIGPROF, SIGIO (SIGPOLL), SIGPWR,
// SIGSYS and the real-time signals (named SIGRTMIN+n in the line). Left as they are:
// - a signal whose disposition is not the default when the program starts: ignored by the caller
//   (nohup, a background job of a shell) or handled by a runtime that set itself up before main
//   (a sanitizer, a profiler);
// - in a build with AddressSanitizer (QUORVIN_SANITIZE) the faults SIGSEGV, SIGBUS, SIGFPE and
//   SIGILL, which belong to the sanitizer runtime and its report;
// - the signals whose default is to be ignored or to stop (SIGCHLD, SIGURG, SIGWINCH, SIGCONT,
//   SIGTSTP, SIGTTIN, SIGTTOU), and SIGKILL and SIGSTOP, which no program can catch.
// SIGXFSZ is ignored (unless the caller set it otherwise): a write beyond the file-size limit of
// the process (ulimit -f) then fails with EFBIG, and the writer ends the run with its message
// (report/output_file.hpp: fail_writing).
//
// A signal handler can only reach process-wide data, so the temporaries, the reports and the
// started program are kept in fixed tables of this file (the one mutable state of the process
// besides the run's records), filled and emptied with atomic operations by the writers. The
// handler itself only makes system calls that are safe in a handler (unlink, write, lseek, pread,
// kill, waitpid, nanosleep, sigaction, raise). A signal sent to the process that lands on an
// OpenMP worker thread is sent on to the main thread, where the run's files are created and the
// report is written, so no file is created while the handler runs; a fault or an abort is handled
// on the thread that caused it (it would only happen again there). One handler runs at a time.

#include <signal.h>
#include <sys/types.h>

#include <string>
#include <string_view>

namespace quorvin {

// Installs the handlers of the signals above and ignores SIGXFSZ (the program entries call it
// first).
void install_interruption_handlers();

// The signals this process ignores for its own sake (SIGXFSZ when the caller had left it at its
// default; empty before install_interruption_handlers): a program it starts gets them back at
// their default action.
sigset_t own_ignored_signals();

// Enters the temporary file `name` in the table before it is created; returns its slot, or -1
// when the table is full or the name too long (the file is then written unguarded).
int register_temporary(std::string_view name);
// Removes the entry of slot `slot` (nothing for -1), once the file is renamed or removed.
void release_temporary(int slot);

// Enters the open report file descriptor `fd` (opened for reading and appending) that a handler
// marks; returns its slot or -1. release_report before closing the descriptor.
int register_report(int fd);
void release_report(int slot);

// Notes `text` (whole lines: the message of a failure that ends the run, told by a writer that
// has no report at hand) for every open report: each ends with it, on a line of its own, when it
// is closed (report/report_file.hpp), after everything written to it.
void append_to_reports(std::string_view text);
// The text noted for the report of slot `slot`, and forgets it; empty when none is.
std::string take_report_text(int slot);

// Enters the program `pid` that this process has started and waits for: a handler sends it the
// signal (SIGTERM for a fault of this process) and waits for it to end (at most 10 seconds, then
// SIGKILL) before this process ends. watch_child(0) forgets it; call that once the program has
// ended and before it is reaped (waitid with WNOWAIT), so that its process id is never reused
// while it is entered.
void watch_child(pid_t pid);

// The signal that interrupted the run, 0 while none has.
int interruption_signal();

}  // namespace quorvin
