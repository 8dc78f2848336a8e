// Clean end of a run stopped by a signal (see interruption.hpp).
#include "report/interruption.hpp"

#include <fcntl.h>
#include <limits.h>
#include <signal.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <mutex>
#include <string>
#include <utility>

namespace quorvin {

namespace {

// A temporary file name; state 0 free, 1 being filled, 2 holding a name the handler removes.
struct temporary_slot {
  std::atomic<int> state{0};
  char name[PATH_MAX]{};
};

constexpr int temporary_slots = 64;
constexpr int report_slots = 4;

// The tables a handler reads (see the header: state a signal handler can reach).
temporary_slot temporaries[temporary_slots];
std::atomic<int> reports[report_slots] = {-1, -1, -1, -1};
std::atomic<int> interrupted{0};
std::atomic<pid_t> child{0};
std::atomic<bool> file_size_signal_ignored{false};
// Texts noted for the open reports by append_to_reports (never read by a handler).
std::string report_texts[report_slots];
std::mutex report_texts_lock;

static_assert(std::atomic<int>::is_always_lock_free, "the handler needs lock-free atomics");
static_assert(std::atomic<pid_t>::is_always_lock_free, "the handler needs lock-free atomics");

// A signal of the handled set below.
struct handled_signal {
  int sig;
  const char* name;
  bool fault;      // may be raised by the thread itself (a fault, abort, a trap): handled on that thread
  bool sanitizer;  // left to the sanitizer runtime in a sanitizer build
};

// Every catchable signal whose default action ends the process, besides the real-time signals.
constexpr handled_signal handled_signals[] = {
    {SIGHUP, "SIGHUP", false, false},    {SIGINT, "SIGINT", false, false},
    {SIGQUIT, "SIGQUIT", false, false},  {SIGILL, "SIGILL", true, true},
    {SIGTRAP, "SIGTRAP", true, false},   {SIGABRT, "SIGABRT", true, false},
    {SIGBUS, "SIGBUS", true, true},      {SIGFPE, "SIGFPE", true, true},
    {SIGUSR1, "SIGUSR1", false, false},  {SIGSEGV, "SIGSEGV", true, true},
    {SIGUSR2, "SIGUSR2", false, false},  {SIGPIPE, "SIGPIPE", false, false},
    {SIGALRM, "SIGALRM", false, false},  {SIGTERM, "SIGTERM", false, false},
#ifdef SIGSTKFLT
    {SIGSTKFLT, "SIGSTKFLT", false, false},
#endif
    {SIGXCPU, "SIGXCPU", false, false},  {SIGVTALRM, "SIGVTALRM", false, false},
    {SIGPROF, "SIGPROF", false, false},  {SIGIO, "SIGIO", false, false},
#ifdef SIGPWR
    {SIGPWR, "SIGPWR", false, false},
#endif
    {SIGSYS, "SIGSYS", true, false},
};

#if defined(__SANITIZE_ADDRESS__)
constexpr bool sanitizer_build = true;
#else
constexpr bool sanitizer_build = false;
#endif

// The entry of `sig`; null for a real-time signal.
const handled_signal* entry_of(int sig) {
  for (const handled_signal& h : handled_signals)
    if (h.sig == sig) return &h;
  return nullptr;
}

// The text `s` appended at `p` (before `end`); returns the new end of the text.
char* put(char* p, const char* end, const char* s) {
  while (*s != '\0' && p < end) *p++ = *s++;
  return p;
}

// " Run interrupted (SIGTERM).\n" and the like into `buf` (real-time signals: "SIGRTMIN+n");
// returns its length.
std::size_t interruption_line(int sig, char (&buf)[64]) {
  const char* end = buf + sizeof buf;
  char* p = put(buf, end, " Run interrupted (");
  if (const handled_signal* h = entry_of(sig)) {
    p = put(p, end, h->name);
  } else {
    p = put(p, end, "SIGRTMIN");
    int n = sig - SIGRTMIN;
    if (n > 0) {
      char digits[12];
      int k = 0;
      while (n > 0 && k < 12) {
        digits[k++] = static_cast<char>('0' + n % 10);
        n /= 10;
      }
      p = put(p, end, "+");
      while (k > 0 && p < end) *p++ = digits[--k];
    }
  }
  p = put(p, end, ").\n");
  return static_cast<std::size_t>(p - buf);
}

void write_all(int fd, const char* text, std::size_t size) {
  while (size > 0) {
    const ssize_t n = ::write(fd, text, size);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return;
    text += n;
    size -= static_cast<std::size_t>(n);
  }
}

// Appends `text` to the report `fd`, on a line of its own.
void mark_report(int fd, const char* text, std::size_t size) {
  const off_t end = ::lseek(fd, 0, SEEK_END);
  char last = '\n';
  if (end > 0 && ::pread(fd, &last, 1, end - 1) == 1 && last != '\n') write_all(fd, "\n", 1);
  write_all(fd, text, size);
}

// Sends `sig` to the started program `pid` and waits for it to end: at most 10 seconds, then it is
// killed.
void stop_child(pid_t pid, int sig) {
  ::kill(pid, sig);
  const timespec tick{0, 10'000'000};  // 10 ms
  for (int n = 0; n < 1000; ++n) {
    int status = 0;
    const pid_t done = ::waitpid(pid, &status, WNOHANG);
    if (done == pid || (done < 0 && errno != EINTR)) return;
    ::nanosleep(&tick, nullptr);
  }
  ::kill(pid, SIGKILL);
  int status = 0;
  while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
}

// Whether `sig` was raised by the thread that receives it (a fault, abort(), raise()) rather than
// sent to the process.
bool raised_by_this_thread(int sig, const siginfo_t* info) {
  const handled_signal* h = entry_of(sig);
  if (h == nullptr || !h->fault || info == nullptr) return false;
  return info->si_code > 0 || (info->si_code == SI_TKILL && info->si_pid == ::getpid());
}

extern "C" void on_interruption(int sig, siginfo_t* info, void*) {
  const int saved_errno = errno;
  // The main thread creates the files and writes the reports: it handles a signal sent to the
  // process, so that it cannot be inside one of those steps meanwhile. A fault is handled where it
  // happened: returning would only repeat it.
  const pid_t pid = ::getpid();
  const bool main_thread = static_cast<pid_t>(::syscall(SYS_gettid)) == pid;
  if (!main_thread && !raised_by_this_thread(sig, info)) {
    ::syscall(SYS_tgkill, pid, pid, sig);
    errno = saved_errno;
    return;
  }
  // Another thread already ends the process: this one waits for it (every signal is blocked here).
  int none = 0;
  if (!interrupted.compare_exchange_strong(none, sig))
    for (;;) ::pause();

  // The started program gets the signal sent to this process; a fault of this process stops it with
  // SIGTERM.
  const pid_t started = child.load();
  if (started > 0) stop_child(started, raised_by_this_thread(sig, info) ? SIGTERM : sig);
  for (temporary_slot& t : temporaries)
    if (t.state.load() == 2) ::unlink(t.name);
  char line[64];
  const std::size_t size = interruption_line(sig, line);
  for (std::atomic<int>& r : reports) {
    const int fd = r.load();
    if (fd >= 0) mark_report(fd, line, size);
  }
  write_all(STDERR_FILENO, line, size);

  // The default action, taken now: the process ends by the signal.
  struct sigaction dfl {};
  dfl.sa_handler = SIG_DFL;
  ::sigemptyset(&dfl.sa_mask);
  ::sigaction(sig, &dfl, nullptr);
  sigset_t unblock;
  ::sigemptyset(&unblock);
  ::sigaddset(&unblock, sig);
  ::pthread_sigmask(SIG_UNBLOCK, &unblock, nullptr);
  ::raise(sig);
  ::_exit(128 + sig);
}

// Whether `sig` is at its default action (a signal ignored by the caller, or handled by a runtime
// set up before main, is left as it is).
bool at_default(int sig) {
  struct sigaction old {};
  return ::sigaction(sig, nullptr, &old) == 0 && !(old.sa_flags & SA_SIGINFO) && old.sa_handler == SIG_DFL;
}

}  // namespace

void install_interruption_handlers() {
  struct sigaction act {};
  act.sa_sigaction = on_interruption;
  // One handler at a time: every other signal waits until the first has ended the process.
  ::sigfillset(&act.sa_mask);
  act.sa_flags = SA_RESTART | SA_SIGINFO;
  for (const handled_signal& h : handled_signals) {
    if (sanitizer_build && h.sanitizer) continue;
    if (at_default(h.sig)) ::sigaction(h.sig, &act, nullptr);
  }
  for (int sig = SIGRTMIN; sig <= SIGRTMAX; ++sig)
    if (at_default(sig)) ::sigaction(sig, &act, nullptr);

  // A write beyond the file-size limit fails with EFBIG and ends the run with the writer's message.
  if (at_default(SIGXFSZ)) {
    struct sigaction ign {};
    ign.sa_handler = SIG_IGN;
    ::sigemptyset(&ign.sa_mask);
    if (::sigaction(SIGXFSZ, &ign, nullptr) == 0) file_size_signal_ignored.store(true);
  }
}

sigset_t own_ignored_signals() {
  sigset_t set;
  ::sigemptyset(&set);
  if (file_size_signal_ignored.load()) ::sigaddset(&set, SIGXFSZ);
  return set;
}

int register_temporary(std::string_view name) {
  if (name.size() >= sizeof(temporary_slot::name)) return -1;
  for (int i = 0; i < temporary_slots; ++i) {
    temporary_slot& t = temporaries[i];
    int expected = 0;
    if (!t.state.compare_exchange_strong(expected, 1)) continue;
    std::memcpy(t.name, name.data(), name.size());
    t.name[name.size()] = '\0';
    t.state.store(2);
    return i;
  }
  return -1;
}

void release_temporary(int slot) {
  if (slot >= 0 && slot < temporary_slots) temporaries[slot].state.store(0);
}

int register_report(int fd) {
  if (fd < 0) return -1;
  for (int i = 0; i < report_slots; ++i) {
    int expected = -1;
    if (reports[i].compare_exchange_strong(expected, fd)) return i;
  }
  return -1;
}

void release_report(int slot) {
  if (slot < 0 || slot >= report_slots) return;
  reports[slot].store(-1);
  const std::lock_guard<std::mutex> lock(report_texts_lock);
  report_texts[slot].clear();
}

void append_to_reports(std::string_view text) {
  const std::lock_guard<std::mutex> lock(report_texts_lock);
  for (int i = 0; i < report_slots; ++i)
    if (reports[i].load() >= 0) report_texts[i] += text;
}

std::string take_report_text(int slot) {
  if (slot < 0 || slot >= report_slots) return {};
  const std::lock_guard<std::mutex> lock(report_texts_lock);
  return std::exchange(report_texts[slot], std::string());
}

void watch_child(pid_t pid) { child.store(pid > 0 ? pid : 0); }

int interruption_signal() { return interrupted.load(); }

}  // namespace quorvin
