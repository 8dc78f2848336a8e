#pragma once
// The threads of the parallel loops. The OpenMP runtime (GCC's libgomp) ends the process itself,
// with its own "Thread creation failed", when it cannot create a thread of a team: under a
// process limit (ulimit -u, a control group's pids.max) or when the address space has no room
// left for the thread's stack. The programs therefore find out before their first parallel loop
// how many threads they can start (startable_threads), with the stack size the runtime gives its
// threads, and the memory checks count the stacks of the threads still to start.

#include <cstdint>
#include <string_view>

namespace quorvin {

// The stack size the runtime gives the threads of its teams: OMP_STACKSIZE, else GOMP_STACKSIZE,
// read as the runtime reads them (a whole number with an optional unit B, K, M or G, kilobytes
// without one, blanks around), 0 when neither is set or readable (the system's default applies).
std::uint64_t runtime_stack_setting(std::string_view omp_stacksize, std::string_view gomp_stacksize);

// The address space (bytes) one thread of a team maps: its stack, of the runtime's size or the
// system's default for new threads, and the guard page below it.
std::uint64_t team_thread_bytes();

// How many threads can run at once, the calling one included: 1 to `wanted`. Up to wanted - 1
// threads are started side by side with the runtime's stack size, each taking the allocator
// arena a thread of a team takes at its first allocation, and all end again before it returns.
int startable_threads(int wanted);

// Under an address-space limit (RLIMIT_AS), limits the allocator to as many arenas as take at
// most a quarter of it (each reserves 64 MB of address space, however little it holds), so that
// the threads of a team leave the limit to the arrays of the run. Nothing without such a limit.
// Called at the start of a program, before any thread exists.
void limit_allocator_arenas();

}  // namespace quorvin
