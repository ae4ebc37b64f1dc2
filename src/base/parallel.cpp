#include "base/parallel.h"

#if defined(__linux__)
#include <sched.h>
#elif defined(_WIN32)
#include <bit>

#include "base/system.h"
#endif

namespace varnel {

std::int32_t usable_processors() {
#if defined(__linux__)
    cpu_set_t set;
    if (sched_getaffinity(0, sizeof set, &set) == 0) return CPU_COUNT(&set);
#elif defined(_WIN32)
    // `start /affinity` sets the mask a console user limits the program with
    // (processors of the program's group: up to 64)
    DWORD_PTR process = 0, system = 0;
    if (GetProcessAffinityMask(GetCurrentProcess(), &process, &system) && process != 0)
        return std::int32_t(std::popcount(std::uint64_t(process)));
#endif
    return std::int32_t(std::thread::hardware_concurrency());
}

}  // namespace varnel
