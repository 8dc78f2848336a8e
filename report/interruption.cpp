// Clean end of a run stopped by a signal (see interruption.hpp).
#include "report/interruption.hpp"

#include <fcntl.h>
#include <limits.h>
#include <signal.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstring>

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

static_assert(std::atomic<int>::is_always_lock_free, "the handler needs lock-free atomics");

constexpr int handled_signals[] = {SIGTERM, SIGINT, SIGHUP};

// " Run interrupted (SIGTERM).\n" and the like; nullptr for another signal.
const char* interruption_line(int sig) {
  switch (sig) {
    case SIGTERM: return " Run interrupted (SIGTERM).\n";
    case SIGINT: return " Run interrupted (SIGINT).\n";
    case SIGHUP: return " Run interrupted (SIGHUP).\n";
    default: return nullptr;
  }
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

// Appends `line` to the report `fd`, on a line of its own.
void mark_report(int fd, const char* line) {
  const off_t end = ::lseek(fd, 0, SEEK_END);
  char last = '\n';
  if (end > 0 && ::pread(fd, &last, 1, end - 1) == 1 && last != '\n') write_all(fd, "\n", 1);
  write_all(fd, line, std::strlen(line));
}

extern "C" void on_interruption(int sig) {
  const int saved_errno = errno;
  // The main thread creates the files and writes the reports: it handles the signal, so that it
  // cannot be inside one of those steps meanwhile.
  const pid_t pid = ::getpid();
  if (static_cast<pid_t>(::syscall(SYS_gettid)) != pid) {
    ::syscall(SYS_tgkill, pid, pid, sig);
    errno = saved_errno;
    return;
  }
  interrupted.store(sig);
  for (temporary_slot& t : temporaries)
    if (t.state.load() == 2) ::unlink(t.name);
  const char* line = interruption_line(sig);
  if (line != nullptr) {
    for (std::atomic<int>& r : reports) {
      const int fd = r.load();
      if (fd >= 0) mark_report(fd, line);
    }
    write_all(STDERR_FILENO, line, std::strlen(line));
  }
  // The default action, taken now: the process ends by the signal.
  struct sigaction dfl {};
  dfl.sa_handler = SIG_DFL;
  ::sigemptyset(&dfl.sa_mask);
  ::sigaction(sig, &dfl, nullptr);
  sigset_t unblock;
  ::sigemptyset(&unblock);
  ::sigaddset(&unblock, sig);
  ::sigprocmask(SIG_UNBLOCK, &unblock, nullptr);
  ::raise(sig);
  ::_exit(128 + sig);
}

}  // namespace

void install_interruption_handlers() {
  struct sigaction act {};
  act.sa_handler = on_interruption;
  ::sigemptyset(&act.sa_mask);
  // One handler at a time: a second signal waits until the first has ended the process.
  for (const int sig : handled_signals) ::sigaddset(&act.sa_mask, sig);
  act.sa_flags = SA_RESTART;
  for (const int sig : handled_signals) {
    struct sigaction old {};
    // A signal ignored by the caller (nohup, a background job of a shell) stays ignored.
    if (::sigaction(sig, nullptr, &old) == 0 && old.sa_handler == SIG_IGN) continue;
    ::sigaction(sig, &act, nullptr);
  }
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
  if (slot >= 0 && slot < report_slots) reports[slot].store(-1);
}

int interruption_signal() { return interrupted.load(); }

}  // namespace quorvin
