// How many cores this process may run on, for sizing its threads.
//
// Thread safety: any thread.

#ifndef RECORDS_CORES_H_
#define RECORDS_CORES_H_

#include <sched.h>

#include <algorithm>
#include <thread>

namespace eventquery {

// The CPUs the process's affinity allows (taskset, a container's cpuset),
// else the machine's count; at least 1. A CPU quota (cgroups' cpu.max) is
// not counted.
inline unsigned UsableCores() {
  cpu_set_t set;
  CPU_ZERO(&set);
  if (sched_getaffinity(0, sizeof set, &set) == 0) {
    const int n = CPU_COUNT(&set);
    if (n > 0) return static_cast<unsigned>(n);
  }
  // More CPUs than a cpu_set_t holds: the machine's count.
  return std::max(1u, std::thread::hardware_concurrency());
}

}  // namespace eventquery

#endif  // RECORDS_CORES_H_
